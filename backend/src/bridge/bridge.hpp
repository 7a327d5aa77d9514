// The command bridge between the page and the back end, free of any toolkit:
// it reads one message of the page, checks the invoke key and the permission
// set, and hands the call to the command router or to one of the program's own
// plugins; answers go back as one JSON text that the page script unpacks. The
// platform layer only carries messages and answers between this and WebKit.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/permissions.hpp"
#include "bridge/plugin.hpp"
#include "commands/call.hpp"
#include "commands/router.hpp"

namespace brackwin::bridge {

// The refusal of a call without this run's invoke key. It names neither key.
inline constexpr std::string_view kInvokeKeyRefusal = "Call refused: it does not carry this window's invoke key";

class Bridge {
public:
    Bridge(std::string invoke_key, PermissionSet permissions, std::vector<Plugin> plugins, commands::AppHandle app);

    // One message as the page posted it: the JSON text {"cmd", "args", "key"}.
    // `respond` is called exactly once, now or later from a worker thread.
    void handle(std::string_view message, const CallSource& source, commands::Responder respond);

private:
    std::string invoke_key_;
    PermissionSet permissions_;
    std::vector<Plugin> plugins_;
    commands::AppHandle app_;
};

// The answer as the page script reads it: {"ok": value} or {"err": "text"}.
std::string reply_text(const commands::Answer& answer);

// The script injected at document start into the top frame of the window's own
// pages: the global __BRACKWIN__ with invoke, listen and the event entry point.
std::string bridge_script(std::string_view invoke_key);
// The dialog plugin's init script: window.alert and window.confirm over the
// plugin's message command. Runs after bridge_script.
std::string_view dialog_init_script();
// The script that delivers one event with its JSON payload to the page's listeners.
std::string event_script(std::string_view event, std::string_view payload_json);

}  // namespace brackwin::bridge
