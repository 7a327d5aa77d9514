// The network command against a local HTTPS server whose certificate authority
// is made for this run and handed only to these requests.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>

#include "online/https_client.hpp"
#include "test_support.hpp"
#include "tls_server.hpp"

namespace brackwin {
namespace {

using online::HttpsLimits;
using online::HttpsRequest;

class HttpsRequestTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new testing::TempDir();
        server_ = new testing::TlsServer(folder_->path().string());
    }
    static void TearDownTestSuite() {
        delete server_;
        delete folder_;
    }
    static HttpsLimits trusting() {
        HttpsLimits limits;
        limits.extra_ca_file = server_->ca_file();
        limits.deadline_ms = 20'000;
        limits.connect_timeout_ms = 10'000;
        return limits;
    }
    static Result<online::HttpsAnswer> get(const std::string& path, const HttpsLimits& limits = trusting()) {
        return online::https_request(HttpsRequest{"GET", server_->url(path), {}}, limits);
    }

    static testing::TempDir* folder_;
    static testing::TlsServer* server_;
};

testing::TempDir* HttpsRequestTest::folder_ = nullptr;
testing::TlsServer* HttpsRequestTest::server_ = nullptr;

TEST_F(HttpsRequestTest, EveryStatusIsAnAnswerAndNoRedirectIsFollowed) {
    struct Case {
        std::string path;
        long status;
        std::string body;
    };
    for (const auto& c : std::vector<Case>{{"/status/200", 200, "status 200"},
                                           {"/status/404", 404, "status 404"},
                                           {"/status/500", 500, "status 500"},
                                           {"/redirect", 302, "moved"}}) {
        auto answer = get(c.path);
        ASSERT_TRUE(answer) << c.path << ": " << answer.error();
        EXPECT_EQ(answer->status, c.status) << c.path;
        EXPECT_EQ(answer->body, c.body) << c.path;
    }
}

TEST_F(HttpsRequestTest, PostSendsAnEmptyBodyAndTheCallersHeaders) {
    auto answer = online::https_request(
        HttpsRequest{"POST", server_->url("/echo"), {{"X-Probe", "one two"}, {"Accept", "application/json"}}},
        trusting());
    ASSERT_TRUE(answer) << answer.error();
    auto echo = nlohmann::json::parse(answer->body);
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_EQ(echo["headers"]["Content-Length"], "0");
    EXPECT_EQ(echo["bodyLength"], 0);
    EXPECT_EQ(echo["headers"]["X-Probe"], "one two");
    EXPECT_EQ(echo["headers"]["Accept"], "application/json");
}

TEST_F(HttpsRequestTest, RefusalsComeBeforeAnythingIsSent) {
    struct Case {
        std::string method, url, want;
    };
    const std::string good = server_->url("/echo");
    for (const auto& c : std::vector<Case>{
             {"GET", "http://127.0.0.1/echo", "only https:// URLs are allowed"},
             {"GET", "ftp://127.0.0.1/echo", "only https:// URLs are allowed"},
             {"PUT", "http://127.0.0.1/echo", "only https:// URLs are allowed"},
             {"get", good, "unsupported method"},
             {"PUT", good, "unsupported method"},
         }) {
        auto answer = online::https_request(HttpsRequest{c.method, c.url, {}}, trusting());
        ASSERT_FALSE(answer) << c.method << " " << c.url;
        EXPECT_EQ(answer.error(), c.want) << c.method << " " << c.url;
    }
    // The scheme is checked without regard to case.
    std::string upper = good;
    upper.replace(0, 5, "HTTPS");
    auto answer = online::https_request(HttpsRequest{"GET", upper, {}}, trusting());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 200);
}

TEST_F(HttpsRequestTest, AHeaderThatWouldSplitTheRequestIsRefused) {
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"X-Ok", "a\r\nX-Injected: 1"}, {"X Bad", "v"}, {"", "v"}, {"X-Nul", std::string("a\0b", 3)}}) {
        auto answer = online::https_request(HttpsRequest{"GET", server_->url("/echo"), {{name, value}}}, trusting());
        ASSERT_FALSE(answer) << name;
        EXPECT_EQ(answer.error(), "network error: invalid request header");
    }
}

