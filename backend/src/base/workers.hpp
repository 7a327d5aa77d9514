// Worker threads: how many the process may use, and scoped workers that are
// started together and joined in start order. Every parallel phase (reading,
// staging, the bulk commit) goes through here, so the count rule is one.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/fatal.hpp"

namespace brackwin {

// No phase starts more workers than this, whatever the machine has.
inline constexpr unsigned kMaxWorkers = 8;

// CPUs this process may run on (its affinity mask, which a container or
// `taskset` narrows), 1 when the system will not say.
unsigned available_parallelism();

// min(parallelism, 8), and at least 1.
inline unsigned worker_count(unsigned parallelism) {
    if (parallelism == 0) return 1;
    return parallelism < kMaxWorkers ? parallelism : kMaxWorkers;
}

// Runs body(0) ... body(count - 1) on one thread each and joins them in start
// order. A thread that cannot start or a body that throws is a broken
// invariant: the phase has no partial result to offer.
template <typename Body>
void run_scoped_threads(size_t count, Body&& body) {
    std::vector<std::exception_ptr> failures(count);
    std::vector<std::thread> threads;
    threads.reserve(count);
    try {
        for (size_t i = 0; i < count; ++i) {
            threads.emplace_back([&, i] {
                try {
                    body(i);
                } catch (...) {
                    failures[i] = std::current_exception();
                }
            });
        }
    } catch (const std::system_error& e) {
        for (auto& t : threads) t.join();
        fatal(std::string("cannot start an import worker thread: ") + e.what());
    }
    for (auto& t : threads) t.join();
    for (auto& f : failures) {
        if (!f) continue;
        try {
            std::rethrow_exception(f);
        } catch (const std::exception& e) {
            fatal(std::string("an import worker failed: ") + e.what());
        } catch (...) {
            fatal("an import worker failed");
        }
    }
}

// The same, for workers that each return an owned result; results come back
// in start order.
template <typename Body>
auto run_scoped_workers(size_t count, Body&& body) -> std::vector<std::invoke_result_t<Body&, size_t>> {
    static_assert(!std::is_same_v<std::invoke_result_t<Body&, size_t>, bool>, "vector<bool> elements share bytes");
    std::vector<std::invoke_result_t<Body&, size_t>> results(count);
    run_scoped_threads(count, [&](size_t i) { results[i] = body(i); });
    return results;
}

// Number of chunk workers and rows per chunk for n rows on `workers` threads:
// chunk = ceil(n / workers), at least 1, and ceil(n / chunk) workers.
struct ChunkSplit {
    size_t chunk = 1;
    size_t workers = 0;
};
inline ChunkSplit split_rows(size_t n, unsigned workers) {
    size_t w = workers == 0 ? 1 : workers;
    size_t chunk = (n + w - 1) / w;
    if (chunk == 0) chunk = 1;
    return ChunkSplit{chunk, (n + chunk - 1) / chunk};
}

}  // namespace brackwin
