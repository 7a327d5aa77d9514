// The JSON-lines protocol of the command host: one request per line on the input,
// {"cmd": name, "args": {...}}, and one line per answer on the output, {"ok": value}
// or {"err": text}, in the order of the requests, so a client matches them by order
// (a task's answer holds back the answers after it). Events arrive as
// {"event": name, "payload": value} whenever they happen.
#pragma once

#include <cstdio>
#include <iosfwd>

#include "state/states.hpp"

namespace brackwin::host {

// Serves requests until the input ends, then waits for every running task.
// Returns the exit status.
int serve_json_lines(state::AppStates& states, std::istream& in, std::FILE* out, unsigned task_workers);

}  // namespace brackwin::host
