// Stage and commit generated QIF files (100,000 and 1,000,000 transactions, or
// the counts given as arguments) from file to committed data file, into an
// empty data file and into one already holding 1,000,000 transactions, with
// shards on and off on 1, 2, 4 and 8 threads. Beside them, on the same rows,
// two baselines: a naive importer (one prepared INSERT per row into the full
// schema with its indexes and triggers, one transaction, one thread) and the
// bare limit (the same rows into the bare tables, journal off, 128-row
// statements). Every run happens in a child process of its own, whose peak
// resident size is its peak memory. Prints one JSON line per run, then a
// summary against the targets.
//
// `commit_bench --write N FILE` writes the generated file of N transactions;
// `commit_bench --one FILE [threads] [shards 0|1]` runs that file once into a
// fresh data file (or a copy of COMMIT_BENCH_FROM) and the bare limit on its
// rows (unless COMMIT_BENCH_NO_BARE is set), so two builds can be run turn
// about on one file.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "bulk/commit_import.hpp"
#include "memory_usage.hpp"
#include "bulk/row_inserts.hpp"
#include "commands/staged_import_ops.hpp"
#include "base/clock.hpp"
#include "fast_import/qif_reader.hpp"
#include "fast_import/staging.hpp"
#include "qif_generator.hpp"
#include "schema/schema.hpp"

namespace fs = std::filesystem;
using namespace brackwin;

namespace {

constexpr const char* kToday = "2026-12-14";
constexpr unsigned kThreads[] = {1, 2, 4, 8};

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "commit bench: %s\n", what.c_str());
    std::_Exit(2);
}

void exec(sqlite3* db, const std::string& sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) die(msg ? msg : "exec");
}

std::unique_ptr<db::Connection> open_data_file(const std::string& path) {
    auto conn = db::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    if (!conn) die(conn.error());
    exec((*conn)->raw(), "PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 5000; PRAGMA journal_mode = WAL;");
    return std::move(*conn);
}

void new_data_file(const std::string& path) {
    for (const char* s : {"", "-wal", "-shm", "-journal"}) fs::remove(path + s);
    auto conn = open_data_file(path);
    exec(conn->raw(), std::string(schema::kSchemaSql));
}

void copy_data_file(const std::string& from, const std::string& to) {
    for (const char* s : {"", "-wal", "-shm", "-journal"}) fs::remove(to + s);
    fs::copy_file(from, to);
}

