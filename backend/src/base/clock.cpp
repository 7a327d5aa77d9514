#include "base/clock.hpp"

namespace brackwin {

double ms_since(Clock::time_point start) {
    auto now = Clock::now();
    if (now < start) return 0.0;
    // Whole seconds and the rest apart, so long runs keep their nanoseconds.
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
    return static_cast<double>(ns / 1'000'000'000) * 1000.0 + static_cast<double>(ns % 1'000'000'000) / 1e6;
}

}  // namespace brackwin
