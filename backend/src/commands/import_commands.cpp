#include "commands/import_commands.hpp"

#include <chrono>

#include "base/clock.hpp"
#include "bulk/commit_import.hpp"
#include "bulk/import_undo.hpp"
#include "commands/args.hpp"
#include "commands/staged_import_ops.hpp"
#include "db/own_work.hpp"
#include "db/page_sql.hpp"
#include "db/statements.hpp"
#include "fast_import/qif_reader.hpp"
#include "fast_import/staging.hpp"
#include "files/replaced_file.hpp"
#include "base/workers.hpp"

namespace brackwin::commands {

using fast_import::StagedImport;

namespace {

// No order, or "auto", lets the file's dates tell their order.
std::optional<fast_import::DateOrder> date_order(const std::optional<std::string>& text) {
    if (!text || *text == "auto") return std::nullopt;
    return fast_import::date_order_from_text(*text);
}

// Staging reads the file's rows with the program's own statements, past nothing the page made.
Result<StagedImport> stage_as_own_work(db::Connection& conn, fast_import::ParsedQif parsed,
                                       const fast_import::ProgressSink& progress, double parse_ms, unsigned parallelism) {
    TRY_SET(own, db::OwnWork::enter(conn, "the import"));
    TRY_SET(staged, fast_import::stage_import(conn, std::move(parsed), progress, parse_ms, parallelism));
    TRY(own.leave());
    return staged;
}

}  // namespace

Answer import_stage_file(AppHandle& app, const Args& a) {
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(stage, state(app.states.stage.get(), "stage", a.command()));
    TAKE(path, a.text("path"));
    TAKE(order, a.optional_text("dateOrder"));
    auto progress = progress_sink(app.runtime);
    // The file is read and parsed before the connection is locked: nothing that
    // fails on a bad file can then happen while the lock is held.
    const auto start = Clock::now();
    files::ReadingAside aside(*db);
    progress("parse", 0.0);
    TAKE(text, read_qif_file(path));
    const unsigned parallelism = available_parallelism();
    TAKE(parsed, fast_import::read_qif(text, date_order(order), parallelism));
    fast_import::name_after_file(parsed, path);
    // The rows own their texts: the file's bytes are not needed while staging.
    std::string().swap(text);
    const double parse_ms = ms_since(start);
    if (auto refused = aside.back()) return Answer::failure(std::move(*refused));
    auto conn = db->conn.lock();
    TAKE(staged, stage_as_own_work(**conn, std::move(parsed), progress, parse_ms, parallelism));
    auto answer = fast_import::stage_summary_json(staged.summary).dump();
    auto fresh = std::make_unique<StagedImport>(std::move(staged));
    {
        auto slot = stage->slot.lock();
        *slot = std::move(fresh);
    }
    return Answer::json(std::move(answer));
}

Answer import_preview_page(AppHandle& app, const Args& a) {
    TAKE(stage, state(app.states.stage.get(), "stage", a.command()));
    TAKE(offset, a.u64("offset"));
    TAKE(limit, a.u64("limit"));
    TAKE(status, a.optional_text("status"));
    auto slot = stage->slot.lock();
    if (!*slot) return Answer::failure(kNothingStaged);
    return Answer::json(staged_preview_page(**slot, offset, limit, status).dump());
}

Answer import_set_include(AppHandle& app, const Args& a) {
    TAKE(stage, state(app.states.stage.get(), "stage", a.command()));
    TAKE(seqs, a.i64_list("seqs"));
    TAKE(status, a.optional_text("status"));
    TAKE(include, a.boolean("include"));
    auto slot = stage->slot.lock();
    if (!*slot) return Answer::failure(kNothingStaged);
    return Answer::json(std::to_string(set_staged_include(**slot, seqs, status, include)));
}

Answer import_commit(AppHandle& app, const Args& a) {
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(stage, state(app.states.stage.get(), "stage", a.command()));
    TAKE(today, a.text("today"));
    auto conn = db->conn.lock();
    std::unique_ptr<StagedImport> staged;
    {
        auto slot = stage->slot.lock();
        staged = std::move(*slot);
    }
    if (!staged) return Answer::failure(kNothingStaged);
    bulk::CommitOptions options;
    options.batch = new_import_batch_id();
    options.today = today;
    options.switch_journal = true;
    // A large commit copies the log into the file before it leaves WAL mode.
    files::before_log_copied_in(*conn);
    auto outcome = bulk::commit_import(**conn, *staged, options, progress_sink(app.runtime));
    if (!outcome.result) {
        // Rows already committed must not be offered for a second commit.
        if (!outcome.committed) {
            auto slot = stage->slot.lock();
            *slot = std::move(staged);
        }
        return Answer::failure(db::with_refusal_text(**conn, outcome.result.error()));
    }
    spawn_stage_drop(std::move(staged));
    return Answer::json(bulk::commit_summary_json(*outcome.result).dump());
}

Answer import_discard(AppHandle& app, const Args& a) {
    TAKE(stage, state(app.states.stage.get(), "stage", a.command()));
    auto slot = stage->slot.lock();
    slot->reset();
    return Answer::null();
}

Answer import_qif_file(AppHandle& app, const Args& a) {
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(path, a.text("path"));
    auto progress = progress_sink(app.runtime);
    // Read and parsed before the connection is locked, as in import_stage_file.
    const auto start = Clock::now();
    files::ReadingAside aside(*db);
    TAKE(text, read_qif_file(path));
    const unsigned parallelism = available_parallelism();
    TAKE(parsed, fast_import::read_qif(text, std::nullopt, parallelism));
    fast_import::name_after_file(parsed, path);
    if (parsed.unsupported > 0) return Answer::failure("This QIF has investment records; use the regular import.");
    std::string().swap(text);
    const double parse_ms = ms_since(start);
    if (auto refused = aside.back()) return Answer::failure(std::move(*refused));
    auto conn = db->conn.lock();
    TAKE(staged_value, stage_as_own_work(**conn, std::move(parsed), progress, parse_ms, parallelism));
    auto staged = std::make_unique<StagedImport>(std::move(staged_value));
    bulk::CommitOptions options;
    options.batch = new_import_batch_id();
    options.today = import_today();
    options.switch_journal = true;
    // A large commit copies the log into the file before it leaves WAL mode.
    files::before_log_copied_in(*conn);
    auto outcome = bulk::commit_import(**conn, *staged, options, progress);
    if (!outcome.result) return Answer::failure(db::with_refusal_text(**conn, outcome.result.error()));
    const auto& summary = staged->summary;
    nlohmann::ordered_json out;
    out["parse_ms"] = parse_ms;
    out["stage_ms"] = summary.stage_ms + summary.dedupe_ms;
    out["commit_ms"] = outcome.result->total_ms;
    out["transactions"] = outcome.result->transactions;
    out["duplicates"] = summary.duplicate;
    out["account"] = summary.accounts.empty() ? std::string() : summary.accounts.front().name;
    out["commit"] = bulk::commit_summary_json(*outcome.result);
    out["date_order"] = summary.date_order;
    out["warning_count"] = summary.warning_count;
    out["warnings"] = summary.warnings;
    spawn_stage_drop(std::move(staged));
    return Answer::json(out.dump());
}

// The undo journal hands over the import's stored script. A text the back end would have written
// itself runs as its own work: without the page's statement budget, with progress events, inside
// the page's open transaction so that the journal's own changes and the rows go together or not
// at all. Any other text is the page's, and runs as a page script under the page's rules.
Answer undo_import(AppHandle& app, const Args& a) {
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(script, a.text("sql"));
    auto own = bulk::read_import_undo(script);
    auto conn = db->conn.lock();
    if (!own) {
        if (auto ran = db::run_page_sql(**conn, db::PageSql::of_script(script, sql_guard::Mode::Normal)); !ran)
            return Answer::failure(ran.error());
        return Answer::null();
    }
    const bulk::ImportUndo& undo = *own;
    if (auto ran = bulk::run_import_undo(**conn, undo, progress_sink(app.runtime, "undo-progress")); !ran)
        return Answer::failure(db::with_refusal_text(**conn, ran.error()));
    return Answer::null();
}

}  // namespace brackwin::commands
