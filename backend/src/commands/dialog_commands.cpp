#include "commands/dialog_commands.hpp"

#include "base/text.hpp"
#include "commands/args.hpp"

namespace brackwin::commands {

Answer pick_path(AppHandle& app, const Args& args) {
    TAKE(mode, args.text("mode"));
    TAKE(title, args.text("title"));
    TAKE(exts, args.texts("exts"));
    TAKE(default_name, args.optional_text("defaultName"));

    FileDialog dialog;
    // Every mode other than "folder" and "save" (the page sends "open") picks one existing file.
    dialog.kind = mode == "folder" ? FileDialog::Kind::PickFolder
                  : mode == "save" ? FileDialog::Kind::SaveFile
                                   : FileDialog::Kind::OpenFile;
    dialog.title = title;
    // One filter named like the dialog, or none at all for an empty list.
    if (!exts.empty()) dialog.filters.push_back(FileFilter{title, exts});
    dialog.proposed_name = default_name;

    auto chosen = app.runtime.choose_path(dialog);
    if (!chosen) return Answer::failure(chosen.error());
    if (!chosen.value()) return Answer::null();
    return Answer::json(text::json_string(text::display_form(**chosen)));
}

}  // namespace brackwin::commands
