// Parse and stage generated QIF files (100,000 and 1,000,000 transactions, or
// the counts given as arguments) on 1, 2, 4 and 8 workers, into an empty data
// file and into one that already holds the same rows, beside the baseline of
// SQLite inserting those rows on one thread. Prints one JSON line per run.
//
// Peak memory is measured in a fresh child process per case (this program
// started again with --memory), so memory the allocator kept from earlier runs
// cannot hide any of it: the peak resident size during parse and stage minus
// the resident size just before, per staged row, with the QIF text itself
// counted apart.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fast_import/qif_reader.hpp"
#include "fast_import/staging.hpp"
#include "base/clock.hpp"
#include "base/workers.hpp"
#include "qif_generator.hpp"
#include "temp_data_file.hpp"
#include "memory_usage.hpp"

namespace fi = brackwin::fast_import;
using brackwin::testing::TempDataFile;
using brackwin::Clock;
using brackwin::ms_since;

namespace {

constexpr uint64_t kSeed = 42;
constexpr unsigned kThreads[] = {1, 2, 4, 8};

using brackwin::bench::reset_peak_rss;
using brackwin::bench::status_kib;

std::string generate(size_t transactions) {
    brackwin::testing::QifGenOptions options;
    options.seed = kSeed;
    options.transactions = transactions;
    return brackwin::testing::generate_qif(options);
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "stage bench: %s\n", what.c_str());
    std::exit(1);
}

struct Run {
    double parse_ms = 0;
    fi::StagedImport staged;
};

Run parse_and_stage(brackwin::db::Connection& conn, const std::string& text, unsigned threads) {
    Run run;
    auto t0 = Clock::now();
    fi::ParsedQif parsed = fi::read_qif(text, std::nullopt, threads).value();
    run.parse_ms = ms_since(t0);
    auto staged = fi::stage_import(conn, std::move(parsed), {}, run.parse_ms, threads);
    if (!staged) fail(staged.error());
    run.staged = std::move(staged).value();
    return run;
}

struct Stmt {
    Stmt(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
    }
    ~Stmt() { sqlite3_finalize(s); }
    template <typename OptionalText>
    void text(int i, const OptionalText& v) {
        if (v) text(i, *v);
        else sqlite3_bind_null(s, i);
    }
    void text(int i, std::string_view v) {
        sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    }
    void step(sqlite3* db) {
        if (sqlite3_step(s) != SQLITE_DONE) fail(sqlite3_errmsg(db));
        sqlite3_reset(s);
    }
    sqlite3_stmt* s = nullptr;
};

// The baseline: the staged rows inserted by SQLite alone, one prepared
// statement in one transaction on one thread, into a bare table of the
// transactions' columns (no index, no trigger, no payee lookup).
double sqlite_baseline_ms(const fi::StagedRows& rows) {
    TempDataFile file(false);
    sqlite3* db = file.conn().raw();
    file.exec(
        "CREATE TABLE transactions (id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL, date TEXT NOT NULL, "
        "num TEXT, payee TEXT, memo TEXT, amount INTEGER NOT NULL, status TEXT NOT NULL DEFAULT '', import_fp TEXT)");
    auto t0 = Clock::now();
    file.exec("BEGIN");
    Stmt ins(db, "INSERT INTO transactions (account_id, date, num, payee, memo, amount, status, import_fp) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    for (const auto& row : rows) {
        sqlite3_bind_int64(ins.s, 1, row.account + 1);
        ins.text(2, row.date.view());
        ins.text(3, row.num);
        ins.text(4, row.payee);
        ins.text(5, row.memo);
        sqlite3_bind_int64(ins.s, 6, row.amount);
        std::string status(fi::cleared_text(row.cleared));
        sqlite3_bind_text(ins.s, 7, status.data(), static_cast<int>(status.size()), SQLITE_TRANSIENT);
        ins.text(8, row.fingerprint);
        ins.step(db);
    }
    file.exec("COMMIT");
    return ms_since(t0);
}

