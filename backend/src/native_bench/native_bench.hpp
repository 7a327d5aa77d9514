// The headless native benchmark: started instead of the window when
// VARNEL_NATIVE_BENCH is set, it prepares its own data file, runs one mode
// ("qif", "crash-import", "soak", or any other text for the default) and prints
// its report as one JSON line on standard output.
#pragma once

#include <string>

#include "base/result.hpp"

namespace brackwin::native_bench {

// Success, or the text the caller prints after "native bench failed: " before
// exiting with status 1. The bench's connection is closed on every path.
Status run_native_bench(const std::string& mode);

inline constexpr const char* kQifPathMissing = "VARNEL_BENCH_QIF path required";

}  // namespace brackwin::native_bench
