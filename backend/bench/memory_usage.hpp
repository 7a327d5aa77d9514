// Memory readings of the benchmarks, from the process's own status files.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace brackwin::bench {

// A field of /proc/self/status in KiB ("VmRSS:" now, "VmHWM:" the peak since the last reset).
inline size_t status_kib(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    size_t kib = 0;
    size_t len = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, len) == 0) kib = std::strtoull(line + len, nullptr, 10);
    std::fclose(f);
    return kib;
}

// Starts a new peak: the kernel resets VmHWM to the current resident size.
inline void reset_peak_rss() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

}  // namespace brackwin::bench
