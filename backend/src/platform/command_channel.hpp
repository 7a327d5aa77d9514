// The page's side door into the back end: the bridge and dialog scripts that go
// into our own pages, and the WebKit script-message channel that carries each
// call to the bridge and its answer back, on the GTK thread.
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "bridge/bridge.hpp"
#include "commands/start_check.hpp"
#include "platform/gtk_runtime.hpp"

namespace brackwin::platform {

// Start-up's opening of the data file, running beside the window's start; the
// first call of the page waits for it. An empty error means it succeeded.
struct StartUp {
    std::thread opener;
    std::unique_ptr<commands::StartCheck> check;  // made by the opener once the states exist
    std::atomic<bool> done{false};  // set by the opener as its last step
    std::string error;
    // Joins the opener once (main thread only); false when start-up failed.
    bool wait();
};

struct CommandChannel {
    bridge::Bridge& bridge;
    GtkRuntime& runtime;
    std::string window_label;
    WebKitWebView* view = nullptr;  // the view whose page calls; nullptr once it is gone
    StartUp* start_up = nullptr;
};

// Registers the "brackwin" channel with replies on `manager`; its messages go to
// `channel`, which must outlive the manager's use.
bool connect_command_channel(WebKitUserContentManager* manager, CommandChannel* channel);

// The bridge script with this run's key and the dialog plugin's script, for the
// top frame of the embedded page's origin only, before any script of the page.
void install_page_scripts(WebKitUserContentManager* manager, const std::string& invoke_key);

}  // namespace brackwin::platform
