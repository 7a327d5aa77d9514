// Joins the per-chunk result vectors of a parallel phase into one vector in
// chunk order. The output is allocated once at its final size and each chunk
// is moved into its own range by its own thread, so large row lists are not
// copied twice nor walked by one thread alone.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "base/large_pages.hpp"
#include "base/workers.hpp"

namespace brackwin::fast_import {

// Asks the kernel to back the bytes [begin, begin + bytes) of an allocation
// with memory now, without touching them from here, so fresh memory of
// hundreds of megabytes is faulted in by several threads (each on its own
// range) instead of by the one that constructs the elements. Where the kernel
// cannot, nothing happens and the pages fault in on first use.
inline void populate_pages(const void* begin, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    if (bytes == 0) return;
    static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    uintptr_t first = reinterpret_cast<uintptr_t>(begin) & ~(page - 1);
    uintptr_t last = (reinterpret_cast<uintptr_t>(begin) + bytes + page - 1) & ~(page - 1);
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)bytes;
#endif
}

// Moves the chunk's elements to output[offset...] and releases its storage.
template <typename T>
void gather_chunk_copy(std::vector<T>& chunk, std::vector<T>& output, size_t offset) {
    std::move(chunk.begin(), chunk.end(), output.begin() + static_cast<std::ptrdiff_t>(offset));
    std::vector<T>().swap(chunk);
}

template <typename T>
std::vector<T> gather_chunks_parallel(std::vector<std::vector<T>> chunks) {
    if (chunks.empty()) return {};
    if (chunks.size() == 1) return std::move(chunks.front());
    size_t total = 0;
    std::vector<size_t> offsets(chunks.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
        offsets[i] = total;
        total += chunks[i].size();
    }
    std::vector<T> output;
    reserve_on_large_pages(output, total);
    // Fresh memory of hundreds of megabytes costs more in page faults than in
    // copying; fault it in on the copy threads before the single-threaded
    // construction walks it. Only addresses are handed to the kernel: the
    // storage beyond size() holds no objects yet and is not touched.
    const auto base = reinterpret_cast<uintptr_t>(output.data());
    run_scoped_threads(chunks.size(), [&](size_t i) {
        populate_pages(reinterpret_cast<const void*>(base + offsets[i] * sizeof(T)), chunks[i].size() * sizeof(T));
    });
    output.resize(total);
    run_scoped_threads(chunks.size(), [&](size_t i) { gather_chunk_copy(chunks[i], output, offsets[i]); });
    return output;
}

}  // namespace brackwin::fast_import
