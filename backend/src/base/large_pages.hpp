// Memory of tens or hundreds of megabytes in 2 MiB pages where the system
// offers them: a fraction of the page faults of 4 KiB pages, which on a
// virtual machine are a large part of the time of filling fresh memory.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brackwin {

// Asks for 2 MiB pages over the whole pages of [data, data + bytes); without them nothing changes.
inline void advise_large_pages(const void* data, size_t bytes) {
    static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto base = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (base + page - 1) & ~(page - 1);
    const uintptr_t last = (base + bytes) & ~(page - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// Reserves room for `n` elements of a list (a vector or any list with `reserve` and `data`) and asks for
// large pages over it before anything is written there.
template <typename List>
void reserve_on_large_pages(List& list, size_t n) {
    list.reserve(n);
    advise_large_pages(list.data(), n * sizeof(*list.data()));
}

// `n` copies of `value` in memory asked for in large pages first.
template <typename T>
std::vector<T> filled_on_large_pages(size_t n, const T& value) {
    std::vector<T> v;
    reserve_on_large_pages(v, n);
    v.assign(n, value);
    return v;
}

}  // namespace brackwin