// The data file of the second case: its accounts, payees and every staged row
// as a transaction with its fingerprint, as an earlier import left them.
double fill_data_file(TempDataFile& file, const fi::StagedImport& staged) {
    sqlite3* db = file.conn().raw();
    auto t0 = Clock::now();
    file.exec("BEGIN");
    std::vector<int64_t> account_ids;
    for (const auto& a : staged.accounts) account_ids.push_back(file.add_account(a.name, a.ty));
    std::map<std::string, int64_t> payees;  // ASCII-lower-cased name, as NOCASE compares
    Stmt add_payee(db, "INSERT INTO payees (name) VALUES (?)");
    Stmt ins(db, "INSERT INTO transactions (account_id, date, num, payee_id, memo, amount, import_fp) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (const auto& row : staged.rows) {
        sqlite3_bind_int64(ins.s, 1, account_ids[row.account]);
        ins.text(2, row.date.view());
        ins.text(3, row.num);
        if (row.payee) {
            std::string key(*row.payee);
            for (char& c : key)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            auto [it, inserted] = payees.emplace(key, 0);
            if (inserted) {
                add_payee.text(1, row.payee);
                add_payee.step(db);
                it->second = sqlite3_last_insert_rowid(db);
            }
            sqlite3_bind_int64(ins.s, 4, it->second);
        } else {
            sqlite3_bind_null(ins.s, 4);
        }
        ins.text(5, row.memo);
        sqlite3_bind_int64(ins.s, 6, row.amount);
        ins.text(7, row.fingerprint);
        ins.step(db);
    }
    file.exec("COMMIT");
    return ms_since(t0);
}

double part(const fi::ImportStageSummary& s, const char* label) {
    for (const auto& [name, ms] : s.parts)
        if (name == label) return ms;
    return 0;
}

void print_run(const char* data_file, size_t transactions, unsigned threads, const Run& best, double total_ms,
               double baseline_ms) {
    const auto& s = best.staged.summary;
    double stage_ms = s.stage_ms + s.dedupe_ms;
    std::printf(
        "{\"bench\":\"stage\",\"data_file\":\"%s\",\"transactions\":%zu,\"threads\":%u,\"rows\":%llu,"
        "\"parse_ms\":%.1f,\"stage_ms\":%.1f,\"total_ms\":%.1f,\"rows_per_s\":%.0f,"
        "\"accounts_rules_ms\":%.1f,\"fp_keys_parallel_ms\":%.1f,\"fingerprints_ms\":%.1f,\"rows_ms\":%.1f,"
        "\"classify_ms\":%.1f,\"dedupe_ms\":%.1f,"
        "\"new\":%llu,\"duplicate\":%llu,\"possible\":%llu,\"counterpart\":%llu,"
        "\"sqlite_insert_ms\":%.1f,\"vs_sqlite\":%.2f}\n",
        data_file, transactions, threads, static_cast<unsigned long long>(s.total), best.parse_ms, stage_ms, total_ms,
        static_cast<double>(s.total) / (total_ms / 1000), part(s, "accounts_rules"), part(s, "fp_keys_parallel"),
        part(s, "fingerprints"), part(s, "rows"), part(s, "classify"), s.dedupe_ms,
        static_cast<unsigned long long>(s.new_), static_cast<unsigned long long>(s.duplicate),
        static_cast<unsigned long long>(s.possible), static_cast<unsigned long long>(s.counterpart), baseline_ms,
        baseline_ms / total_ms);
    std::fflush(stdout);
}

