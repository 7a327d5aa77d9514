// Notes left for the next start to tell: a data file let go as the window closed, or let go while open and
// not acted on before the quit, and where its books were kept. One JSON object a line in the data folder,
// its paths in the form the messages show them. A note stays until the user has dismissed it or opened one
// of the files it names: a start that does not show it (one refused as already open) leaves it, and so
// does a window closed with it unread. A note of a set-aside log stays, however often its data file is opened,
// until its rows are back (the file made of them is opened) or it is dismissed. A line that does not read is
// passed over.
#pragma once

#include <string>
#include <vector>

#include "state/states.hpp"

namespace brackwin::files {

// A note already waiting is not left twice. Whether the note now waits in the file.
bool leave_next_start_note(const std::string& notes_file, const state::FileNote& note);

std::vector<state::FileNote> read_next_start_notes(const std::string& notes_file);

// Removes the notes with this message. Answers those removed.
std::vector<state::FileNote> dismiss_next_start_note(const std::string& notes_file, const std::string& message);

// As the file at `path` (display form) is opened: removes the notes of it that have done their work (a file let
// go, now opened again; a set-aside log whose rows are in the file opened, made of them). Answers those removed.
std::vector<state::FileNote> forget_next_start_notes_of(const std::string& notes_file, const std::string& path);

// The rows of the set-aside log `aside` (display form, as the note names it) were made into the file `made`.
void note_rows_made(const std::string& notes_file, const std::string& aside, const std::string& made);

// The file the rows of the set-aside log `aside` were made into (display form), or empty when none was.
std::string rows_made_of(const std::string& notes_file, const std::string& aside);

}  // namespace brackwin::files
