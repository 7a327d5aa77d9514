// Commands about which data file is current: its path and a start-up failure.
#pragma once

#include <string>

#include "commands/args.hpp"

namespace brackwin::commands {

Answer db_path(AppHandle& app, const Args& args);
Answer open_failure(AppHandle& app, const Args& args);
// The recent files start-up passed over: [[path, message], ...].
Answer passed_over(AppHandle& app, const Args& args);
// The notes of the data file for the page: a file let go while current, then those of opens and of the
// last close, each said once.
Answer file_notes(AppHandle& app, const Args& args);
// The user has read a note left for this start: it is not told again.
Answer dismiss_file_note(AppHandle& app, const Args& args);
// The answer of `open_failure` and the payload of the "open-failed" event: [path, message].
std::string failure_json(const state::OpenFailureState::Failure& failure);

}  // namespace brackwin::commands