// Best of `attempts` wall times of parse plus stage.
std::map<unsigned, double> time_case(const char* label, brackwin::db::Connection& conn, const std::string& text,
                                     size_t transactions, double baseline_ms, int attempts) {
    std::map<unsigned, double> totals;
    for (unsigned threads : kThreads) {
        double best_total = 1e300;
        Run best;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            auto t0 = Clock::now();
            Run run = parse_and_stage(conn, text, threads);
            double total = ms_since(t0);
            if (total < best_total) {
                best_total = total;
                best = std::move(run);
            }
        }
        totals[threads] = best_total;
        print_run(label, transactions, threads, best, best_total, baseline_ms);
    }
    std::printf("{\"bench\":\"stage_scaling\",\"data_file\":\"%s\",\"transactions\":%zu,\"speedup_8_over_1\":%.2f}\n",
                label, transactions, totals[1] / totals[8]);
    return totals;
}

// In a fresh process: the peak resident memory of one parse and stage.
int memory_child(size_t transactions, unsigned threads, const char* label, const char* path) {
    std::string text = generate(transactions);
    auto conn = brackwin::db::Connection::open(path, SQLITE_OPEN_READWRITE);
    if (!conn) fail(conn.error());
    size_t before = status_kib("VmRSS:");
    reset_peak_rss();
    Run run = parse_and_stage(**conn, text, threads);
    size_t peak = status_kib("VmHWM:");
    double rows = static_cast<double>(std::max<uint64_t>(run.staged.summary.total, 1));
    std::printf(
        "{\"bench\":\"stage_memory\",\"data_file\":\"%s\",\"transactions\":%zu,\"threads\":%u,\"rows\":%llu,"
        "\"peak_bytes_per_row\":%.0f,\"text_bytes_per_row\":%.0f,\"peak_mib\":%.1f}\n",
        label, transactions, threads, static_cast<unsigned long long>(run.staged.summary.total),
        static_cast<double>(peak - std::min(peak, before)) * 1024 / rows, static_cast<double>(text.size()) / rows,
        static_cast<double>(peak - std::min(peak, before)) / 1024);
    return 0;
}

void measure_memory(size_t transactions, unsigned threads, const char* label, const std::string& path) {
    std::string command = "/proc/" + std::to_string(::getpid()) + "/exe --memory " + std::to_string(transactions) +
                          " " + std::to_string(threads) + " " + label + " '" + path + "'";
    std::fflush(stdout);
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "stage bench: memory run failed\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--memory") == 0)
        return memory_child(std::strtoull(argv[2], nullptr, 10), static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)),
                            argv[4], argv[5]);

    std::vector<size_t> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::strtoull(argv[i], nullptr, 10));
    if (counts.empty()) counts = {100000, 1000000};
    std::printf("{\"bench\":\"machine\",\"available_parallelism\":%u,\"hardware_concurrency\":%u}\n",
                brackwin::available_parallelism(), std::thread::hardware_concurrency());

    for (size_t transactions : counts) {
        auto g0 = Clock::now();
        std::string text = generate(transactions);
        std::printf("{\"bench\":\"generate\",\"transactions\":%zu,\"bytes\":%zu,\"ms\":%.1f}\n", transactions,
                    text.size(), ms_since(g0));

        TempDataFile empty;
        Run first = parse_and_stage(empty.conn(), text, 8);
        double baseline_ms = sqlite_baseline_ms(first.staged.rows);
        std::printf("{\"bench\":\"sqlite_baseline\",\"transactions\":%zu,\"rows\":%zu,\"sqlite_insert_ms\":%.1f}\n",
                    transactions, first.staged.rows.size(), baseline_ms);
        time_case("empty", empty.conn(), text, transactions, baseline_ms, 3);

        TempDataFile filled;
        double fill_ms = fill_data_file(filled, first.staged);
        first = Run{};
        std::printf("{\"bench\":\"fill\",\"transactions\":%zu,\"data_file_insert_ms\":%.1f}\n", transactions, fill_ms);
        time_case("same_rows", filled.conn(), text, transactions, baseline_ms, 2);

        for (unsigned threads : {1u, 8u}) {
            measure_memory(transactions, threads, "empty", empty.path());
            measure_memory(transactions, threads, "same_rows", filled.path());
        }
    }
    return 0;
}
