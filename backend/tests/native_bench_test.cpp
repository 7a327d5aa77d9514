// The native bench's pieces on real SQLite files: environment readings, the
// marks that keep it from deleting files it did not make, the seeded rows, the
// snapshot build, the resident-memory reading and the reports' key order.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <tuple>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "native_bench/bench_data.hpp"
#include "native_bench/bench_file.hpp"
#include "native_bench/report.hpp"
#include "native_bench/settings.hpp"
#include "temp_data_file.hpp"
#include "test_support.hpp"

namespace {

using namespace brackwin;
using namespace brackwin::native_bench;
using brackwin::testing::query_text;
using brackwin::testing::TempDir;

EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

TEST(NativeBenchSettings, NumbersParseOnlyWhenWhollyDecimalAndInRange) {
    struct Case {
        std::string text;
        std::optional<uint64_t> unsigned_value;
        std::optional<int64_t> signed_value;
    };
    const std::vector<Case> cases = {
        {"5", 5, 5},
        {"+5", 5, 5},
        {"-5", std::nullopt, -5},
        {"", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"5x", std::nullopt, std::nullopt},
        {" 5", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {"18446744073709551615", UINT64_MAX, std::nullopt},
        {"18446744073709551616", std::nullopt, std::nullopt},
        {"9223372036854775807", 9223372036854775807ULL, INT64_MAX},
        {"-9223372036854775808", std::nullopt, INT64_MIN},
        {"9223372036854775808", 9223372036854775808ULL, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_env_unsigned(c.text), c.unsigned_value) << c.text;
        EXPECT_EQ(parse_env_signed(c.text), c.signed_value) << c.text;
    }
}

TEST(NativeBenchSettings, EveryVariableFallsBackToItsDefault) {
    struct Case {
        std::map<std::string, std::string> env;
        uint64_t rows;
        std::string path;
        bool keep;
        std::optional<int64_t> page_size;
        uint64_t soak_ops;
        std::optional<std::string> qif;
    };
    const std::vector<Case> cases = {
        {{}, 100000, "/tmp/varnel-native-bench-42.sqlite3", false, std::nullopt, 2000, std::nullopt},
        {{{"VARNEL_BENCH_N", "+5"}, {"TMPDIR", "/var/t"}}, 5, "/var/t/varnel-native-bench-42.sqlite3", false,
         std::nullopt, 2000, std::nullopt},
        {{{"VARNEL_BENCH_N", "-5"}, {"VARNEL_DB", "/d/b\xff.sqlite3"}, {"VARNEL_BENCH_KEEP", "true"}}, 100000,
         "/d/b\xff.sqlite3", false, std::nullopt, 2000, std::nullopt},
        {{{"VARNEL_BENCH_N", "99999999999999999999"}, {"VARNEL_BENCH_KEEP", "1"}, {"VARNEL_PAGE_SIZE", "abc"}},
         100000, "/tmp/varnel-native-bench-42.sqlite3", true, 4096, 2000, std::nullopt},
        {{{"VARNEL_PAGE_SIZE", "-1"}, {"VARNEL_UI_SOAK", "1"}, {"VARNEL_BENCH_QIF", "/q.qif"}}, 100000,
         "/tmp/varnel-native-bench-42.sqlite3", false, -1, 1, "/q.qif"},
        {{{"VARNEL_UI_SOAK", "x"}, {"VARNEL_BENCH_QIF", "/q\xff.qif"}, {"VARNEL_BENCH_N", "\xff"}}, 100000,
         "/tmp/varnel-native-bench-42.sqlite3", false, std::nullopt, 2000, std::nullopt},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto s = read_bench_settings(env_of(cases[i].env), 42);
        EXPECT_EQ(s.rows, cases[i].rows) << i;
        EXPECT_EQ(s.path, cases[i].path) << i;
        EXPECT_EQ(s.keep, cases[i].keep) << i;
        EXPECT_EQ(s.page_size, cases[i].page_size) << i;
        EXPECT_EQ(s.soak_ops, cases[i].soak_ops) << i;
        EXPECT_EQ(s.qif, cases[i].qif) << i;
    }
    EXPECT_TRUE(bench_switch_journal(env_of({})));
    EXPECT_TRUE(bench_switch_journal(env_of({{"VARNEL_IMPORT_JOURNAL", "WAL"}})));
    EXPECT_FALSE(bench_switch_journal(env_of({{"VARNEL_IMPORT_JOURNAL", "wal"}})));
}

void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
bool exists(const std::string& path) { return std::filesystem::exists(path); }

TEST(NativeBenchFile, OnlyAMarkedFileIsDeletedAndItsCompanionsGoWithIt) {
    TempDir dir;
    const auto bench = dir.file("bench.sqlite3");
    { ASSERT_TRUE(open_bench_file(bench, std::nullopt)); }
    EXPECT_TRUE(is_bench_file(bench));
    for (const char* s : {"-wal", "-journal", "-shm"}) write_file(bench + s, "left over");
    EXPECT_TRUE(clear_old_bench_file(bench, true));
    EXPECT_TRUE(exists(bench));
    EXPECT_TRUE(clear_old_bench_file(bench, false));
    for (const char* s : {"", "-wal", "-journal", "-shm"}) EXPECT_FALSE(exists(bench + s)) << s;

    // A user's data file (a real one without the mark), an empty file, a text file, a folder.
    brackwin::testing::TempDataFile books;
    const auto text = dir.file("notes.txt"), empty = dir.file("empty.sqlite3");
    write_file(text, "SQLite format 3");
    write_file(empty, "");
    std::filesystem::create_directory(dir.file("folder"));
    for (const auto& path : {books.path(), text, empty, dir.file("folder")}) {
        auto refused = clear_old_bench_file(path, false);
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error(), path + " exists and was not made by the native bench; it is left in place (name another VARNEL_DB)");
        EXPECT_TRUE(exists(path));
        EXPECT_TRUE(clear_old_bench_file(path, true)) << path;
    }
    EXPECT_EQ(query_text(books.conn().raw(), "SELECT COUNT(*) FROM accounts"), "0");
}

TEST(NativeBenchFile, PageSizeStepRunsOnlyOnANewFileAndKeepsTheMark) {
    TempDir dir;
    const auto path = dir.file("b.sqlite3");
    {
        auto conn = open_bench_file(path, 8192);
        ASSERT_TRUE(conn) << conn.error();
        EXPECT_EQ(query_text((*conn)->raw(), "PRAGMA page_size"), "8192");
        EXPECT_EQ(query_text((*conn)->raw(), "PRAGMA user_version"), "19");
        EXPECT_EQ(query_text((*conn)->raw(), "PRAGMA journal_mode"), "wal");
    }
    EXPECT_TRUE(is_bench_file(path));
    // A kept file at the newest user_version is used as it is.
    auto again = open_bench_file(path, 1024);
    ASSERT_TRUE(again);
    EXPECT_EQ(query_text((*again)->raw(), "PRAGMA page_size"), "8192");
}

TEST(NativeBenchData, SeededRowsFollowTheirFormulas) {
    TempDir dir;
    auto conn = open_bench_file(dir.file("b.sqlite3"), std::nullopt);
    ASSERT_TRUE(conn);
    auto seeded = seed_bench_data(**conn, 6721, "batch-1");
    ASSERT_TRUE(seeded) << seeded.error();
    EXPECT_EQ(seeded->transactions, 6721u);
    sqlite3* db = (*conn)->raw();
    struct Row {
        int id;
        std::string expected;  // date|payee_id|amount|import_fp|status|batch
    };
    for (const auto& row : std::vector<Row>{
             {1, "2005-01-01|1|250000|fp-0||batch-1"},
             {2, "2005-01-02|2|-1037|fp-1||batch-1"},
             {28, "2005-01-28|8|-1999|fp-27||batch-1"},
             {29, "2005-02-01|9|250000|fp-28||batch-1"},
             {337, "2006-01-01|17|250000|fp-336||batch-1"},
             {812, "2007-05-28|12|-1007|fp-811||batch-1"},
             {6721, "2005-01-01|1|250000|fp-6720||batch-1"},
         }) {
        EXPECT_EQ(query_text(db, "SELECT date, payee_id, amount, import_fp, status, import_batch FROM transactions "
                                 "WHERE id = " + std::to_string(row.id)),
                  row.expected)
            << row.id;
    }
    EXPECT_EQ(query_text(db, "SELECT COUNT(*), SUM(amount = 250000) FROM transactions"), "6721|961");
    EXPECT_EQ(query_text(db, "SELECT COUNT(*) FROM splits s JOIN transactions t ON t.id = s.txn_id "
                             "WHERE s.amount = t.amount AND s.category_id = 1"),
              "6721");
    EXPECT_EQ(query_text(db, "SELECT a.balance_cached = (SELECT SUM(amount) FROM transactions) FROM accounts a"), "1");
    EXPECT_EQ(query_text(db, "SELECT COUNT(*), MIN(name), MAX(name) FROM payees"), "20|Payee0|Payee9");
    EXPECT_EQ(query_text(db, "SELECT name FROM payees WHERE id = 20"), "Payee19");

    // A second seeding meets id 1 inside its own transaction.
    auto again = seed_bench_data(**conn, 1, "batch-2");
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().find("UNIQUE constraint failed"), std::string::npos) << again.error();
}

