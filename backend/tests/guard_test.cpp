// The guard's word rules as tables of accepted and refused texts.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "sql_guard/guard.hpp"

namespace {

using brackwin::sql_guard::Mode;

struct GuardCase {
    int line;
    Mode mode;
    std::string sql;
    std::string answer;
};

std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::vector<GuardCase> load(const std::string& name) {
    std::ifstream in(std::string(BRACKWIN_TEST_DATA) + "/" + name);
    std::vector<GuardCase> cases;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        size_t a = line.find('\t'), b = line.find('\t', a + 1);
        cases.push_back(GuardCase{number, line.substr(0, a) == "migration" ? Mode::Migration : Mode::Normal,
                                  unescape(line.substr(a + 1, b - a - 1)), line.substr(b + 1)});
    }
    return cases;
}

std::string verdict(const brackwin::Status& s) { return s.ok() ? "accept" : s.error(); }

TEST(Guard, StatementTable) {
    auto cases = load("guard_statements.tsv");
    ASSERT_GT(cases.size(), 40u);
    for (const auto& c : cases)
        EXPECT_EQ(verdict(brackwin::sql_guard::guard_sql_statement(c.sql, c.mode)), c.answer)
            << "line " << c.line << ": " << c.sql;
}

TEST(Guard, ScriptTable) {
    auto cases = load("guard_scripts.tsv");
    ASSERT_GT(cases.size(), 5u);
    for (const auto& c : cases)
        EXPECT_EQ(verdict(brackwin::sql_guard::guard_sql_script(c.sql, c.mode)), c.answer)
            << "line " << c.line << ": " << c.sql;
}

TEST(Guard, CommentsAndSplittingRespectQuotes) {
    using brackwin::sql_guard::split_sql_statements;
    using brackwin::sql_guard::strip_sql_comments;
    EXPECT_EQ(strip_sql_comments("SELECT '--x' -- gone\nFROM t"), "SELECT '--x' \nFROM t");
    EXPECT_EQ(strip_sql_comments("a/* x **/b"), "ab");
    EXPECT_EQ(strip_sql_comments("a /* never closed"), "a ");
    EXPECT_EQ(split_sql_statements("SELECT 'it''s;'; SELECT [a;b]; ;"),
              (std::vector<std::string>{"SELECT 'it''s;'", "SELECT [a;b]"}));
    EXPECT_EQ(split_sql_statements("CREATE TEMP TRIGGER x BEGIN SELECT 1; END; SELECT 2").size(), 2u);
}

}  // namespace
