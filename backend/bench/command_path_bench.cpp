// Measures what the command path adds over direct SQLite: JSON request text in,
// through the router, guard and statement cache, to JSON answer text out, beside
// the same work done with prepared statements on the same connection.
// A program, not a test: it prints one line per case and the overhead ratio.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/setup.hpp"
#include "commands/router.hpp"
#include "db/statements.hpp"

namespace {

using namespace brackwin;
using Clock = std::chrono::steady_clock;

class NoTasks final : public commands::Runtime {
public:
    void spawn(std::function<void()> task) override { task(); }
    void emit(std::string_view, std::string) override {}
    void exit(int) override {}
};

double median_ms(int rounds, const std::function<void()>& setup, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        if (setup) setup();
        auto t0 = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The command path and direct SQLite timed in alternating rounds, so a change
// in the machine's load falls on both: medians of each, and the median of the
// per-round ratios, which is what the overhead figure reports.
struct Paired {
    double cmd_ms, direct_ms, ratio;
};
Paired paired_median_ms(int rounds, const std::function<void()>& setup, const std::function<void()>& cmd,
                        const std::function<void()>& direct) {
    std::vector<double> a, b, ratios;
    auto time = [&](const std::function<void()>& work) {
        if (setup) setup();
        auto t0 = Clock::now();
        work();
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    for (int i = 0; i < rounds; ++i) {
        a.push_back(time(cmd));
        b.push_back(time(direct));
        ratios.push_back(a.back() / b.back());
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    return Paired{median(a), median(b), median(ratios)};
}

std::string through_router(commands::AppHandle& app, const std::string& request_line) {
    // The answer line is handed out in pieces, as a transport writes it.
    std::string out;
    auto call = commands::Call::from_request(request_line, [&out](commands::Answer a) {
        if (!a.ok) {
            std::fprintf(stderr, "command failed: %s\n", a.text.c_str());
            std::exit(1);
        }
        out = std::move(a.text);
    });
    commands::app_invoke_handler(app, std::move(*call));
    return out;
}

void must(db::Connection& conn, const std::string& sql) {
    if (auto s = db::conn_execute_batch(conn, sql); !s) {
        std::fprintf(stderr, "%s\n", s.error().c_str());
        std::exit(1);
    }
}

struct Row {
    int64_t id, account_id, amount;
    std::string date, payee, memo;
};

void read_rows(sqlite3_stmt* stmt, std::vector<Row>& out) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        auto text = [&](int c) {
            auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
        };
        out.push_back(Row{sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1), sqlite3_column_int64(stmt, 4),
                          text(2), text(3), text(5)});
    }
    sqlite3_reset(stmt);
}

}  // namespace

