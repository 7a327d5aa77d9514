// Joins the per-chunk result vectors of a parallel phase into one vector in
// chunk order. The output is allocated once at its final size and each chunk
// is moved into its own range by its own thread, so large row lists are not
// copied twice nor walked by one thread alone.
#pragma once

#include <algorithm>
#include <iterator>
#include <vector>

#include "fast_import/workers.hpp"

namespace brackwin::fast_import {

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
    output.reserve(total);
    // Fresh memory of hundreds of megabytes costs more in page faults than in
    // copying; fault it in on the copy threads, each in its own range, before
    // the single-threaded construction walks it.
    auto* bytes = reinterpret_cast<unsigned char*>(output.data());
    run_scoped_threads(chunks.size(), [&](size_t i) {
        constexpr size_t kPage = 4096;
        size_t begin = offsets[i] * sizeof(T), end = (offsets[i] + chunks[i].size()) * sizeof(T);
        for (size_t b = begin; b < end; b += kPage) bytes[b] = 0;
    });
    output.resize(total);
    run_scoped_threads(chunks.size(), [&](size_t i) { gather_chunk_copy(chunks[i], output, offsets[i]); });
    return output;
}

}  // namespace brackwin::fast_import
