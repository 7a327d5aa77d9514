// Times the backups of a large data file: the daily copy (VACUUM INTO a
// temporary name, flush, rename), list_backups with its quick check of every
// copy (on one thread and on the default number), and a plain copy of the same
// file for comparison. It builds the file itself: a transactions table of N rows
// (1,000,000 by default) with two indexes.
//
//   backup_bench [rows] [folder]     (without a folder, a temporary one is used and removed)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "db/statements.hpp"
#include "files/backup_list.hpp"
#include "files/backups.hpp"
#include "files/data_file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace brackwin;

constexpr int kRuns = 3;

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "backup_bench: %s\n", message.c_str());
    std::exit(1);
}

void check(const Status& s, const char* what) {
    if (!s) die(std::string(what) + ": " + s.error());
}

double seconds_of(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(const char* label, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%-48s median %8.3f s   min %8.3f s   max %8.3f s\n", label, times[times.size() / 2], times.front(),
                times.back());
}

void fill(db::Connection& conn, long rows) {
    check(db::conn_execute_batch(conn,
                                 "CREATE TABLE accounts(id INTEGER PRIMARY KEY, name TEXT NOT NULL);"
                                 "CREATE TABLE transactions(id INTEGER PRIMARY KEY,"
                                 " account_id INTEGER NOT NULL REFERENCES accounts(id), date TEXT NOT NULL,"
                                 " amount INTEGER NOT NULL, payee TEXT, memo TEXT, status TEXT NOT NULL DEFAULT '',"
                                 " import_fp TEXT);"
                                 "CREATE INDEX transactions_account_date ON transactions(account_id, date);"
                                 "CREATE INDEX transactions_date ON transactions(date);"
                                 "BEGIN;"),
          "schema");
    for (int a = 1; a <= 20; ++a)
        check(db::conn_execute_batch(conn, "INSERT INTO accounts(id, name) VALUES (" + std::to_string(a) +
                                               ", 'Account " + std::to_string(a) + "')"),
              "accounts");
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(conn.raw(),
                           "INSERT INTO transactions(account_id, date, amount, payee, memo, status, import_fp)"
                           " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                           -1, &stmt, nullptr) != SQLITE_OK)
        die(sqlite3_errmsg(conn.raw()));
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    char date[32], payee[32], memo[48], fp[16];
    for (long i = 0; i < rows; ++i) {
        std::snprintf(date, sizeof date, "%04ld-%02u-%02u", 2000 + i * 25 / rows, next() % 12 + 1, next() % 28 + 1);
        std::snprintf(payee, sizeof payee, "Payee %u", next() % 5000);
        std::snprintf(memo, sizeof memo, "memo %ld for the bench", i);
        std::snprintf(fp, sizeof fp, "%08x", next());
        sqlite3_bind_int64(stmt, 1, next() % 20 + 1);
        sqlite3_bind_text(stmt, 2, date, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 3, static_cast<int64_t>(next() % 200000) - 100000);
        sqlite3_bind_text(stmt, 4, payee, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 5, memo, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 6, i % 3 == 0 ? "R" : "c", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 7, fp, -1, SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) != SQLITE_DONE) die(sqlite3_errmsg(conn.raw()));
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    check(db::conn_execute_batch(conn, "COMMIT; PRAGMA user_version = 15; PRAGMA wal_checkpoint(TRUNCATE);"),
          "commit");
}

// A plain copy: read and write in 1 MiB blocks, then fsync, as the backup flushes its copy too.
void plain_copy(const std::string& from, const std::string& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) die("plain copy: cannot open");
    std::vector<char> buffer(1 << 20);
    for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;)
        if (::write(out, buffer.data(), static_cast<size_t>(n)) != n) die("plain copy: short write");
    if (::fsync(out) != 0) die("plain copy: fsync");
    ::close(in);
    ::close(out);
}

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const bool own_folder = argc <= 2;
    std::string folder = own_folder ? (fs::temp_directory_path() / "backup-bench-XXXXXX").string() : argv[2];
    if (own_folder && !::mkdtemp(folder.data())) die("mkdtemp failed");
    fs::create_directories(folder);
    const std::string data = folder + "/bench.sqlite3";
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(data + suffix);
    fs::remove_all(folder + "/bench.backups");

    std::printf("cores (hardware threads): %u; SQLite %s; list_backups checks on up to %u threads, "
                "everything else runs on one\n",
                std::thread::hardware_concurrency(), sqlite3_libversion(), files::default_check_threads());
    // A file at version 0 gets no backup when opened, so the copies below are the only ones.
    auto opened = files::open_data_file(data);
    if (!opened) die(opened.error());
    db::Connection& conn = *opened->conn;
    double build = seconds_of([&] { fill(conn, rows); });
    std::printf("built %ld transactions in %.1f s; data file %.1f MiB\n", rows, build,
                static_cast<double>(fs::file_size(data)) / (1 << 20));

    const std::string backups = files::backups_folder(data);
    std::vector<double> daily, vacuum_only, plain, kernel_copy;
    for (int run = 0; run < kRuns; ++run) {
        const std::string date = "2026-01-0" + std::to_string(run + 1);
        daily.push_back(seconds_of([&] { check(files::make_daily_backup(conn, backups, date), "daily backup"); }));
        const std::string raw = folder + "/vacuum-only.sqlite3";
        vacuum_only.push_back(seconds_of([&] {
            check(db::conn_execute_batch(conn, "VACUUM INTO '" + raw + "'"), "vacuum into");
        }));
        fs::remove(raw);
        const std::string copy = folder + "/plain-copy.sqlite3";
        plain.push_back(seconds_of([&] { plain_copy(data, copy); }));
        fs::remove(copy);
        kernel_copy.push_back(seconds_of([&] { fs::copy_file(data, copy); }));
        fs::remove(copy);
    }
    auto time_list = [&](unsigned threads) {
        std::vector<double> times;
        for (int run = 0; run < kRuns; ++run) {
            times.push_back(seconds_of([&] {
                auto entries = files::list_backups(data, threads);
                if (!entries) die(entries.error());
                for (const auto& e : entries.value())
                    if (!e.intact) die("a sound backup listed as corrupt");
            }));
        }
        return times;
    };
    std::vector<std::pair<std::string, std::vector<double>>> lists;
    auto add_list = [&](unsigned threads) {
        const size_t copies = files::list_backups(data, 1)->size();
        lists.emplace_back("list_backups, " + std::to_string(copies) + " copies, " + std::to_string(threads) +
                               (threads == 1 ? " thread" : " threads"),
                           time_list(threads));
    };
    add_list(1);
    add_list(files::default_check_threads());
    // A full folder: 14 daily and 5 pre-import copies (the extra ones are plain copies of a real backup).
    for (int day = kRuns + 1; day <= 14; ++day) {
        char name[64];
        std::snprintf(name, sizeof name, "/varnel-2026-01-%02d.sqlite3", day);
        fs::copy_file(backups + "/varnel-2026-01-01.sqlite3", backups + name);
    }
    for (int second = 0; second < 5; ++second)
        fs::copy_file(backups + "/varnel-2026-01-01.sqlite3",
                      backups + "/varnel-2026-01-14-12000" + std::to_string(second) + "-before-import.sqlite3");
    add_list(1);
    add_list(files::default_check_threads());

    std::printf("backup copy size %.1f MiB\n",
                static_cast<double>(fs::file_size(backups + "/varnel-2026-01-01.sqlite3")) / (1 << 20));
    report("daily backup (VACUUM INTO, fsync, rename)", daily);
    report("  VACUUM INTO alone, no fsync", vacuum_only);
    for (const auto& [label, times] : lists) report(label.c_str(), times);
    report("plain copy, read/write + fsync", plain);
    report("plain copy, std::filesystem::copy_file", kernel_copy);

    opened->conn.reset();
    ::close(opened->lock_fd);
    if (own_folder) fs::remove_all(folder);
    return 0;
}
