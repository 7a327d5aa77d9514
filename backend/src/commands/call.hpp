// What a command call is, as the application framework hands it to the router:
// a name, one JSON argument value, a responder that answers exactly once, and
// the application handle (shared states and the run time's services).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/states.hpp"
#include "base/json_doc.hpp"
#include "base/result.hpp"

namespace brackwin::commands {

// A success carries compact JSON text; a failure carries the error text unchanged.
struct Answer {
    bool ok = true;
    std::string text = "null";

    static Answer json(std::string json_text) { return Answer{true, std::move(json_text)}; }
    static Answer null() { return Answer{true, "null"}; }
    static Answer failure(std::string message) { return Answer{false, std::move(message)}; }
};

using Responder = std::function<void(Answer)>;

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

struct FileDialog {
    enum class Kind { OpenFile, SaveFile, PickFolder };
    Kind kind = Kind::OpenFile;
    std::string title;
    std::vector<FileFilter> filters;
    std::optional<std::string> proposed_name;
};

struct MessageDialog {
    std::string message;
    std::optional<std::string> title;
    bool ok_cancel = false;  // false: one "Ok" button
};

// Services of the run time that commands may use.
class Runtime {
public:
    virtual ~Runtime() = default;
    // Runs a task command on a worker of the asynchronous run time.
    virtual void spawn(std::function<void()> task) = 0;
    // Sends an event with a JSON payload to the page.
    virtual void emit(std::string_view event, std::string payload_json) = 0;
    // Ends the program with the status.
    virtual void exit(int status) = 0;
    // Runs an inline command that works on the data file. The window runs them
    // one after the other on a thread of its own, in the order they came, so a
    // long query never holds up the drawing of the window; elsewhere at once.
    virtual void run_in_turn(std::function<void()> work) { work(); }
    // Runs `work` once the data file's check has settled. A worker waits for it,
    // so the calls behind it (the page's reads) go on meanwhile.
    virtual void after_check(const state::OpenCheck& check, std::function<void()> work) {
        spawn([&check, work = std::move(work)] {
            check.wait();
            work();
        });
    }

    // Native dialogs. Both block the calling thread until the user answers, so
    // only task commands call them, never code on the thread that runs the
    // window. A run time without a window has no dialogs.
    // The chosen local path (bytes as the system gives them), or nothing when cancelled.
    virtual Result<std::optional<std::string>> choose_path(const FileDialog&) {
        return error("native dialogs need the desktop window");
    }
    // True when the user chose "Ok".
    virtual Result<bool> show_message(const MessageDialog&) { return error("native dialogs need the desktop window"); }
};

struct AppHandle {
    state::AppStates& states;
    Runtime& runtime;
};

struct Call {
    std::string name;
    std::shared_ptr<const json::Doc> doc;  // owns the text the arguments point into
    json::Ref args;                        // the argument value inside `doc`
    Responder respond;

    // A call whose argument value is the whole JSON text `args_json`.
    static Result<Call> from_text(std::string name, std::string args_json, Responder respond);
    // A request line {"cmd": name, "args": {...}} of the command host protocol.
    static Result<Call> from_request(std::string line, Responder respond);
};

}  // namespace brackwin::commands
