#include "commands/data_file_commands.hpp"

#include <utility>

#include "base/text.hpp"
#include "commands/args.hpp"
#include "files/log_rows_back.hpp"
#include "files/next_start_notes.hpp"
#include "files/recent_list.hpp"
#include "files/shown_path.hpp"

namespace brackwin::commands {

std::string failure_json(const state::OpenFailureState::Failure& failure) {
    return "[" + text::json_string(failure.first) + "," + text::json_string(failure.second) + "]";
}

Answer db_path(AppHandle& app, const Args& a) {
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    std::string shown = text::display_form(*db->path.lock());
    return Answer::json(text::json_string(shown));
}

Answer open_failure(AppHandle& app, const Args& a) {
    TAKE(fail, state(app.states.fail.get(), "fail", a.command()));
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    const auto failure = fail->failure();
    if (!failure) return Answer::null();
    // Reported only while the failed file is still the current one.
    std::string current = text::display_form(*db->path.lock());
    if (current != failure->first) return Answer::null();
    return Answer::json(failure_json(*failure));
}

Answer passed_over(AppHandle& app, const Args& a) {
    TAKE(fail, state(app.states.fail.get(), "fail", a.command()));
    std::string list = "[";
    for (const auto& item : fail->passed_over) list += (list.size() > 1 ? "," : "") + failure_json(item);
    return Answer::json(list + "]");
}

Answer file_notes(AppHandle& app, const Args& a) {
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    auto note = [](const state::FileNote& n, bool let_go) {
        return "{\"message\":" + text::json_string(n.message) + ",\"path\":" + text::json_string(text::display_form(n.path)) +
               ",\"kept\":" + text::json_string(text::display_form(n.kept)) +
               ",\"aside\":" + text::json_string(text::display_form(n.aside)) + ",\"letGo\":" + (let_go ? "true" : "false") +
               ",\"waiting\":" + (n.waiting ? "true" : "false") + "}";
    };
    std::string list = "[";
    // The file let go stays said for as long as it is current; the others are said once.
    if (auto message = *db->let_go.lock(); !message.empty())
        list += note({message, *db->path.lock(), *db->let_go_kept.lock(), *db->let_go_aside.lock()}, true);
    for (const auto& n : std::exchange(*db->notes.lock(), {})) list += (list.size() > 1 ? "," : "") + note(n, false);
    return Answer::json(list + "]");
}

Answer dismiss_file_note(AppHandle& app, const Args& a) {
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(message, a.text("message"));
    const std::string data_path = *db->path.lock();
    // Dismissed once its rows are back in a file of their own: the copy kept for them goes.
    for (const auto& done : files::dismiss_next_start_note(db->next_start_notes, std::string(message)))
        if (!done.made.empty() && files::path_exists(files::path_from_shown(done.made, data_path)))
            files::let_go_kept_file(files::moved_with_data_file(files::path_from_shown(done.aside, data_path), data_path));
    return Answer::null();
}

}  // namespace brackwin::commands
