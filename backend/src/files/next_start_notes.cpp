#include "files/next_start_notes.hpp"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "base/text.hpp"

namespace brackwin::files {

namespace {

std::vector<state::FileNote> read_notes(const std::string& notes_file) {
    std::vector<state::FileNote> notes;
    if (notes_file.empty()) return notes;
    std::ifstream in(notes_file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        const auto item = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
        if (!item.is_object()) continue;
        auto text = [&](const char* key) {
            const auto found = item.find(key);
            return found != item.end() && found->is_string() ? found->get<std::string>() : std::string();
        };
        if (!text("message").empty())
            notes.push_back({text("message"), text("path"), text("kept"), text("aside"), /*waiting=*/true, text("made")});
    }
    return notes;
}

std::string line_of(const state::FileNote& note) {
    const nlohmann::json line = {{"message", text::display_form(note.message)},
                                 {"path", text::display_form(note.path)},
                                 {"kept", text::display_form(note.kept)},
                                 {"aside", text::display_form(note.aside)},
                                 {"made", text::display_form(note.made)}};
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Rewritten whole beside itself and renamed over: a crash leaves the old notes or the new. `change` answers
// whether the note goes; it may change one that stays. Answers the notes that went.
std::vector<state::FileNote> rewrite(const std::string& notes_file, const std::function<bool(state::FileNote&)>& change) {
    std::vector<state::FileNote> dropped;
    if (notes_file.empty()) return dropped;
    const auto notes = read_notes(notes_file);
    std::string kept, before;
    for (auto note : notes) {
        before += line_of(note);
        if (change(note)) dropped.push_back(std::move(note));
        else kept += line_of(note);
    }
    if (kept == before) return dropped;
    if (kept.empty()) {
        (void)::unlink(notes_file.c_str());
        return dropped;
    }
    const std::string part = notes_file + ".part";
    {
        std::ofstream out(part, std::ios::trunc | std::ios::binary);
        out << kept;
        if (!out.flush()) {
            (void)::unlink(part.c_str());
            return {};
        }
    }
    if (std::rename(part.c_str(), notes_file.c_str()) != 0) {
        (void)::unlink(part.c_str());
        return {};
    }
    return dropped;
}

}  // namespace

bool leave_next_start_note(const std::string& notes_file, const state::FileNote& note) {
    if (notes_file.empty()) return false;
    const std::string message = text::display_form(note.message);
    for (const auto& waiting : read_notes(notes_file))
        if (waiting.message == message) return true;
    // One short line appended: a crash mid-write leaves at most that line unreadable.
    std::ofstream out(notes_file, std::ios::app | std::ios::binary);
    out << line_of(note);
    return static_cast<bool>(out.flush());
}

std::vector<state::FileNote> read_next_start_notes(const std::string& notes_file) { return read_notes(notes_file); }

std::vector<state::FileNote> dismiss_next_start_note(const std::string& notes_file, const std::string& message) {
    return rewrite(notes_file, [&](const state::FileNote& note) { return note.message == message; });
}

std::vector<state::FileNote> forget_next_start_notes_of(const std::string& notes_file, const std::string& path) {
    return rewrite(notes_file, [&](const state::FileNote& note) {
        // A set-aside log stays named until its rows are back: the file made of them is opened.
        if (!note.aside.empty()) return note.made == path;
        return note.path == path || note.kept == path;
    });
}

void note_rows_made(const std::string& notes_file, const std::string& aside, const std::string& made) {
    (void)rewrite(notes_file, [&](state::FileNote& note) {
        if (note.aside == aside) note.made = text::display_form(made);
        return false;
    });
}

std::string rows_made_of(const std::string& notes_file, const std::string& aside) {
    for (const auto& note : read_notes(notes_file))
        if (note.aside == aside && !note.made.empty()) return note.made;
    return {};
}

}  // namespace brackwin::files