int main() {
    std::string dir_template = (std::filesystem::temp_directory_path() / "brackwin-bench-XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(dir_template.data());
    app::SetupInput input{dir / "data", (dir / "bench.sqlite3").string()};
    auto states = app::setup_app(input);
    if (!states) return std::fprintf(stderr, "%s\n", states.error().c_str()), 1;
    NoTasks runtime;
    commands::AppHandle app{*states, runtime};
    db::Connection& conn = **states->db->conn.lock();

    const char* columns = "(id INTEGER PRIMARY KEY, account_id INTEGER, date TEXT, payee TEXT, amount INTEGER, memo TEXT)";
    must(conn, std::string("CREATE TABLE t ") + columns + "; CREATE TABLE u " + columns + ";");
    must(conn,
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
         "INSERT INTO t SELECT i, i % 7, printf('2024-%02d-%02d', i % 12 + 1, i % 28 + 1), 'Payee ' || (i % 300), "
         "i * 37 - 150000, 'memo for row ' || i FROM n");

    const int rounds = 15;
    std::printf("cores: %u (hardware threads available to this process)\n", std::thread::hardware_concurrency());

    // 1. One row.
    const std::string one = R"({"cmd":"db_query","args":{"sql":"SELECT * FROM t WHERE id = ?","params":[5000]}})";
    double one_cmd = median_ms(rounds * 20, {}, [&] {
        for (int i = 0; i < 100; ++i) through_router(app, one);
    }) / 100;
    sqlite3_stmt* one_stmt = nullptr;
    sqlite3_prepare_v3(conn.raw(), "SELECT * FROM t WHERE id = ?", -1, SQLITE_PREPARE_PERSISTENT, &one_stmt, nullptr);
    double one_direct = median_ms(rounds * 20, {}, [&] {
        for (int i = 0; i < 100; ++i) {
            std::vector<Row> rows;
            sqlite3_bind_int64(one_stmt, 1, 5000);
            read_rows(one_stmt, rows);
        }
    }) / 100;
    sqlite3_finalize(one_stmt);

    // 2. Ten thousand rows.
    const std::string all = R"({"cmd":"db_query","args":{"sql":"SELECT * FROM t","params":[]}})";
    size_t answer_bytes = 0;
    sqlite3_stmt* all_stmt = nullptr;
    sqlite3_prepare_v3(conn.raw(), "SELECT * FROM t", -1, SQLITE_PREPARE_PERSISTENT, &all_stmt, nullptr);
    Paired all_rows = paired_median_ms(
        rounds * 3, {}, [&] { answer_bytes = through_router(app, all).size(); },
        [&] {
            std::vector<Row> rows;
            rows.reserve(10000);
            read_rows(all_stmt, rows);
        });
    sqlite3_finalize(all_stmt);

    // 3. A batch of ten thousand inserts in one transaction.
    std::string batch = R"({"cmd":"db_batch","args":{"stmts":[)";
    for (int i = 1; i <= 10000; ++i) {
        if (i > 1) batch += ',';
        batch += R"x({"sql":"INSERT INTO u (id, account_id, date, payee, amount, memo) VALUES (?, ?, ?, ?, ?, ?)","params":[)x" +
                 std::to_string(i) + "," + std::to_string(i % 7) + R"(,"2024-05-06","Payee )" + std::to_string(i % 300) +
                 "\"," + std::to_string(i * 37 - 150000) + R"(,"memo for row )" + std::to_string(i) + "\"]}";
    }
    batch += "]}}";
    auto clear_u = [&] { must(conn, "DELETE FROM u"); };
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v3(conn.raw(), "INSERT INTO u (id, account_id, date, payee, amount, memo) VALUES (?, ?, ?, ?, ?, ?)",
                       -1, SQLITE_PREPARE_PERSISTENT, &ins, nullptr);
    Paired batch_rows = paired_median_ms(
        rounds * 3, clear_u, [&] { through_router(app, batch); },
        [&] {
            must(conn, "BEGIN IMMEDIATE");
            for (int i = 1; i <= 10000; ++i) {
                std::string payee = "Payee " + std::to_string(i % 300), memo = "memo for row " + std::to_string(i);
                sqlite3_bind_int64(ins, 1, i);
                sqlite3_bind_int64(ins, 2, i % 7);
                sqlite3_bind_text(ins, 3, "2024-05-06", -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(ins, 4, payee.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(ins, 5, i * 37 - 150000);
                sqlite3_bind_text(ins, 6, memo.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_step(ins);
                sqlite3_reset(ins);
            }
            must(conn, "COMMIT");
        });
    sqlite3_finalize(ins);

    auto line = [](const char* name, double cmd, double direct, double ratio) {
        std::printf("%-28s command path %9.3f ms   direct SQLite %9.3f ms   overhead %+6.1f%%\n", name, cmd, direct,
                    (ratio - 1) * 100);
    };
    line("1-row query", one_cmd, one_direct, one_cmd / one_direct);
    line("10,000-row query", all_rows.cmd_ms, all_rows.direct_ms, all_rows.ratio);
    line("10,000-statement batch", batch_rows.cmd_ms, batch_rows.direct_ms, batch_rows.ratio);
    std::printf("10,000-row answer: %zu bytes of JSON\n", answer_bytes);

    states->db.reset();
    std::filesystem::remove_all(dir);
    return 0;
}