TEST_F(HttpsRequestTest, BodiesAreCappedAtTenMebibytes) {
    constexpr size_t cap = 10 * 1024 * 1024;
    for (const std::string kind : {"/bytes/", "/stream/"}) {
        auto exact = get(kind + std::to_string(cap));
        ASSERT_TRUE(exact) << kind << exact.error();
        EXPECT_EQ(exact->body.size(), cap);
        auto over = get(kind + std::to_string(cap + 1));
        ASSERT_FALSE(over) << kind;
        EXPECT_EQ(over.error(), "response too big for into_string") << kind;
    }
}

TEST_F(HttpsRequestTest, InvalidUtf8ArrivesWithReplacementCharacters) {
    auto answer = get("/invalid-utf8");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->body, "ok \xEF\xBF\xBD\xEF\xBF\xBD end \xEF\xBF\xBD");
}

TEST_F(HttpsRequestTest, ProxySettingsOfTheEnvironmentAreIgnored) {
    const char* names[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"};
    for (const char* n : names) ::setenv(n, "http://127.0.0.1:9", 1);
    auto answer = get("/status/200");
    for (const char* n : names) ::unsetenv(n);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 200);
}

TEST_F(HttpsRequestTest, AStalledServerEndsAtTheDeadline) {
    HttpsLimits limits = trusting();
    limits.deadline_ms = 1'000;
    auto start = std::chrono::steady_clock::now();
    auto answer = get("/stall", limits);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().rfind("network error: ", 0), 0u) << answer.error();
    EXPECT_LT(took, std::chrono::seconds(15));
}

TEST_F(HttpsRequestTest, CertificatesAreChecked) {
    // Another name on the certificate than the one asked for.
    auto wrong = online::https_request(HttpsRequest{"GET", server_->wrong_name_url("/status/200"), {}}, trusting());
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().rfind("network error: ", 0), 0u) << wrong.error();
    // The system's store alone does not know the test authority.
    HttpsLimits system_only;
    system_only.deadline_ms = 20'000;
    auto untrusted = get("/status/200", system_only);
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().rfind("network error: ", 0), 0u) << untrusted.error();
}

TEST_F(HttpsRequestTest, FailuresNeverQuoteTheUrlsCredentialsOrQuery) {
    const std::vector<std::string> urls = {
        "https://bridgeuser:Sup3rSecretPass@127.0.0.1:9/accounts?start-date=1&apikey=KEY123456",
        "https://bridgeuser:Sup3rSecretPass@[::zz]/x?apikey=KEY123456",
        "https://bridgeuser:Sup3rSecretPass@no-such-host.invalid/x?apikey=KEY123456",
    };
    for (const auto& url : urls) {
        auto answer = online::https_request(HttpsRequest{"GET", url, {}}, trusting());
        ASSERT_FALSE(answer) << url;
        EXPECT_EQ(answer.error().rfind("network error: ", 0), 0u) << answer.error();
        for (const char* secret : {"Sup3rSecretPass", "KEY123456", "bridgeuser", "apikey="})
            EXPECT_EQ(answer.error().find(secret), std::string::npos) << answer.error();
    }
    // A description that does quote the URL is blotted.
    std::string url = urls[0];
    std::string quoted = online::without_url_secrets("could not fetch " + url + " (user bridgeuser)", url);
    for (const char* secret : {"Sup3rSecretPass", "KEY123456", "bridgeuser", "start-date=1"})
        EXPECT_EQ(quoted.find(secret), std::string::npos) << quoted;
    EXPECT_NE(quoted.find("127.0.0.1:9/accounts"), std::string::npos) << quoted;
}

TEST_F(HttpsRequestTest, TheCommandAnswersStatusThenBody) {
    testing::TempDir dir;
    testing::TestApp app(dir);
    app.states().online = std::make_unique<state::OnlineState>(state::OnlineState{server_->ca_file()});
    auto answer = app.call("https_request", {{"method", "GET"}, {"url", server_->url("/status/404")},
                                             {"headers", nlohmann::json::object()}});
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text, R"({"status":404,"body":"status 404"})");
    EXPECT_EQ(app.failure("https_request", {{"method", "GET"}, {"url", server_->url("/")},
                                            {"headers", {{"Accept", 1}}}}),
              "invalid args `headers` for command `https_request`: invalid type: integer `1`, expected a string");
    EXPECT_EQ(app.failure("https_request", {{"method", "GET"}, {"url", server_->url("/")}}),
              "invalid args `headers` for command `https_request`: command https_request missing required key headers");
}

}  // namespace
}  // namespace brackwin
