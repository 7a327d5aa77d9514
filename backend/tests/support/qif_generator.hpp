// A seeded QIF file generator for tests and benchmarks: several accounts with
// an account list, a category list, splits, transfers (half of them with their
// other side in the target's register), classes, non-ASCII and
// astral-plane payees, repeated records, a bad date now and then, and an
// investment register whose records the reader only counts.
#pragma once

#include <cstdint>
#include <string>

namespace brackwin::testing {

struct QifGenOptions {
    uint64_t seed = 1;
    size_t transactions = 1000;   // register records, including the few with bad dates
    size_t rows_per_section = 5000;  // records between account switches
    bool byte_order_mark = false;
    bool crlf = false;
};

std::string generate_qif(const QifGenOptions& options);

}  // namespace brackwin::testing
