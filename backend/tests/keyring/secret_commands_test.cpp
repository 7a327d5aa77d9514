// The secret commands against a real Secret Service: run only inside
// support/private_keyring.sh, which gives them a private session bus with a
// keyring daemon of their own ("daemon") or with none ("none"), so the user's
// keyring is never touched.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "test_support.hpp"

namespace brackwin {
namespace {

std::string mode() {
    const char* m = std::getenv("BRACKWIN_KEYRING_MODE");
    return m ? m : "";
}

class SecretCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // Outside the private bus these would reach the user's own keyring.
        ASSERT_TRUE(mode() == "daemon" || mode() == "none") << "run through tests/support/private_keyring.sh";
    }
    testing::TempDir dir_;
    testing::TestApp app_{dir_};
};

TEST_F(SecretCommands, KeepReplaceAndClearItemsPerKey) {
    if (mode() != "daemon") GTEST_SKIP() << "needs the keyring daemon";
    const std::string a = "simplefin:/books/a.sqlite3", b = "simplefin:/books/b.sqlite3";
    EXPECT_EQ(app_.value("secret_get", {{"key", a}}), nullptr);
    EXPECT_EQ(app_.value("secret_clear", {{"key", a}}), nullptr);  // nothing there: no failure

    EXPECT_EQ(app_.value("secret_set", {{"key", a}, {"value", "https://u:p@bridge.example/simplefin"}}), nullptr);
    EXPECT_EQ(app_.value("secret_set", {{"key", b}, {"value", "cl\u00e9 \U0001F512 two"}}), nullptr);
    EXPECT_EQ(app_.value("secret_get", {{"key", a}}), "https://u:p@bridge.example/simplefin");
    EXPECT_EQ(app_.value("secret_get", {{"key", b}}), "cl\u00e9 \U0001F512 two");

    EXPECT_EQ(app_.value("secret_set", {{"key", a}, {"value", "replaced"}}), nullptr);
    EXPECT_EQ(app_.value("secret_get", {{"key", a}}), "replaced");

    EXPECT_EQ(app_.value("secret_clear", {{"key", a}}), nullptr);
    EXPECT_EQ(app_.value("secret_get", {{"key", a}}), nullptr);
    EXPECT_EQ(app_.value("secret_get", {{"key", b}}), "cl\u00e9 \U0001F512 two");
}

TEST_F(SecretCommands, WithoutASecretServiceEveryCommandAnswersTheKeyringsText) {
    if (mode() != "none") GTEST_SKIP() << "needs a bus without a Secret Service";
    for (const auto& [name, args] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"secret_get", {{"key", "k"}}},
             {"secret_set", {{"key", "k"}, {"value", "v"}}},
             {"secret_clear", {{"key", "k"}}}}) {
        auto answer = app_.call(name, args);
        EXPECT_FALSE(answer.ok) << name << " answered " << answer.text;
        EXPECT_FALSE(answer.text.empty()) << name;
        EXPECT_EQ(answer.text.find("\"v\""), std::string::npos) << name;
    }
}

TEST_F(SecretCommands, ArgumentsAreChecked) {
    EXPECT_EQ(app_.failure("secret_set", {{"key", "k"}}), "invalid args `value` for command `secret_set`: command secret_set missing required key value");
    EXPECT_EQ(app_.failure("secret_get", nlohmann::json::object()), "invalid args `key` for command `secret_get`: command secret_get missing required key key");
}

}  // namespace
}  // namespace brackwin
