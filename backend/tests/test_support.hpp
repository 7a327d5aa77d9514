// Shared helpers of the back-end suites: temporary folders and an application
// whose data file is a real SQLite file in one, driven through the real router.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/setup.hpp"
#include "commands/router.hpp"
#include "host/task_pool.hpp"
#include "schema/migrations.hpp"

namespace brackwin::testing {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "brackwin-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

class PoolRuntime final : public commands::Runtime {
public:
    PoolRuntime() : pool_(2) {}
    void spawn(std::function<void()> task) override { pool_.post(std::move(task)); }
    void emit(std::string_view event, std::string payload) override {
        std::lock_guard<std::mutex> lock(events_mutex_);
        events_.emplace_back(std::string(event), std::move(payload));
    }
    std::vector<std::pair<std::string, std::string>> events() {
        std::lock_guard<std::mutex> lock(events_mutex_);
        return events_;
    }
    void exit(int) override {}

private:
    std::mutex events_mutex_;
    std::vector<std::pair<std::string, std::string>> events_;
    host::TaskPool pool_;
};

// An application started on `data_file` (VARNEL_DB) with its data folder in `dir`.
class TestApp {
public:
    explicit TestApp(const TempDir& dir, const std::string& data_file = "books.sqlite3",
                     files::CheckAt check_at = files::CheckAt::Open) {
        app::SetupInput input;
        input.data_dir = dir.path() / "data";
        input.varnel_db = dir.file(data_file);
        input.check_at = check_at;
        auto result = app::setup_app(input);
        if (!result) throw std::runtime_error(result.error());
        states_ = std::move(*result);
    }
    // The states start-up made from an input of the test's own (no VARNEL_DB, say).
    explicit TestApp(state::AppStates states) : states_(std::move(states)) {}

    // Calls a command and waits for its one answer.
    commands::Answer call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        return call_text(name, args.dump());
    }

    // The same with the argument object as JSON text, for shapes a JSON writer cannot make.
    commands::Answer call_text(const std::string& name, std::string args) {
        auto promise = std::make_shared<std::promise<commands::Answer>>();
        auto future = promise->get_future();
        commands::AppHandle handle{states_, runtime_};
        auto call = commands::Call::from_text(name, std::move(args),
                                              [promise](commands::Answer a) { promise->set_value(a); });
        if (!call) return commands::Answer::failure(call.error());
        bool known = commands::app_invoke_handler(handle, std::move(*call));
        if (!known) return commands::Answer::failure(commands::command_not_found(name));
        return future.get();
    }

    // The answer's JSON value; a failure becomes {"err": text} so assertions show it.
    nlohmann::json value(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        auto a = call(name, std::move(args));
        if (!a.ok) return nlohmann::json{{"err", a.text}};
        return nlohmann::json::parse(a.text);
    }

    std::string failure(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        auto a = call(name, std::move(args));
        return a.ok ? "(no failure: " + a.text + ")" : a.text;
    }

    state::AppStates& states() { return states_; }
    commands::AppHandle handle() { return commands::AppHandle{states_, runtime_}; }
    // Events the commands sent, in order: (name, payload JSON).
    std::vector<std::pair<std::string, std::string>> events() { return runtime_.events(); }

private:
    state::AppStates states_;
    PoolRuntime runtime_;
};

// Brings the application's data file to the newest schema through db_migrate,
// one shipped migration after the other, as the page does.
inline std::string migrate_to_newest(TestApp& app) {
    int64_t version = 0;
    for (const auto& script : schema::shipped_migrations()) {
        auto answer = app.call("db_migrate", {{"sql", script}, {"version", ++version}});
        if (!answer.ok) return "migration " + std::to_string(version) + ": " + answer.text;
    }
    return "";
}

inline nlohmann::json q(const std::string& sql, nlohmann::json params = nlohmann::json::array()) {
    return {{"sql", sql}, {"params", std::move(params)}};
}

}  // namespace brackwin::testing
