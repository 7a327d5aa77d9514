#include "db/import_texts.hpp"

#include <string>

namespace brackwin::db {

std::string_view held_import_text(std::string_view text) {
    if (text.size() <= kImportTextBytes) return text;
    size_t end = kImportTextBytes;
    // Back over continuation bytes to the lead byte of the character the limit falls in (a character
    // has at most three of them; past that the bytes are no UTF-8 and any cut will do).
    for (int back = 0; back < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back) --end;
    return text.substr(0, end);
}

std::string import_text_limit_words() {
    std::string digits = std::to_string(kImportTextBytes);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return grouped + " bytes";
}

}  // namespace brackwin::db