TEST(NativeBenchData, NoRowsWritesTheAccountCategoryAndPayeesOnly) {
    TempDir dir;
    auto conn = open_bench_file(dir.file("b.sqlite3"), std::nullopt);
    ASSERT_TRUE(conn);
    auto seeded = seed_bench_data(**conn, 0, "b");
    ASSERT_TRUE(seeded);
    EXPECT_EQ(seeded->transactions, 0u);
    EXPECT_EQ(query_text((*conn)->raw(), "SELECT (SELECT name FROM accounts), (SELECT name FROM categories WHERE id = 1), "
                                         "(SELECT COUNT(*) FROM payees), (SELECT COUNT(*) FROM transactions)"),
              "Bench Checking|Food|20|0");
}

TEST(NativeBenchData, SnapshotBuildWritesARunningBalancePerMonth) {
    brackwin::testing::TempDataFile file;
    const auto a = file.add_account("A"), idle = file.add_account("Idle"), b = file.add_account("B");
    (void)idle;
    auto add = [&](int64_t account, const char* date, int64_t amount) {
        brackwin::testing::TempDataFile::Txn t;
        t.account = account;
        t.date = date;
        t.amount = amount;
        file.add_transaction(t);
    };
    add(a, "2024-01-05", 100);
    add(a, "2024-01-30", 50);
    add(a, "2024-03-01", -30);
    add(b, "2024-02-10", 7);
    file.exec("DELETE FROM balance_snapshots");
    for (int run = 0; run < 2; ++run) {
        auto ms = bench_snapshot_build(file.conn());
        ASSERT_TRUE(ms) << ms.error();
        EXPECT_GE(*ms, 0.0);
        EXPECT_EQ(query_text(file.conn().raw(), "SELECT account_id, asof, balance FROM balance_snapshots ORDER BY account_id, asof"),
                  std::to_string(a) + "|2024-01-28|150\n" + std::to_string(a) + "|2024-03-28|120\n" + std::to_string(b) +
                      "|2024-02-28|7");
    }
}

