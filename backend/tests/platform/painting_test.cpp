// WebKit paints on the CPU, and without compositing layers, exactly when the machine
// has no GPU render node, and a choice already in the environment wins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../test_support.hpp"
#include "platform/painting.hpp"

namespace {

using brackwin::platform::composite_layers;
using brackwin::platform::has_render_node;
using brackwin::platform::prefer_cpu_painting_without_gpu;

constexpr const char* kVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

TEST(Painting, ARenderNodeMeansAGpu) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> devices;  // none: no folder at all
        bool gpu;
    };
    const std::vector<Case> cases = {
        {"no folder", std::nullopt, false},
        {"empty folder", std::vector<std::string>{}, false},
        {"a display card only", std::vector<std::string>{"card0"}, false},
        {"a render node", std::vector<std::string>{"card0", "renderD128"}, true},
    };
    for (const auto& c : cases) {
        brackwin::testing::TempDir dir;
        const auto dri = dir.path() / "dri";
        if (c.devices) {
            std::filesystem::create_directory(dri);
            for (const auto& device : *c.devices) std::ofstream(dri / device).put('\n');
        }
        EXPECT_EQ(has_render_node(dri), c.gpu) << c.name;
    }
}

TEST(Painting, CpuPaintingIsAskedForOnlyWithoutAGpuAndNeverOverridden) {
    brackwin::testing::TempDir dir;
    const auto without = dir.path() / "none";
    const auto with = dir.path() / "dri";
    std::filesystem::create_directory(with);
    std::ofstream(with / "renderD128").put('\n');

    ::unsetenv(kVariable);
    prefer_cpu_painting_without_gpu(with);
    EXPECT_EQ(std::getenv(kVariable), nullptr);

    prefer_cpu_painting_without_gpu(without);
    ASSERT_NE(std::getenv(kVariable), nullptr);
    EXPECT_STREQ(std::getenv(kVariable), "1");

    ::setenv(kVariable, "0", 1);
    prefer_cpu_painting_without_gpu(without);
    EXPECT_STREQ(std::getenv(kVariable), "0");
    ::unsetenv(kVariable);
}

TEST(Painting, LayersAreCompositedOnlyWithAGpuOrWhenTheEnvironmentAsks) {
    constexpr const char* forced = "WEBKIT_FORCE_COMPOSITING_MODE";
    brackwin::testing::TempDir dir;
    const auto without = dir.path() / "none";
    const auto with = dir.path() / "dri";
    std::filesystem::create_directory(with);
    std::ofstream(with / "renderD128").put('\n');
    struct Case {
        const char* name;
        const std::filesystem::path& dri;
        const char* force;  // nullptr: unset
        bool composite;
    };
    const std::vector<Case> cases = {
        {"a GPU", with, nullptr, true},
        {"no GPU", without, nullptr, false},
        {"no GPU, compositing forced", without, "1", true},
        {"no GPU, the variable set otherwise", without, "0", false},
    };
    for (const auto& c : cases) {
        if (c.force) ::setenv(forced, c.force, 1);
        else ::unsetenv(forced);
        EXPECT_EQ(composite_layers(c.dri), c.composite) << c.name;
    }
    ::unsetenv(forced);
}

}  // namespace
