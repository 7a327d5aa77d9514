// UTF-8 validity as the import readers decide it: a file that fails is read as
// ISO-8859-1 line by line, so a miss here changes what gets imported.
#include <gtest/gtest.h>

#include <string>

#include "base/text.hpp"

namespace brackwin {
namespace {

TEST(Utf8Validity, EveryPlaceInAnAsciiRun) {
    struct Case {
        std::string piece;
        bool valid;
    };
    const Case cases[] = {
        {"\xC3\xA9", true},          // é
        {"\xE2\x82\xAC", true},      // €
        {"\xF0\x9F\x92\xB6", true},  // a four-byte sequence
        {"\xE9", false},             // é in ISO-8859-1
        {"\xC3", false},             // cut short
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xC0\xAF", false},         // overlong
        {"\x80", false},             // a lone continuation byte
    };
    // The piece at every offset of a run longer than two words, and at the very end.
    for (const auto& c : cases)
        for (size_t at = 0; at <= 20; ++at) {
            std::string text = std::string(at, 'a') + c.piece + std::string(20 - at, 'b');
            EXPECT_EQ(text::is_valid_utf8(text), c.valid) << "offset " << at << " of " << c.piece.size() << " bytes";
            EXPECT_EQ(text::is_valid_utf8(std::string(at, 'a') + c.piece), c.valid) << "at the end after " << at;
        }
    EXPECT_TRUE(text::is_valid_utf8(""));
    EXPECT_TRUE(text::is_valid_utf8(std::string(1000, 'x')));
}

}  // namespace
}  // namespace brackwin
