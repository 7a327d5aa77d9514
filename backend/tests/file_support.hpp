// Helpers of the data-file, backup and export suites: whole-file reads and
// writes, folder listings, the lock test and small real data files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "test_support.hpp"

namespace brackwin::testing {

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);
// Whether anything, even a dangling link, has this name.
bool exists(const std::string& path);
// File names in a folder, sorted, but for a backups folder's mark (no copy, asked
// for by name where it matters); [] when the folder does not exist.
std::vector<std::string> folder_names(const std::string& folder);
// Whether another holder could take the data file's lock now.
bool lock_is_free(const std::string& data_path);
// A data file at user version `version` with a table `t` of `rows` rows, closed again.
void make_data_file(const std::string& path, int version, int rows = 3);
// Runs SQL on the file at `path` through a connection of the test's own, as a tampering
// hand would, outside the application.
void run_sql(const std::string& path, const std::string& sql);
// Runs our own SQL on the application's current connection.
void exec(TestApp& app, const std::string& sql);
std::string recent_file(TestApp& app);

// A fixture: an application on a fresh data file of its own, per test.
class AppTest : public ::testing::Test {
protected:
    TempDir dir;
    TestApp app{dir};
};

}  // namespace brackwin::testing
