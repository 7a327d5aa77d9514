// The build-time configuration: the policy text, the window, and the thread with
// the large stack it is built on. And the embedded page: every file of the page
// build answers byte for byte, and nothing else answers.
#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "assets/asset_table.hpp"
#include "config/app_config.hpp"

namespace {

namespace fs = std::filesystem;
using namespace brackwin;

TEST(Config, ContentSecurityPolicyText) {
    EXPECT_EQ(config::content_security_policy(),
              "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'none'");
}

TEST(Config, IdentityAndTheOneWindow) {
    auto c = config::generated_context(assets::embedded_page_files());
    EXPECT_EQ(c.product_name, "Brackwin");
    EXPECT_EQ(c.version, "0.1.0");
    EXPECT_EQ(c.identifier, "com.brackwin.app");
    EXPECT_EQ(c.window.label, "main");
    EXPECT_EQ(c.window.title, "Brackwin");
    EXPECT_EQ(c.window.page, "/index.html");
    EXPECT_EQ(std::make_pair(c.window.width, c.window.height), std::make_pair(1360, 860));
    EXPECT_EQ(std::make_pair(c.window.min_width, c.window.min_height), std::make_pair(960, 600));
    EXPECT_EQ(c.window.icon, &config::kWindowIcon);
    EXPECT_EQ(c.content_security_policy, config::content_security_policy());
    EXPECT_TRUE(c.permissions.allows("db_path", {"main", "brackwin://localhost/index.html"}));
    EXPECT_EQ(c.assets.data(), assets::embedded_page_files().data());
}

TEST(Config, WindowIconIsAShapeOnATransparentGround) {
    auto alpha = [](int x, int y) { return config::kWindowIcon[static_cast<size_t>((y * config::kIconSize + x) * 4 + 3)]; };
    for (int corner : {0, config::kIconSize - 1}) {
        EXPECT_EQ(alpha(corner, corner), 0);
        EXPECT_EQ(alpha(corner, config::kIconSize - 1 - corner), 0);
    }
    EXPECT_EQ(alpha(16, 16), 255);
    EXPECT_EQ(alpha(3, 16), 255);
    // The rounded corners are drawn with partial coverage, not as steps.
    int partial = 0;
    for (int i = 0; i < config::kIconSize * config::kIconSize; ++i)
        partial += alpha(i % config::kIconSize, i / config::kIconSize) % 255 != 0;
    EXPECT_GT(partial, 8);
}

TEST(Config, BuildsOnAThreadWithAnEightMebibyteStack) {
    size_t stack = 0;
    bool on_other_thread = false;
    const auto caller = pthread_self();
    ASSERT_TRUE(config::run_on_thread_with_stack(config::kConfigStackBytes, [&] {
        pthread_attr_t attr;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        on_other_thread = !pthread_equal(caller, pthread_self());
    }));
    EXPECT_TRUE(on_other_thread);
    EXPECT_GE(stack, 8u * 1024 * 1024);
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(EmbeddedPage, ServesEveryBuiltFileByteForByte) {
    const fs::path dist = BRACKWIN_DIST_DIR;
    auto table = assets::embedded_page_files();
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        const std::string path = "/" + fs::relative(entry.path(), dist).generic_string();
        auto asset = assets::find_asset(table, path);
        ASSERT_TRUE(asset) << path;
        EXPECT_EQ(asset->bytes, read_file(entry.path())) << path;
    }
    EXPECT_EQ(table.size(), files);
    EXPECT_TRUE(assets::find_asset(table, "/index.html"));
    for (const auto& f : table) EXPECT_LT(f.brotli.size(), f.size + 16) << f.path;
}

TEST(EmbeddedPage, RefusesPathsThatAreNotInTheTable) {
    auto table = assets::embedded_page_files();
    for (const char* path : {"", "/", "index.html", "/index.htm", "/index.html/", "/../index.html",
                             "/assets/", "/assets/missing.js", "/INDEX.HTML", "/index.html?x"})
        EXPECT_FALSE(assets::find_asset(table, path)) << path;
}

TEST(EmbeddedPage, ContentTypes) {
    struct Case {
        const char* path;
        const char* type;
    };
    const Case cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/index-abc.js", "text/javascript; charset=utf-8"},
        {"/assets/index-abc.css", "text/css; charset=utf-8"},
        {"/assets/sql-wasm-abc.wasm", "application/wasm"},
        {"/assets/logo.svg", "image/svg+xml"},
        {"/assets/blob.bin", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(assets::content_type_for(c.path), c.type) << c.path;
}

TEST(EmbeddedPage, ABrokenEntryAnswersNothing) {
    static constexpr uint8_t kGarbage[] = {1, 2, 3, 4};
    const assets::EmbeddedFile table[] = {{"/index.html", kGarbage, 10}};
    EXPECT_FALSE(assets::find_asset(table, "/index.html"));
}

}  // namespace