// Runs `body` in a child; answers its JSON line and its peak resident KiB.
template <typename Body>
std::pair<nlohmann::json, long> in_child(Body body) {
    int pipe_fd[2];
    if (::pipe(pipe_fd) != 0) die("pipe");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fd[0]);
        std::string line = body().dump();
        if (::write(pipe_fd[1], line.data(), line.size()) < 0) std::_Exit(3);
        std::_Exit(0);
    }
    ::close(pipe_fd[1]);
    std::string text;
    char buf[4096];
    for (ssize_t r; (r = ::read(pipe_fd[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(r));
    ::close(pipe_fd[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) die("a run failed");
    return {nlohmann::json::parse(text), usage.ru_maxrss};
}

// Resident size every 2 ms from its start, as (ms since start, KiB).
class RssSampler {
public:
    RssSampler() : start_(Clock::now()), thread_([this] { run(); }) {}
    ~RssSampler() { stop(); }
    std::vector<std::pair<double, size_t>> stop() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        if (thread_.joinable()) thread_.join();
        return samples_;
    }

private:
    void run() {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (done_) return;
            }
            samples_.emplace_back(ms_since(start_), bench::status_kib("VmRSS:"));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    Clock::time_point start_;
    std::mutex mutex_;
    bool done_ = false;
    std::vector<std::pair<double, size_t>> samples_;
    std::thread thread_;
};

nlohmann::json stage_and_commit(const std::string& qif_path, const std::string& data_path, unsigned threads,
                                bool shards) {
    auto conn = open_data_file(data_path);
    const auto start = Clock::now();
    auto text = commands::read_qif_file(qif_path);
    if (!text) die(text.error());
    auto parsed = fast_import::read_qif(*text, std::nullopt, threads).value();
    const double parse_ms = ms_since(start);
    // As the import commands do: the file's text is not kept past the parse.
    std::string().swap(*text);
    const size_t parse_kib = bench::status_kib("VmHWM:");
    auto staged = fast_import::stage_import(*conn, std::move(parsed), {}, parse_ms, threads);
    if (!staged) die(staged.error());
    const double stage_ms = ms_since(start) - parse_ms;
    const size_t stage_kib = bench::status_kib("VmHWM:");
    nlohmann::json stage_parts = nlohmann::json::object();
    for (const auto& [label, ms] : staged->summary.parts) stage_parts[label] = ms;
    stage_parts["dedupe"] = staged->summary.dedupe_ms;
    for (auto& row : staged->rows) row.include = true;
    RssSampler sampler;
    bulk::CommitOptions options;
    options.shard_count = shards ? threads : 0;
    options.batch = "fbench";
    options.today = kToday;
    options.switch_journal = true;
    options.parallelism = threads;
    auto outcome = bulk::commit_import(*conn, *staged, options, {});
    if (!outcome.result) die(outcome.result.error());
    const double total_ms = ms_since(start);
    nlohmann::json phases = nlohmann::json::object();
    for (const auto& t : outcome.result->ms) phases[t.label] = t.ms;
    // The commit's phases follow one another, so their times place each
    // sample in the phase that was running.
    nlohmann::json phase_peaks = nlohmann::json::object();
    const std::vector<std::pair<double, size_t>> samples = sampler.stop();
    double phase_end = 0;
    size_t k = 0;
    for (const auto& t : outcome.result->ms) {
        phase_end += t.ms;
        size_t peak = 0;
        for (; k < samples.size() && samples[k].first <= phase_end; ++k) peak = std::max(peak, samples[k].second);
        if (peak) phase_peaks[t.label] = static_cast<double>(peak) / 1024.0;
    }
    return {{"parse_ms", parse_ms},
            {"stage_ms", stage_ms},
            {"commit_ms", outcome.result->total_ms},
            {"total_ms", total_ms},
            {"rows", outcome.result->transactions},
            {"counterparts", outcome.result->counterparts},
            {"rows_per_s", static_cast<double>(outcome.result->transactions) / (total_ms / 1000.0)},
            {"journal", outcome.result->journal},
            {"peak_mib_parse", static_cast<double>(parse_kib) / 1024.0},
            {"peak_mib_stage", static_cast<double>(stage_kib) / 1024.0},
            {"phases", phases},
            {"stage_parts", stage_parts},
            {"peak_mib_phases", phase_peaks}};
}

using Value = std::variant<std::monostate, int64_t, double, std::string>;
using Table = std::vector<std::vector<Value>>;

Table read_table(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
    Table out;
    while (sqlite3_step(s) == SQLITE_ROW) {
        std::vector<Value> row;
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
            switch (sqlite3_column_type(s, i)) {
                case SQLITE_INTEGER: row.emplace_back(static_cast<int64_t>(sqlite3_column_int64(s, i))); break;
                case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(s, i)); break;
                case SQLITE_NULL: row.emplace_back(); break;
                default: row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i))));
            }
        }
        out.push_back(std::move(row));
    }
    sqlite3_finalize(s);
    return out;
}

struct Rows {
    Table txns, splits, tags;
};

// The rows a bulk commit wrote, read back so that both baselines insert exactly them.
Rows committed_rows(const std::string& path, int64_t above_txn, int64_t above_split) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    Rows r{read_table(db, "SELECT * FROM transactions WHERE id > " + std::to_string(above_txn) + " ORDER BY id"),
           read_table(db, "SELECT * FROM splits WHERE id > " + std::to_string(above_split) + " ORDER BY id"),
           read_table(db, "SELECT * FROM txn_tags WHERE txn_id > " + std::to_string(above_txn))};
    sqlite3_close(db);
    return r;
}

std::string placeholders(size_t n) {
    std::string s = "(";
    for (size_t i = 0; i < n; ++i) s += i ? ",?" : "?";
    return s + ")";
}

void bind(sqlite3_stmt* s, int i, const Value& v) {
    if (auto* n = std::get_if<int64_t>(&v)) sqlite3_bind_int64(s, i, *n);
    else if (auto* d = std::get_if<double>(&v)) sqlite3_bind_double(s, i, *d);
    else if (auto* t = std::get_if<std::string>(&v)) sqlite3_bind_text(s, i, t->data(), static_cast<int>(t->size()), SQLITE_STATIC);
    else sqlite3_bind_null(s, i);
}

