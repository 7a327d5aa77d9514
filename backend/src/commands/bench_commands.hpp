// The bench, soak and performance-log commands: what an outside harness asked
// for through the environment, the page bench's report (after which the program
// ends), and the "PERF " lines of the page's performance marks.
#pragma once

#include "commands/args.hpp"

namespace brackwin::commands {

Answer soak_count(AppHandle& app, const Args& args);
Answer bench_mode(AppHandle& app, const Args& args);
Answer bench_input(AppHandle& app, const Args& args);
Answer bench_report(AppHandle& app, const Args& args);
Answer perf_log(AppHandle& app, const Args& args);

}  // namespace brackwin::commands
