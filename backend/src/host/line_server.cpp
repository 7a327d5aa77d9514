#include "host/line_server.hpp"

#include <cstdlib>
#include <cstdint>
#include <istream>
#include <map>
#include <mutex>
#include <string>

#include "base/text.hpp"
#include "commands/router.hpp"
#include "commands/start_check.hpp"
#include "host/task_pool.hpp"

namespace brackwin::host {

namespace {

class LineRuntime final : public commands::Runtime {
public:
    LineRuntime(std::FILE* out, unsigned workers) : out_(out), pool_(workers) {}

    void spawn(std::function<void()> task) override { pool_.post(std::move(task)); }
    void emit(std::string_view event, std::string payload_json) override {
        std::string line = "{\"event\":" + text::json_string(event) + ",\"payload\":" + payload_json + "}";
        write_line(line);
    }
    // In line: the answers keep the order of the requests, which is how clients match them.
    void after_check(const state::OpenCheck& check, std::function<void()> work) override {
        check.wait();
        work();
    }
    void exit(int status) override {
        std::fflush(out_);
        std::exit(status);
    }

    void write_line(const std::string& line) {
        std::lock_guard lock(write_mutex_);
        put(line);
    }
    // The answer to request `seq` (numbered from 0 in the order they were read). Clients match
    // answers to requests by their order, so a task's answer holds back those of later requests
    // until it is written; those requests still run meanwhile.
    void answer(uint64_t seq, const commands::Answer& a) {
        std::string line = a.ok ? "{\"ok\":" + a.text + "}" : "{\"err\":" + text::json_string(a.text) + "}";
        std::lock_guard lock(write_mutex_);
        held_.emplace(seq, std::move(line));
        for (auto next = held_.begin(); next != held_.end() && next->first == next_answer_; next = held_.begin()) {
            put(next->second);
            held_.erase(next);
            ++next_answer_;
        }
    }
    void wait_idle() { pool_.wait_idle(); }

private:
    void put(const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), out_);
        std::fputc('\n', out_);
        std::fflush(out_);
    }

    std::FILE* out_;
    std::mutex write_mutex_;
    std::map<uint64_t, std::string> held_;
    uint64_t next_answer_ = 0;
    TaskPool pool_;
};

}  // namespace

int serve_json_lines(state::AppStates& states, std::istream& in, std::FILE* out, unsigned task_workers) {
    LineRuntime runtime(out, task_workers);
    commands::AppHandle handle{states, runtime};
    commands::StartCheck check(handle);
    std::string line;
    for (uint64_t seq = 0; std::getline(in, line); ++seq) {
        // Every line gets one answer, a blank one too: a client that sent it waits for it.
        auto call = commands::Call::from_request(line, [&runtime, seq](commands::Answer a) { runtime.answer(seq, a); });
        if (!call) {
            runtime.answer(seq, commands::Answer::failure(call.error()));
            continue;
        }
        std::string name = call->name;
        if (!commands::app_invoke_handler(handle, std::move(*call)))
            runtime.answer(seq, commands::Answer::failure(commands::command_not_found(name)));
    }
    runtime.wait_idle();
    check.stop();
    return 0;
}

}  // namespace brackwin::host
