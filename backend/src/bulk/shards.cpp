#include "bulk/shards.hpp"

#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <thread>

#include "db/shipped_schema.hpp"
#include "db/statement.hpp"
#include "base/workers.hpp"

namespace brackwin::bulk {

namespace fs = std::filesystem;

namespace {

constexpr size_t kDirectRange = 50'000;
// A shard is opened by the absolute path mkstemp made, never through a URI;
// its connection runs only the program's own statements and definitions.
constexpr int kShardFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

Status open_shard(ImportShard& shard) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(shard.path.c_str(), &raw, kShardFlags, nullptr);
    shard.writer.reset(raw);
    if (rc != SQLITE_OK) return error(raw ? sqlite3_errmsg(raw) : "out of memory");
    return {};
}

void remove_shard_files(const std::vector<ImportShard>& shards) {
    std::error_code ignored;
    for (const auto& s : shards) fs::remove(s.path, ignored);
}

// A new empty file that only this process's user may open, in the system's
// temporary directory: made here, so no name laid there beforehand is followed.
Result<std::string> make_shard_file() {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    std::string pattern = ec ? std::string() : fs::absolute(base, ec).string() + "/brackwin-shard-XXXXXX";
    if (ec) return error("No temporary directory for the import's shards: " + ec.message());
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return error("No temporary file for the import's shards: " + std::string(std::strerror(errno)));
    ::close(fd);
    return pattern;
}

// How much larger each shard's share is than the one before it. A shard is
// merged several times faster than it is written, so the first shards can be
// small and the merge need not wait for the last.
constexpr double kShareGrowth = 1.25;

// The shards whose writing has ended, and how; the merge waits on them in order.
class ShardsDone {
public:
    explicit ShardsDone(size_t count) : results_(count), finished_(count, 0) {}
    void finish(size_t i, Status st) {
        {
            std::lock_guard lock(mutex_);
            results_[i] = std::move(st);
            finished_[i] = 1;
        }
        changed_.notify_all();
    }
    Status wait(size_t i) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_[i] != 0; });
        return std::move(results_[i]);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Status> results_;
    std::vector<char> finished_;
};

// What one shard worker writes: included rows [begin, end) and counterpart
// sides [counterpart_begin, counterpart_end). Every counterpart id lies above
// every row's, so shards that each take the next stretch of rows, then of
// counterparts, still merge in ascending id order.
struct ShardWork {
    size_t begin = 0, end = 0;
    size_t counterpart_begin = 0, counterpart_end = 0;
};

Status shard_worker(sqlite3* shard, const InsertInputs& in, const InsertContext& ctx,
                    const std::vector<CounterpartRow>& counterparts, const ShardWork& work) {
    TRY(db::exec(shard,
                 "PRAGMA foreign_keys = OFF; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; "
                 "PRAGMA ignore_check_constraints = ON; PRAGMA cache_size = -2048; BEGIN"));
    TRY(insert_resolved_rows(ctx, shard, work.begin, work.end));
    const auto first = static_cast<int64_t>(work.counterpart_begin);
    TRY(insert_counterpart_rows(
        shard,
        std::span(counterparts).subspan(work.counterpart_begin, work.counterpart_end - work.counterpart_begin),
        ctx.txn_template, in.counterpart_txn_base + first, ctx.counterpart_split_base + first));
    for (const auto& [index, sql] : in.shard_indexes)
        TRY(db::run_one(shard, sql));
    return db::exec(shard, "COMMIT");
}

// Each shard's share of the rows followed by the counterparts, in that
// order. The shares grow by kShareGrowth from one shard to the next: the first
// shard is written soonest and merged while the others are still written, and
// each later one is ready about when the merge reaches it.
std::vector<ShardWork> shard_work(size_t shards, size_t n, size_t counterparts) {
    const size_t total = n + counterparts;
    std::vector<double> ends(shards);
    double sum = 0;
    for (size_t i = 0; i < shards; ++i) ends[i] = sum += std::pow(kShareGrowth, static_cast<double>(i));
    std::vector<ShardWork> out(shards);
    size_t from = 0;
    for (size_t i = 0; i < shards; ++i) {
        const size_t to = i + 1 == shards ? total
                                          : std::min(total, static_cast<size_t>(static_cast<double>(total) * ends[i] / sum));
        out[i].begin = std::min(from, n);
        out[i].end = std::min(to, n);
        out[i].counterpart_begin = std::max(from, n) - n;
        out[i].counterpart_end = std::max(to, n) - n;
        from = std::max(from, to);
    }
    return out;
}

}  // namespace

std::optional<size_t> parse_shard_env(const char* value) {
    if (!value) return std::nullopt;
    std::string_view v(value);
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    uint64_t out = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t d = static_cast<uint64_t>(c - '0');
        if (out > (UINT64_MAX - d) / 10) return std::nullopt;
        out = out * 10 + d;
    }
    return static_cast<size_t>(out);
}

size_t import_shard_count(std::optional<size_t> override_count) {
    if (override_count) return *override_count;
    if (auto env = parse_shard_env(std::getenv("VARNEL_IMPORT_SHARDS"))) return *env;
    return worker_count(available_parallelism());
}

void detach_shards(sqlite3* db, const std::vector<ImportShard>& shards) {
    for (const auto& shard : shards) (void)db::exec(db, "DETACH " + shard.alias);
    remove_shard_files(shards);
}

