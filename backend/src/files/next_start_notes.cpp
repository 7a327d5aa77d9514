#include "files/next_start_notes.hpp"

#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace brackwin::files {

void leave_next_start_note(const std::string& notes_file, const state::FileNote& note) {
    if (notes_file.empty()) return;
    const nlohmann::json line = {{"message", note.message}, {"path", note.path}, {"kept", note.kept}};
    // One short line appended: a crash mid-write leaves at most that line unreadable.
    std::ofstream(notes_file, std::ios::app | std::ios::binary) << line.dump() << "\n";
}

std::vector<state::FileNote> take_next_start_notes(const std::string& notes_file) {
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
        if (!text("message").empty()) notes.push_back({text("message"), text("path"), text("kept")});
    }
    (void)::unlink(notes_file.c_str());
    return notes;
}

}  // namespace brackwin::files
