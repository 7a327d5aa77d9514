// The window is handed paths in the form the messages show them (bytes that are not UTF-8 shown as
// U+FFFD), and hands them back when the user acts on a message: the file it names is found again beside
// the data file, whose real folder is known.
#pragma once

#include <string>

namespace brackwin::files {

// `shown` itself when a file is there or it lost nothing in its showing; else the one entry of the data
// file's folder that shows as it does. Unchanged when none or more than one does.
std::string path_from_shown(const std::string& shown, const std::string& data_path);

// A file a message named beside the data file, gone from there since because the folder moved with the
// data file (a note read at a later start): the file of the same name beside the data file where it now is.
// `path` itself when it is there, or when nothing of that name is beside the data file.
std::string moved_with_data_file(const std::string& path, const std::string& data_path);

}  // namespace brackwin::files
