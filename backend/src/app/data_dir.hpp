// The per-user data folder and the move of data out of the two legacy folders.
// The move never follows symbolic links when it copies or deletes: a link is
// moved or copied as a link, so nothing outside the legacy folder is touched.
#pragma once

#include <filesystem>
#include <optional>

#include "base/result.hpp"

namespace brackwin::app {

inline constexpr std::string_view kAppIdentifier = "com.brackwin.app";
inline constexpr std::string_view kLegacyDunmoria = "com.dunmoria.app";
inline constexpr std::string_view kLegacyVarnel = "app.varnel.desktop";

// XDG_DATA_HOME when absolute, else ~/.local/share, joined with the identifier;
// nothing when there is no home folder.
std::optional<std::filesystem::path> resolve_data_dir();

bool data_dir_has_data(const std::filesystem::path& folder);
std::filesystem::path migrate_legacy_data_dir(const std::filesystem::path& folder, std::string_view legacy_name);
Status copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

// The data folder this run uses after the legacy move (step 2 of start-up).
std::filesystem::path choose_data_dir(const std::filesystem::path& data_dir);

}  // namespace brackwin::app
