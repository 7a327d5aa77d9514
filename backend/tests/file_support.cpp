#include "file_support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "db/statements.hpp"
#include "files/backups.hpp"
#include "files/real_path.hpp"
#include "files/data_file.hpp"
#include "files/replaced_file.hpp"

namespace brackwin::testing {

namespace fs = std::filesystem;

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
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename() != files::kOwnerMarkName) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool lock_is_free(const std::string& data_path) {
    int fd = ::open(files::lock_path_for(data_path).c_str(), O_RDWR | O_CLOEXEC);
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

void run_sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text;
}

void exec(TestApp& app, const std::string& sql) {
    auto conn = app.states().db->conn.lock();
    auto ran = db::conn_execute_batch(**conn, sql);
    // As a command on the data file does when it ends: the program's own writes are not another file's.
    files::note_written(**conn);
    ASSERT_TRUE(ran) << ran.error();
}

std::string recent_file(TestApp& app) { return app.states().db->recent_file; }

}  // namespace brackwin::testing
