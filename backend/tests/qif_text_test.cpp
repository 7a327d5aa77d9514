// A large file's bytes are checked for NUL and UTF-8 in stretches on several
// threads; a bad byte anywhere, also right at or beside a stretch's edge, must
// still give the line-by-line reading that one pass over the whole gives.
#include <gtest/gtest.h>

#include <string>

#include "base/workers.hpp"
#include "fast_import/qif_text.hpp"

namespace {

using brackwin::fast_import::qif_text_from_bytes;

// What one pass makes of `bytes`, whose only bad byte is at `at`: every other
// line as it is, that line read on its own (it is far below the size checked
// in stretches).
std::string one_pass(const std::string& bytes, size_t at) {
    const size_t from = bytes.rfind('\n', at) + 1;
    const size_t to = bytes.find('\n', at) + 1;
    return bytes.substr(0, from) + qif_text_from_bytes(bytes.substr(from, to - from)) + bytes.substr(to);
}

TEST(QifText, ABadByteAtAnyStretchEdgeOfALargeFileIsReadAsOnePassReadsIt) {
    // Lines of three-byte characters, so edges fall inside characters too.
    std::string line = "MGroceries ";
    for (int i = 0; i < 30; ++i) line += "\xE2\x82\xAC";
    line += "\n";
    std::string base;
    while (base.size() < (size_t{1} << 20) + 4096) base += line;
    ASSERT_EQ(qif_text_from_bytes(base), base);

    const size_t workers = brackwin::worker_count(brackwin::available_parallelism());
    for (size_t k = 1; k < workers; ++k)
        for (size_t offset = 0; offset < 5; ++offset)
            for (const char bad : {'\xFF', '\0', '\xE2'}) {
                const size_t at = base.size() / workers * k + offset - 2;
                std::string bytes = base;
                bytes[at] = bad;
                ASSERT_EQ(qif_text_from_bytes(bytes), one_pass(bytes, at)) << "edge " << k << ", byte " << at;
            }
}

}  // namespace