TEST(NativeBenchData, ResidentSizeIsReadFromTheStatusText) {
    const std::vector<std::pair<std::string, uint64_t>> cases = {
        {"Name:\tx\nVmRSS:\t  123456 kB\nVmSwap: 0 kB\n", 123456},
        {"VmRSS:\t+77 kB\r\nVmRSS:\t1 kB\n", 77},
        {"VmRSS:\t\n", 0},
        {"VmRSS:\tlots kB\n", 0},
        {"VmHWM:\t5 kB\n", 0},
        {"", 0},
    };
    for (const auto& [status, kb] : cases) EXPECT_EQ(rss_from_status(status), kb) << status;
    EXPECT_GT(process_rss(), 0u);
}

std::vector<std::string> keys_of(const std::string& line) {
    const auto object = nlohmann::ordered_json::parse(line);
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

TEST(NativeBenchReport, KeysAreInByteOrderAndFiguresRounded) {
    DefaultFigures d;
    d.mode = "QIF";
    d.seed = {.import_ms = 1234, .transactions = 100000};
    d.budget_rows_ms = 10001;
    d.list_accounts_p95_ms = 0.0125;
    d.snapshot_ms = 2.345;
    const auto line = report_line(default_report(d));
    EXPECT_EQ(keys_of(line),
              (std::vector<std::string>{"budget_500k_import_ms", "extrapolated_500k_import_ms", "file_bytes",
                                        "import_500k_ms", "import_budget_met", "import_ms", "listAccounts_cached_p95_ms",
                                        "mode", "native", "path", "quick_check", "rss_kb", "snapshot_build_ms",
                                        "transactions"}));
    const auto j = nlohmann::json::parse(line);
    EXPECT_EQ(j["extrapolated_500k_import_ms"], 6170);
    EXPECT_EQ(j["import_budget_met"], false);
    EXPECT_EQ(j["mode"], "QIF");
    EXPECT_DOUBLE_EQ(j["listAccounts_cached_p95_ms"].get<double>(), 0.013);

    d.seed = {.import_ms = 0, .transactions = 0};
    d.budget_rows_ms = 10000;
    const auto none = nlohmann::json::parse(report_line(default_report(d)));
    EXPECT_EQ(none["extrapolated_500k_import_ms"], 0);
    EXPECT_EQ(none["import_budget_met"], true);

    // Below 500,000 rows nothing is measured: the extrapolation stands in and is judged as a float.
    struct Case {
        uint64_t import_ms, transactions, reported;
        bool met;
    };
    for (const Case c : {Case{0, 0, 0, true}, Case{1234, 100000, 6170, true}, Case{2000, 100000, 10000, true},
                         Case{20001, 1000000, 10000, false}, Case{2001, 100000, 10005, false}}) {
        d.seed = {.import_ms = c.import_ms, .transactions = c.transactions};
        d.budget_rows_ms.reset();
        const auto j = nlohmann::json::parse(report_line(default_report(d)));
        EXPECT_EQ(j["import_500k_ms"], c.reported) << c.import_ms << " ms for " << c.transactions;
        EXPECT_EQ(j["import_budget_met"], c.met) << c.import_ms << " ms for " << c.transactions;
    }

    SoakFigures s{.ops = 1000, .ms = 9, .samples = {{"start", 100}, {"i0", 101}, {"i500", 99}, {"end", 90}}};
    const auto soak = report_line(soak_report(s));
    EXPECT_EQ(keys_of(soak), (std::vector<std::string>{"mode", "ms", "ops", "rss_delta_kb", "rss_end_kb",
                                                        "rss_samples_kb", "rss_start_kb"}));
    EXPECT_NE(soak.find("\"rss_delta_kb\":-10,\"rss_end_kb\":90,\"rss_samples_kb\":[{\"at\":\"start\",\"rss_kb\":100},"),
              std::string::npos)
        << soak;

    QifFigures q;
    q.total_ms = 12.25;
    const auto qif = report_line(qif_report(q));
    EXPECT_EQ(keys_of(qif), (std::vector<std::string>{"commit", "journal_mode_after", "mode", "native", "path", "qif",
                                                       "quick_check", "rss_kb", "schema", "summary", "total_ms"}));
    auto commit_keys = keys_of(nlohmann::json::parse(qif)["commit"].dump());
    EXPECT_TRUE(std::is_sorted(commit_keys.begin(), commit_keys.end()));
}

TEST(NativeBenchReport, RoundingAndTheNinetyFifthPercentile) {
    const std::vector<std::tuple<double, int, double>> rounding = {
        {0.125, 2, 0.13}, {-0.125, 2, -0.13}, {2.5, 0, 3.0}, {-2.5, 0, -3.0}, {7.0, 3, 7.0}};
    for (const auto& [x, d, expected] : rounding) EXPECT_DOUBLE_EQ(round_to(x, d), expected) << x;
    std::vector<double> times;
    for (int i = 30; i >= 1; --i) times.push_back(i);
    EXPECT_EQ(p95_of(times), 29.0);  // index 28 of the sorted 30: the second largest
    const auto line = report_line({{"x", std::numeric_limits<double>::quiet_NaN()}});
    EXPECT_EQ(line, "{\"x\":null}");
    EXPECT_EQ(crash_start_line(7, 3, "/t/a\"b\\c\n.sqlite3"),
              "{\"phase\":\"start\",\"pid\":7,\"n\":3,\"path\":\"/t/a\\\"b\\\\c\\n.sqlite3\"}");
}

}  // namespace
