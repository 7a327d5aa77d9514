#include "support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/setup.hpp"
#include "commands/router.hpp"
#include "db/statements.hpp"
#include "files/data_file.hpp"

namespace brackwin::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "brackwin-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

std::vector<std::string> folder_names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool lock_is_free(const std::string& data_path) {
    int fd = ::open(files::replace_extension(data_path, "lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return true;
    bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

void make_data_file(const std::string& path, int version, int rows) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string sql = "BEGIN; CREATE TABLE t(id INTEGER PRIMARY KEY, note TEXT);";
    for (int i = 0; i < rows; ++i) sql += "INSERT INTO t(note) VALUES ('row " + std::to_string(i) + "');";
    sql += "PRAGMA user_version = " + std::to_string(version) + "; COMMIT;";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

commands::Answer App::call(const std::string& name, nlohmann::json args) {
    commands::Answer answer = commands::Answer::failure("not answered");
    commands::Call call{name, std::move(args), [&answer](commands::Answer a) { answer = std::move(a); }};
    if (!commands::app_invoke_handler(handle, std::move(call))) return commands::Answer::failure("not a command");
    return answer;
}

void App::exec(const std::string& sql) {
    auto conn = states.db->conn.lock();
    auto ran = db::conn_execute_batch(**conn, sql);
    ASSERT_TRUE(ran) << ran.error();
}

std::unique_ptr<App> start_app(const TempDir& dir, const std::string& data_file) {
    app::SetupInput input;
    input.data_dir = dir / "data";
    input.varnel_db = data_file;
    auto states = app::setup_app(input);
    if (!states) throw std::runtime_error(states.error());
    auto application = std::make_unique<App>();
    application->states = std::move(*states);
    return application;
}

}  // namespace brackwin::testing
