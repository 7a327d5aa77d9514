#include "platform/command_channel.hpp"

#include "platform/main_loop.hpp"

#include <cstdio>

namespace brackwin::platform {

bool StartUp::wait() {
    if (opener.joinable()) {
        opener.join();
        if (!error.empty()) {
            std::fprintf(stderr, "Failed to setup app: %s\n", error.c_str());
            std::fflush(stderr);
        }
    }
    return error.empty();
}

namespace {

constexpr const char* kChannel = "brackwin";

// Answers one call on the GTK thread; a worker's answer is carried there first.
commands::Responder make_responder(GtkRuntime& runtime, WebKitScriptMessageReply* reply, JSCContext* context) {
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    return [&runtime, reply, context](commands::Answer answer) {
        auto deliver = [reply, context, text = bridge::reply_text(answer)] {
            JSCValue* value = jsc_value_new_string(context, text.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        };
        if (runtime.on_main_thread()) deliver();
        else post_to_main(std::move(deliver));
    };
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer user_data) {
    auto* channel = static_cast<CommandChannel*>(user_data);
    if (channel->start_up && !channel->start_up->wait()) {
        channel->runtime.exit(1);
        return TRUE;
    }
    // The page sends its call as one JSON text; anything else carries no key and is refused.
    std::string message;
    if (jsc_value_is_string(value)) {
        char* s = jsc_value_to_string(value);
        message = s ? s : "";
        g_free(s);
    }
    // The calling window's label, and the page it shows now: a message from a
    // page that is not ours (or not yet ours) fails the permission check.
    const char* uri = channel->view ? webkit_web_view_get_uri(channel->view) : nullptr;
    const std::string page_uri = uri ? uri : "";
    channel->bridge.handle(message, bridge::CallSource{channel->window_label, page_uri},
                           make_responder(channel->runtime, reply, jsc_value_get_context(value)));
    return TRUE;
}

void add_user_script(WebKitUserContentManager* manager, const std::string& source, const std::string& allow) {
    const char* allow_list[] = {allow.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list,
                                                      nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

}  // namespace

bool connect_command_channel(WebKitUserContentManager* manager, CommandChannel* channel) {
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannel, nullptr))
        return false;
    g_signal_connect(manager, "script-message-with-reply-received::brackwin", G_CALLBACK(on_script_message), channel);
    return true;
}

void install_page_scripts(WebKitUserContentManager* manager, const std::string& invoke_key) {
    const std::string allow = std::string(bridge::kPageOrigin) + "/*";
    add_user_script(manager, bridge::bridge_script(invoke_key), allow);
    add_user_script(manager, std::string(bridge::dialog_init_script()), allow);
}

}  // namespace brackwin::platform
