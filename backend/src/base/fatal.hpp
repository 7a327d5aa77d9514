// Broken invariants end the process: a poisoned lock or a state that no input can
// produce. The message goes to standard error first so the cause is never lost.
#pragma once

#include <string_view>

namespace brackwin {

[[noreturn]] void fatal(std::string_view message);

}  // namespace brackwin
