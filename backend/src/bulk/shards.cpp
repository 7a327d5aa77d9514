#include "bulk/shards.hpp"

#include <malloc.h>
#include <unistd.h>

#include <cerrno>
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

// Even shares of the rows followed by the counterparts, in that order.
std::vector<ShardWork> shard_work(size_t shards, size_t n, size_t counterparts) {
    const size_t total = n + counterparts;
    const size_t chunk = (total + shards - 1) / shards;
    std::vector<ShardWork> out(shards);
    for (size_t i = 0; i < shards; ++i) {
        const size_t from = std::min(i * chunk, total), to = std::min((i + 1) * chunk, total);
        out[i].begin = std::min(from, n);
        out[i].end = std::min(to, n);
        out[i].counterpart_begin = std::max(from, n) - n;
        out[i].counterpart_end = std::max(to, n) - n;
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
        auto counterparts = number_import_rows(ctx, in.split_base, in.workers);
        auto& shards = *in.shards;
        if (shards.empty()) {
            for (size_t start = 0; start < n; start += kDirectRange) {
                TRY(insert_resolved_rows(ctx, db, start, std::min(start + kDirectRange, n)));
                report(0.1 + 0.5 * static_cast<double>(start) / static_cast<double>(std::max<size_t>(n, 1)));
            }
        } else {
            const auto work = shard_work(shards.size(), n, counterparts.size());
            std::vector<Status> results(shards.size());
            run_scoped_threads(shards.size(), [&](size_t i) {
                results[i] = shard_worker(shards[i].writer.get(), in, ctx, counterparts, work[i]);
            });
            for (auto& shard : shards) shard.writer.reset();
            for (auto& r : results)
                if (!r) return std::move(r);
            // What the workers freed sits in their threads' malloc arenas, which
            // keep it resident; hand it back before the merge.
            ::malloc_trim(0);
            record_phase_time(phase_clock, summary, "insert_shards_parallel");
            for (size_t k = 0; k < shards.size(); ++k) {
                const auto& alias = shards[k].alias;
                TRY(db::exec(db, "INSERT INTO main.transactions SELECT * FROM " + alias +
                                     ".transactions; INSERT INTO main.splits SELECT * FROM " + alias + ".splits;"));
                report(0.1 + 0.5 * static_cast<double>(k + 1) / static_cast<double>(shards.size()));
            }
        }
        TRY(insert_tag_links(db, in.resolution->rows, in.txn_base));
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
