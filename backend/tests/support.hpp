// Helpers of the file and command suites: a temporary folder removed afterwards,
// whole-file reads and writes, and the application's shared states opened on a
// real data file, with the command router to call into them.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/states.hpp"
#include "commands/call.hpp"

namespace brackwin::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);
bool exists(const std::string& path);
// File names in a folder, sorted; [] when it does not exist.
std::vector<std::string> folder_names(const std::string& folder);
// Whether another holder could take the data file's lock now.
bool lock_is_free(const std::string& data_path);
// A data file at user version `version` with a table `t` of `rows` rows, closed again.
void make_data_file(const std::string& path, int version, int rows = 3);

class NullRuntime final : public commands::Runtime {
public:
    void spawn(std::function<void()> task) override { task(); }
    void emit(std::string_view, std::string) override {}
    void exit(int) override {}
};

// The shared states as start-up builds them, with VARNEL_DB set to the data file.
struct App {
    app::AppStates states;
    NullRuntime runtime;
    commands::AppHandle handle{states, runtime};

    commands::Answer call(const std::string& name, nlohmann::json args = nlohmann::json::object());
    // Runs our own SQL on the current connection.
    void exec(const std::string& sql);
    std::string recent_file() const { return states.db->recent_file; }
};

std::unique_ptr<App> start_app(const TempDir& dir, const std::string& data_file);

}  // namespace brackwin::testing