// One prepared INSERT per row into the full schema, triggers and indexes live.
double naive_insert(sqlite3* db, const Rows& rows) {
    const auto start = Clock::now();
    exec(db, "BEGIN");
    for (auto [table, data] : {std::pair{"transactions", &rows.txns}, std::pair{"splits", &rows.splits},
                               std::pair{"txn_tags", &rows.tags}}) {
        if (data->empty()) continue;
        sqlite3_stmt* s = nullptr;
        std::string sql = std::string("INSERT INTO ") + table + " VALUES " + placeholders(data->front().size());
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
        for (const auto& row : *data) {
            for (size_t i = 0; i < row.size(); ++i) bind(s, static_cast<int>(i + 1), row[i]);
            if (sqlite3_step(s) != SQLITE_DONE) die(sqlite3_errmsg(db));
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
    }
    exec(db, "COMMIT");
    return ms_since(start);
}

// The same rows into tables without indexes or triggers, journal off, 128 rows a statement.
double bare_insert(sqlite3* db, const Rows& rows) {
    const auto start = Clock::now();
    exec(db, "BEGIN");
    for (auto [table, data] : {std::pair{"transactions", &rows.txns}, std::pair{"splits", &rows.splits},
                               std::pair{"txn_tags", &rows.tags}}) {
        if (data->empty()) continue;
        const size_t width = data->front().size();
        auto batch = bulk::MultiRowInsert::prepare(db, std::string("INSERT INTO ") + table, placeholders(width), width);
        if (!batch) die(batch.error());
        for (const auto& row : *data) {
            for (const auto& v : row) {
                if (auto* n = std::get_if<int64_t>(&v)) batch->push(*n);
                else if (auto* t = std::get_if<std::string>(&v)) batch->push(std::string_view(*t));
                else batch->push(bulk::SqlValue());
            }
            if (auto st = batch->row_done(); !st) die(st.error());
        }
        if (auto st = batch->flush(); !st) die(st.error());
    }
    exec(db, "COMMIT");
    return ms_since(start);
}

// The bare limit on the rows of the committed data file `result`, in a child.
double bare_limit_ms(const std::string& result, const std::string& bare) {
    auto [line, kib] = in_child([&] {
        for (const char* s : {"", "-journal"}) fs::remove(bare + s);
        sqlite3* db = nullptr;
        sqlite3_open_v2(bare.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
        sqlite3* src = nullptr;
        sqlite3_open_v2(result.c_str(), &src, SQLITE_OPEN_READONLY, nullptr);
        for (const char* t : {"transactions", "splits", "txn_tags"}) {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(src, ("SELECT sql FROM sqlite_master WHERE name = '" + std::string(t) + "'").c_str(),
                               -1, &s, nullptr);
            sqlite3_step(s);
            exec(db, reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
            sqlite3_finalize(s);
        }
        sqlite3_close(src);
        auto rows = committed_rows(result, 0, 0);
        double ms = bare_insert(db, rows);
        sqlite3_close(db);
        return nlohmann::json{{"ms", ms}};
    });
    (void)kib;
    return line["ms"];
}

// One run of `qif` into a fresh data file (8 threads, shards on unless told
// otherwise), then the bare limit on the rows it wrote: for comparing builds
// run after run on one file.
int run_once(int argc, char** argv) {
    const std::string qif = argv[2];
    const unsigned threads = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 8;
    const bool shards = argc > 4 ? std::string_view(argv[4]) != "0" : true;
    const fs::path dir = fs::temp_directory_path() / ("brackwin-commit-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string data = (dir / "run.sqlite3").string();
    const char* from = std::getenv("COMMIT_BENCH_FROM");
    if (from) copy_data_file(from, data);
    else new_data_file(data);
    auto [line, kib] = in_child([&] { return stage_and_commit(qif, data, threads, shards); });
    line["bench"] = "commit";
    line["file_mib"] = static_cast<double>(fs::file_size(qif)) / (1024.0 * 1024.0);
    line["threads"] = threads;
    line["shards"] = shards ? threads : 0;
    line["peak_mib"] = static_cast<double>(kib) / 1024.0;
    // The bare limit holds every row in memory at once: too much for the largest files.
    if (!std::getenv("COMMIT_BENCH_NO_BARE")) {
        line["bare_ms"] = bare_limit_ms(data, (dir / "bare.sqlite3").string());
        line["times_bare"] = static_cast<double>(line["total_ms"]) / static_cast<double>(line["bare_ms"]);
    }
    line["cores"] = std::thread::hardware_concurrency();
    double load[1] = {0};
    if (::getloadavg(load, 1) == 1) line["load"] = load[0];
    std::printf("%s\n", line.dump().c_str());
    if (const char* keep = std::getenv("COMMIT_BENCH_KEEP")) fs::copy_file(data, keep, fs::copy_options::overwrite_existing);
    fs::remove_all(dir);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string_view(argv[1]) == "--write") {
        std::ofstream(argv[3], std::ios::binary)
            << testing::generate_qif({.seed = 7, .transactions = std::strtoull(argv[2], nullptr, 10)});
        return 0;
    }
    if (argc >= 3 && std::string_view(argv[1]) == "--one") return run_once(argc, argv);
    std::vector<size_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (sizes.empty()) sizes = {100'000, 1'000'000};
    const fs::path dir = fs::temp_directory_path() / ("brackwin-commit-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto file = [&](const std::string& name) { return (dir / name).string(); };

    // The file that already holds 1,000,000 transactions.
    const std::string filled = file("filled.sqlite3");
    {
        const std::string qif = file("fill.qif");
        std::ofstream(qif, std::ios::binary) << testing::generate_qif({.seed = 99, .transactions = 1'000'000});
        new_data_file(filled);
        in_child([&] { return stage_and_commit(qif, filled, 8, true); });
        fs::remove(qif);
        auto conn = open_data_file(filled);
        exec(conn->raw(), "PRAGMA wal_checkpoint(TRUNCATE)");
    }
    const std::string empty = file("empty.sqlite3");
    new_data_file(empty);

    std::map<size_t, nlohmann::json> summary;
    for (size_t n : sizes) {
        const std::string qif = file("import.qif");
        std::ofstream(qif, std::ios::binary) << testing::generate_qif({.seed = 7, .transactions = n});
        std::map<std::string, double> best;  // per target, the fastest file-to-committed time
        long best_kib = 0;
        for (const auto& [target, source] : {std::pair{"empty", empty}, std::pair{"filled", filled}}) {
            for (bool shards : {false, true})
                for (unsigned threads : kThreads) {
                    if (shards && threads < 2) continue;
                    const std::string data = file("run.sqlite3");
                    copy_data_file(source, data);
                    auto [line, kib] = in_child([&] { return stage_and_commit(qif, data, threads, shards); });
                    line["bench"] = "commit";
                    line["transactions"] = n;
                    line["target"] = target;
                    line["threads"] = threads;
                    line["shards"] = shards ? threads : 0;
                    line["peak_mib"] = static_cast<double>(kib) / 1024.0;
                    std::printf("%s\n", line.dump().c_str());
                    std::fflush(stdout);
                    double t = line["total_ms"];
                    if (!best.count(target) || t < best[target]) best[target] = t;
                    if (std::string(target) == "empty" && threads == 8 && shards) best_kib = kib;
                }
        }
        // Baselines on the rows the bulk commit wrote into the empty file.
        const std::string result = file("result.sqlite3");
        copy_data_file(empty, result);
        in_child([&] { return stage_and_commit(qif, result, 8, true); });
        double naive_ms = 0, bare_ms = 0;
        {
            auto [line, kib] = in_child([&] {
                const std::string naive = file("naive.sqlite3");
                new_data_file(naive);
                auto conn = open_data_file(naive);
                exec(conn->raw(), "ATTACH '" + result + "' AS r; INSERT INTO accounts SELECT * FROM r.accounts;"
                                  "INSERT INTO categories SELECT * FROM r.categories; INSERT INTO payees SELECT * FROM "
                                  "r.payees; INSERT INTO tags SELECT * FROM r.tags; DETACH r;"
                                  "UPDATE accounts SET balance_cached = 0");
                auto rows = committed_rows(result, 0, 0);
                return nlohmann::json{{"ms", naive_insert(conn->raw(), rows)}};
            });
            naive_ms = line["ms"];
            (void)kib;
        }
        bare_ms = bare_limit_ms(result, file("bare.sqlite3"));
        nlohmann::json s = {{"bench", "commit_summary"},
                            {"transactions", n},
                            {"best_empty_ms", best["empty"]},
                            {"best_filled_ms", best["filled"]},
                            {"naive_ms", naive_ms},
                            {"bare_ms", bare_ms},
                            {"speedup_vs_naive", naive_ms / best["empty"]},
                            {"times_bare", best["empty"] / bare_ms},
                            {"peak_mib_8_threads_shards", static_cast<double>(best_kib) / 1024.0}};
        if (n == 1'000'000)
            s["targets_met"] = naive_ms / best["empty"] >= 2.0 && best["empty"] / bare_ms <= 3.0 &&
                               best_kib < 1536L * 1024L;
        std::printf("%s\n", s.dump().c_str());
        std::fflush(stdout);
        fs::remove(qif);
    }
    fs::remove_all(dir);
    return 0;
}