Result<std::vector<ImportShard>> prepare_import_shards(sqlite3* db, std::optional<size_t> shard_count) {
    const size_t count = import_shard_count(shard_count);
    std::vector<ImportShard> shards;
    if (count < 2) return shards;
    TRY_SET(txn_ddl, db::own_definition(db, "transactions"));
    TRY_SET(split_ddl, db::own_definition(db, "splits"));
    for (size_t i = 0; i < count; ++i) {
        auto path = make_shard_file();
        if (!path) {
            detach_shards(db, shards);
            return std::move(path).take_error();
        }
        ImportShard shard{std::move(*path), "shard" + std::to_string(i), nullptr};
        Status st = open_shard(shard);
        if (st) {
            auto attach = db::prepare(db, "ATTACH ?1 AS " + shard.alias);
            if (!attach) st = std::move(attach).take_error();
            else {
                db::bind_text(attach->get(), 1, shard.path);
                st = db::run(attach->get());
            }
        }
        // Both connections to the file are open (or it failed): the file lives
        // as long as they do and needs its name no longer.
        std::error_code ignored;
        fs::remove(shard.path, ignored);
        const bool attached = static_cast<bool>(st);
        if (st) st = db::exec(shard.writer.get(), "PRAGMA journal_mode = OFF");
        if (st) st = db::run_one(shard.writer.get(), txn_ddl);
        if (st) st = db::run_one(shard.writer.get(), split_ddl);
        // The data file's connection reads the shard's tables now, while no
        // worker writes: its later statements then name only the shard they
        // merge and never wait on one still being written.
        if (st) st = db::exec(db, "SELECT COUNT(*) FROM " + shard.alias + ".sqlite_master");
        if (attached) shards.push_back(std::move(shard));
        if (!st) {
            detach_shards(db, shards);
            return std::move(st).take_error();
        }
    }
    return shards;
}

InsertOutcome insert_shards_parallel(sqlite3* db, const InsertInputs& in, const fast_import::ProgressSink& progress,
                                     Clock::time_point& phase_clock, ImportCommitSummary& summary) {
    const size_t n = in.included->size();
    InsertOutcome out;
    InsertContext ctx;
    ctx.txn_template = in.txn_template;
    ctx.staged = in.staged;
    ctx.included = in.included;
    ctx.resolved = &in.resolution->rows;
    ctx.account_ids = &in.resolution->account_ids;
    ctx.txn_base = in.txn_base;

    auto report = [&](double f) {
        if (progress) progress("commit", f);
    };

    // The aggregate runs beside everything below and is joined on every path.
    std::thread aggregate([&] {
        out.aggregate = aggregate_worker(*in.included, *in.staged, in.resolution->account_ids, in.resolution->rows);
    });
    auto body = [&]() -> Status {
        TRY_SET(counterparts, number_import_rows(ctx, in.split_base, in.workers));
        TRY(new_ids_fit("transaction", in.txn_base, n + counterparts.size()));
        auto& shards = *in.shards;
        if (shards.empty()) {
            for (size_t start = 0; start < n; start += kDirectRange) {
                TRY(insert_resolved_rows(ctx, db, start, std::min(start + kDirectRange, n)));
                report(0.1 + 0.5 * static_cast<double>(start) / static_cast<double>(std::max<size_t>(n, 1)));
            }
            TRY(insert_tag_links(db, in.resolution->rows, in.txn_base));
        } else {
            const auto work = shard_work(shards.size(), n, counterparts.size());
            // Shard k is merged as soon as it and every shard before it are
            // written, while later shards are still being written.
            ShardsDone done(shards.size());
            std::thread writers([&] {
                run_scoped_threads(shards.size(), [&](size_t i) {
                    Status st = shard_worker(shards[i].writer.get(), in, ctx, counterparts, work[i]);
                    shards[i].writer.reset();
                    // What the worker freed sits in its thread's malloc arena,
                    // which keeps it resident while the merge goes on; hand it back.
                    ::malloc_trim(0);
                    done.finish(i, std::move(st));
                });
            });
            // The tag links go in while the first shard is being written,
            // when the data file's connection would only wait.
            Status merged = insert_tag_links(db, in.resolution->rows, in.txn_base);
            for (size_t k = 0; k < shards.size() && merged; ++k) {
                merged = done.wait(k);
                if (k == 0) record_phase_time(phase_clock, summary, "insert_shards_parallel");
                if (!merged) break;
                const auto& alias = shards[k].alias;
                merged = db::exec(db, "INSERT INTO main.transactions SELECT * FROM " + alias +
                                          ".transactions; INSERT INTO main.splits SELECT * FROM " + alias + ".splits;");
                report(0.1 + 0.5 * static_cast<double>(k + 1) / static_cast<double>(shards.size()));
            }
            if (writers.joinable()) writers.join();
            TRY(merged);
        }
        record_phase_time(phase_clock, summary, "insert_rows");
        if (shards.empty())
            TRY(insert_counterpart_rows(db, counterparts, ctx.txn_template, in.counterpart_txn_base,
                                        ctx.counterpart_split_base));
        summary.transactions = n;
        summary.counterparts = counterparts.size();
        return {};
    };
    try {
        out.status = body();
    } catch (...) {
        aggregate.join();
        throw;
    }
    aggregate.join();
    return out;
}

}  // namespace brackwin::bulk
