// A QIF file's bytes as UTF-8 text. Files come from programs of every age:
// most are UTF-8, some Latin-1, and a few mix the two line by line (a file
// edited by hand, or joined from two exports). NUL bytes, which no text holds,
// are dropped.
#pragma once

#include <string>

namespace brackwin::fast_import {

// Valid UTF-8 stays as it is; a line that is not valid UTF-8 is read as
// Windows-1252 (ISO-8859-1 with the euro sign, curly quotes and dashes at
// bytes 0x80-0x9F), so one bad byte changes its own line only and no correct
// accented letter elsewhere.
std::string qif_text_from_bytes(std::string bytes);

}  // namespace brackwin::fast_import
