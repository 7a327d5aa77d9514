#include "commands/router.hpp"

#include <exception>
#include <memory>

#include "commands/bench_commands.hpp"
#include "commands/data_file_commands.hpp"
#include "commands/dialog_commands.hpp"
#include "commands/file_commands.hpp"
#include "commands/import_commands.hpp"
#include "commands/online_commands.hpp"
#include "commands/quicken_commands.hpp"
#include "commands/sql_commands.hpp"
#include "files/replaced_file.hpp"
#include "sql_guard/guard.hpp"

namespace brackwin::commands {

namespace {

// Every command name is 6 to 19 bytes long.
constexpr size_t kShortestName = 6;
constexpr size_t kLongestName = 19;

constexpr CommandSpec kCommands[] = {
    {"db_query", Runs::Inline, db_query, Needs::PassToWrite},
    {"db_query_all", Runs::Inline, db_query_all, Needs::PassToWrite},
    {"db_run", Runs::Inline, db_run, Needs::PassToWrite},
    {"db_exec", Runs::Inline, db_exec, Needs::PassToWrite},
    {"db_migrate", Runs::Inline, db_migrate, Needs::Pass},
    {"db_batch", Runs::Inline, db_batch, Needs::PassToWrite},
    {"meta_set", Runs::Inline, meta_set, Needs::Pass},
    {"meta_del", Runs::Inline, meta_del, Needs::Pass},
    {"db_path", Runs::Inline, db_path, Needs::Nothing, Reaches::Nothing},
    {"open_failure", Runs::Inline, open_failure, Needs::Nothing, Reaches::Nothing},
    {"passed_over", Runs::Inline, passed_over, Needs::Nothing, Reaches::Nothing},
    {"file_notes", Runs::Inline, file_notes, Needs::Nothing, Reaches::Nothing},
    {"dismiss_file_note", Runs::Inline, dismiss_file_note, Needs::Nothing, Reaches::Nothing},
    {"db_switch", Runs::Inline, db_switch, Needs::Settled, Reaches::Nothing},
    {"rows_back_from_log", Runs::Task, rows_back_from_log, Needs::Nothing, Reaches::Nothing},
    {"recent_files", Runs::Inline, recent_files, Needs::Nothing, Reaches::Nothing},
    {"ensure_daily_backup", Runs::Inline, ensure_daily_backup, Needs::Pass},
    {"pre_import_backup", Runs::Inline, pre_import_backup, Needs::Pass},
    {"list_backups", Runs::Inline, list_backups, Needs::Nothing, Reaches::Nothing},
    {"restore_backup", Runs::Inline, restore_backup, Needs::Settled, Reaches::Nothing},
    {"write_text_file", Runs::Inline, write_text_file, Needs::Nothing, Reaches::Nothing},
    {"pick_path", Runs::Task, pick_path, Needs::Nothing, Reaches::Nothing},
    {"bench_input", Runs::Inline, bench_input, Needs::Nothing, Reaches::Nothing},
    {"bench_mode", Runs::Inline, bench_mode, Needs::Nothing, Reaches::Nothing},
    {"soak_count", Runs::Inline, soak_count, Needs::Nothing, Reaches::Nothing},
    {"bench_report", Runs::Inline, bench_report, Needs::Nothing, Reaches::Nothing},
    {"perf_log", Runs::Inline, perf_log, Needs::Nothing, Reaches::Nothing},
    {"import_rows", Runs::Inline, import_rows, Needs::Pass},
    {"import_stage_file", Runs::Task, import_stage_file, Needs::Pass},
    {"import_preview_page", Runs::Inline, import_preview_page, Needs::Pass, Reaches::Nothing},
    {"import_set_include", Runs::Inline, import_set_include, Needs::Pass, Reaches::Nothing},
    {"import_commit", Runs::Task, import_commit, Needs::Pass},
    {"import_discard", Runs::Inline, import_discard, Needs::Pass, Reaches::Nothing},
    {"import_qif_file", Runs::Task, import_qif_file, Needs::Pass},
    {"undo_import", Runs::Task, undo_import, Needs::Pass},
    {"https_request", Runs::Inline, https_request, Needs::Nothing, Reaches::Nothing},
    {"secret_get", Runs::Inline, secret_get, Needs::Nothing, Reaches::Nothing},
    {"secret_set", Runs::Inline, secret_set, Needs::Nothing, Reaches::Nothing},
    {"secret_clear", Runs::Inline, secret_clear, Needs::Nothing, Reaches::Nothing},
    {"qm_snapshot", Runs::Inline, qm_snapshot, Needs::Nothing, Reaches::Nothing},
    {"discard_temp", Runs::Inline, discard_temp, Needs::Nothing, Reaches::Nothing},
};

// Library exceptions (allocation, JSON access) stop here, so none crosses the bridge.
Answer run_guarded(const CommandSpec& spec, AppHandle& app, const Call& call) {
    try {
        if (spec.reaches != Reaches::DataFile || !app.states.db) return spec.handler(app, Args(call.name, call.args));
        state::DbState& db = *app.states.db;
        if (auto replaced = files::start_command(db)) return Answer::failure(std::move(*replaced));
        struct Ends {
            state::DbState& db;
            ~Ends() { files::end_command(db); }
        } ends{db};
        return spec.handler(app, Args(call.name, call.args));
    } catch (const std::exception& e) {
        return Answer::failure(e.what());
    } catch (...) {
        return Answer::failure("The command failed unexpectedly.");
    }
}

// An answer that cannot be written (too large to format, say) still ends the
// call with a short failure, and nothing escapes onto a worker thread.
void answer_call(const Call& call, Answer answer) {
    try {
        call.respond(std::move(answer));
    } catch (...) {
        try {
            call.respond(Answer::failure("The answer could not be sent."));
        } catch (...) {
        }
    }
}

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

const CommandSpec* find_command(std::string_view name) {
    if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
    for (const auto& spec : kCommands)
        if (spec.name == name) return &spec;
    return nullptr;
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

namespace {

void run_now(AppHandle app, const CommandSpec& spec, std::shared_ptr<Call> call) {
    if (spec.runs == Runs::Inline) return answer_call(*call, run_guarded(spec, app, *call));
    app.runtime.spawn([spec, app, call]() mutable { answer_call(*call, run_guarded(spec, app, *call)); });
}

// Runs or refuses a call once the check has settled.
void run_settled(AppHandle app, const CommandSpec& spec, std::shared_ptr<Call> call) {
    const state::OpenCheck& check = app.states.db->check;
    if (check.state() == state::CheckState::Failed && spec.needs != Needs::Settled)
        return answer_call(*call, Answer::failure(check.failure()));
    run_now(app, spec, std::move(call));
}

void run_checked(AppHandle app, const CommandSpec& spec, std::shared_ptr<Call> call) {
    const state::OpenCheck& check = app.states.db->check;
    const state::CheckState now = check.state();
    if (now == state::CheckState::Passed) return run_now(app, spec, std::move(call));
    if (spec.needs == Needs::PassToWrite) {
        // Reads go on beside the check; SQLite tells a write apart as it prepares it.
        Answer answer = run_guarded(spec, app, *call);
        if (answer.ok || answer.text != sql_guard::kHeldForCheck) return answer_call(*call, std::move(answer));
    } else if (now == state::CheckState::Failed) {
        return run_settled(app, spec, std::move(call));
    }
    app.runtime.after_check(check, [app, spec, call]() mutable { run_settled(app, spec, std::move(call)); });
}

}  // namespace

void dispatch(AppHandle app, const CommandSpec& spec, Call call) {
    auto shared = std::make_shared<Call>(std::move(call));
    if (spec.needs == Needs::Nothing || !app.states.db) return run_now(app, spec, std::move(shared));
    if (spec.runs == Runs::Task) return run_checked(app, spec, std::move(shared));
    app.runtime.run_in_turn([app, spec, shared]() mutable { run_checked(app, spec, std::move(shared)); });
}

bool app_invoke_handler(AppHandle& app, Call call) {
    const CommandSpec* spec = find_command(call.name);
    if (!spec) return false;
    dispatch(app, *spec, std::move(call));
    return true;
}

}  // namespace brackwin::commands
