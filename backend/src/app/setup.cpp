#include "app/setup.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/data_dir.hpp"
#include "base/text.hpp"
#include "files/data_file.hpp"
#include "files/next_start_notes.hpp"
#include "files/own_places.hpp"
#include "files/real_path.hpp"
#include "files/replaced_file.hpp"
#include "files/stale_log.hpp"
#include "files/backup_restore.hpp"
#include "files/recent_list.hpp"

namespace brackwin::app {

namespace fs = std::filesystem;

SetupInput setup_input_from_environment() {
    SetupInput input;
    input.data_dir = resolve_data_dir();
    if (const char* v = std::getenv("VARNEL_DB")) input.varnel_db = std::string(v);
    input.check_at = files::CheckAt::Later;
    return input;
}

void record_open_failure(state::OpenFailureState& fail, const std::string& path, const std::string& message) {
    const std::string shown = text::display_form(path);
    std::fprintf(stderr, "open failed for %s: %s\n", shown.c_str(), message.c_str());
    std::fflush(stderr);
    fail.set({shown, message});
}

// Says on standard error, where start-up tells what went wrong, which recent file it passed over and why;
// the page asks for the same through `passed_over`, so the user hears it on screen too.
static void say_passed_over(std::vector<state::OpenFailureState::Failure>& said, const std::string& path,
                            const std::string& message) {
    const std::string shown = text::display_form(path);
    std::fprintf(stderr, "passed over the recent file %s: %s\n", shown.c_str(), message.c_str());
    std::fflush(stderr);
    said.emplace_back(shown, message);
}

Result<files::OpenedDataFile> open_scratch(const std::string& scratch_path) {
    std::error_code ec;
    // Its old journal files go too: a leftover WAL would be replayed into the new file.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(scratch_path + suffix, ec);
    return files::open_data_file(scratch_path);
}

Result<state::AppStates> setup_app(const SetupInput& input) {
    // 1-3. The data folder, after any legacy move.
    if (!input.data_dir) return error("could not determine the data folder (no home folder)");
    const fs::path folder = choose_data_dir(*input.data_dir);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return error(ec.message());

    // 4-5. The recent list, then the data file: VARNEL_DB, a recent file that exists, the default.
    const std::string recent_path = (folder / kRecentFile).string();
    files::remove_interrupted_restore(recent_path);
    // The data folder's own files are never taken for a data file, however they are named.
    files::OwnPlaces places;
    places.data_folder = folder.string();
    std::string chosen;
    std::vector<state::OpenFailureState::Failure> passed_over;
    if (input.varnel_db) {
        chosen = *input.varnel_db;
    } else {
        for (const auto& entry : files::load_recent_files(recent_path)) {
            if (!files::path_exists(entry)) continue;
            // A file no open would take (one kept in a backups folder, say) is passed over, but not unsaid.
            if (auto allowed = files::check_path(entry, files::PathUse::StartFile, places); !allowed) {
                say_passed_over(passed_over, entry, allowed.error());
                continue;
            }
            chosen = entry;
            break;
        }
        if (chosen.empty()) chosen = (folder / kDefaultDataFile).string();
    }

    // 6-8. Open it; on failure record why and work on an empty scratch file.
    state::AppStates states;
    states.fail = std::make_unique<state::OpenFailureState>((folder / kScratchFile).string());
    states.fail->passed_over = std::move(passed_over);
    Result<files::OpenedDataFile> opened = error("");
    if (auto allowed = files::check_path(chosen, files::PathUse::StartFile, places); !allowed)
        opened = std::move(allowed).take_error();
    else
        opened = files::open_data_file(chosen, input.check_at);
    const bool check_pending = opened && input.check_at == files::CheckAt::Later;
    const bool chosen_opened = static_cast<bool>(opened);
    if (opened) {
        // A file still to be checked is remembered once it has passed.
        if (!input.varnel_db && !check_pending) files::remember_recent_file(recent_path, chosen);
        states.remember_when_checked = !input.varnel_db && check_pending;
    } else {
        record_open_failure(*states.fail, chosen, opened.error());
        opened = open_scratch(states.fail->scratch_path);
        TRY(opened);
    }

    // 9. The shared states, in their registration order.
    states.db = std::make_unique<state::DbState>(recent_path, std::move(opened->conn), chosen, opened->lock_fd);
    if (check_pending) states.db->check.start();
    states.db->before_close = files::close_if_replaced;
    states.db->next_start_notes = (folder / files::kNextStartNotesName).string();
    {
        auto notes = states.db->notes.lock();
        // A log set aside by this open is told until the user has read it: a quit with it unread tells it again.
        const bool told =
            !opened->note.empty() &&
            files::leave_next_start_note(states.db->next_start_notes, {opened->note, chosen, "", opened->note_aside});
        // Logs an earlier build set aside beside the file without naming them are named as this open's are.
        std::vector<state::FileNote> not_left;
        if (chosen_opened)
            for (const auto& earlier : files::earlier_set_aside_logs(files::real_path(chosen)))
                if (!files::leave_next_start_note(states.db->next_start_notes, {earlier.message, chosen, "", earlier.aside}))
                    not_left.push_back({earlier.message, chosen, "", earlier.aside});
        // Read, not taken: a note goes only once the user has dismissed it or opened a file it names.
        *notes = files::read_next_start_notes(states.db->next_start_notes);
        if (!opened->note.empty() && !told) notes->push_back({opened->note, chosen, "", opened->note_aside});
        notes->insert(notes->end(), not_left.begin(), not_left.end());
    }
    states.stage = std::make_unique<state::StageState>();
    return states;
}

}  // namespace brackwin::app
