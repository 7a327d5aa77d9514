// Notes left as the program ends for the next start to tell: a data file let go as the window closed,
// and where its books were kept, said then only on standard error. One JSON object a line in the data
// folder, read and removed by the next start; a line that does not read is passed over.
#pragma once

#include <string>
#include <vector>

#include "state/states.hpp"

namespace brackwin::files {

void leave_next_start_note(const std::string& notes_file, const state::FileNote& note);

std::vector<state::FileNote> take_next_start_notes(const std::string& notes_file);

}  // namespace brackwin::files
