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
            notes.push_back({text("message"), text("path"), text("kept"), text("aside"), /*waiting=*/true});
    }
    return notes;
}

std::string line_of(const state::FileNote& note) {
    const nlohmann::json line = {{"message", text::display_form(note.message)},
                                 {"path", text::display_form(note.path)},
                                 {"kept", text::display_form(note.kept)},
                                 {"aside", text::display_form(note.aside)}};
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Rewritten whole beside itself and renamed over: a crash leaves the old notes or the new.
void keep_only(const std::string& notes_file, const std::function<bool(const state::FileNote&)>& drop) {
    if (notes_file.empty()) return;
    const auto notes = read_notes(notes_file);
    std::string kept;
    bool dropped = false;
    for (const auto& note : notes) {
        if (drop(note)) dropped = true;
        else kept += line_of(note);
    }
    if (!dropped) return;
    if (kept.empty()) {
        (void)::unlink(notes_file.c_str());
        return;
    }
    const std::string part = notes_file + ".part";
    {
        std::ofstream out(part, std::ios::trunc | std::ios::binary);
        out << kept;
        if (!out.flush()) {
            (void)::unlink(part.c_str());
            return;
        }
    }
    if (std::rename(part.c_str(), notes_file.c_str()) != 0) (void)::unlink(part.c_str());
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

void dismiss_next_start_note(const std::string& notes_file, const std::string& message) {
    keep_only(notes_file, [&](const state::FileNote& note) { return note.message == message; });
}

void forget_next_start_notes_of(const std::string& notes_file, const std::string& path) {
    keep_only(notes_file, [&](const state::FileNote& note) { return note.path == path || note.kept == path; });
}

}  // namespace brackwin::files
