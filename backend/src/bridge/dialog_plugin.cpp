// The dialog plugin "dialog": the message command behind the page's
// window.alert and window.confirm, and open and save file dialogs. Each command
// waits for the user, so each runs as a task and never holds the window's thread.
#include "base/text.hpp"
#include "bridge/plugin.hpp"
#include "commands/args.hpp"

namespace brackwin::bridge {

using commands::Answer;
using commands::AppHandle;
using json::Ref;

namespace {

// Filters are optional: a missing key and null both mean none.
Result<std::vector<commands::FileFilter>> take_filters(const commands::Args& args) {
    std::vector<commands::FileFilter> filters;
    Ref list = args.find("filters");
    if (!list.valid() || list.is_null()) return filters;
    if (!list.is_array()) return args.invalid("filters", commands::invalid_type(list, "a sequence"));
    constexpr std::string_view kShape = "each filter is an object of a text `name` and a list of texts `extensions`";
    for (Ref item : list) {
        Ref name = item.is_object() ? item.find("name") : Ref();
        Ref extensions = item.is_object() ? item.find("extensions") : Ref();
        if (!name.valid() || !name.is_string() || !extensions.valid() || !extensions.is_array())
            return args.invalid("filters", kShape);
        commands::FileFilter filter{name.string(), {}};
        for (Ref extension : extensions) {
            if (!extension.is_string()) return args.invalid("filters", kShape);
            filter.extensions.push_back(extension.string());
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

Answer path_answer(const Result<std::optional<std::string>>& chosen) {
    if (!chosen) return Answer::failure(chosen.error());
    if (!chosen.value()) return Answer::null();
    return Answer::json(text::json_string(text::display_form(*chosen.value())));
}

Answer message(AppHandle& app, const commands::Args& args) {
    TAKE(text_, args.text("message"));
    TAKE(title, args.optional_text("title"));
    TAKE(buttons, args.optional_text("buttons"));
    commands::MessageDialog dialog{text_, title, buttons && *buttons == "OkCancel"};
    auto ok = app.runtime.show_message(dialog);
    if (!ok) return Answer::failure(ok.error());
    return Answer::json(*ok ? "\"Ok\"" : "\"Cancel\"");
}

Answer file_dialog(AppHandle& app, const commands::Args& args, bool save) {
    TAKE(title, args.optional_text("title"));
    TAKE(filters, take_filters(args));
    TAKE(default_path, args.optional_text("defaultPath"));
    bool directory = false;
    if (Ref flag = args.find("directory"); !save && flag.valid() && !flag.is_null()) {
        TAKE(folder, args.boolean("directory"));
        directory = folder;
    }
    commands::FileDialog dialog;
    dialog.kind = save ? commands::FileDialog::Kind::SaveFile
                       : directory ? commands::FileDialog::Kind::PickFolder : commands::FileDialog::Kind::OpenFile;
    dialog.title = title.value_or("");
    dialog.filters = std::move(filters);
    dialog.proposed_name = default_path;
    return path_answer(app.runtime.choose_path(dialog));
}

Answer open(AppHandle& app, const commands::Args& args) { return file_dialog(app, args, false); }
Answer save(AppHandle& app, const commands::Args& args) { return file_dialog(app, args, true); }

// The file dialogs stay open to a window whose data file was replaced: they are its way to another file.
constexpr PluginCommand kDialogCommands[] = {
    {"message", commands::Runs::Task, message, commands::Needs::Nothing, commands::Reaches::Nothing},
    {"open", commands::Runs::Task, open, commands::Needs::Nothing, commands::Reaches::Nothing},
    {"save", commands::Runs::Task, save, commands::Needs::Nothing, commands::Reaches::Nothing},
};

}  // namespace

Plugin dialog_plugin() { return Plugin{"dialog", kDialogCommands}; }

}  // namespace brackwin::bridge
