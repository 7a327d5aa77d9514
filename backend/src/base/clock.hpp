// The one clock the back end times its own work with, and the one reading of it
// that summaries and progress report.
#pragma once

#include <chrono>

namespace brackwin {

using Clock = std::chrono::steady_clock;

// Milliseconds since `start`, with sub-millisecond digits; never negative.
double ms_since(Clock::time_point start);

}  // namespace brackwin
