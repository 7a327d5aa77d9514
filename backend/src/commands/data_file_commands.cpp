#include "commands/data_file_commands.hpp"

#include "base/text.hpp"
#include "commands/args.hpp"

namespace brackwin::commands {

Answer db_path(AppHandle& app, json::Ref) {
    TAKE(db, state(app.states.db.get(), "db", "db_path"));
    std::string shown = text::display_form(*db->path.lock());
    return Answer::json(text::json_string(shown));
}

Answer open_failure(AppHandle& app, json::Ref) {
    TAKE(fail, state(app.states.fail.get(), "fail", "open_failure"));
    TAKE(db, state(app.states.db.get(), "db", "open_failure"));
    if (!fail->failure) return Answer::null();
    // Reported only while the failed file is still the current one.
    std::string current = text::display_form(*db->path.lock());
    if (current != fail->failure->first) return Answer::null();
    return Answer::json("[" + text::json_string(fail->failure->first) + "," +
                        text::json_string(fail->failure->second) + "]");
}

}  // namespace brackwin::commands
