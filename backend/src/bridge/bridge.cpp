#include "bridge/bridge.hpp"

#include <memory>

#include "base/text.hpp"
#include "bridge/invoke_key.hpp"

namespace brackwin::bridge {

using commands::Answer;

Bridge::Bridge(std::string invoke_key, PermissionSet permissions, std::vector<Plugin> plugins,
               commands::AppHandle app)
    : invoke_key_(std::move(invoke_key)), permissions_(std::move(permissions)), plugins_(std::move(plugins)),
      app_(app) {}

void Bridge::handle(std::string_view message, const CallSource& source, commands::Responder respond) {
    // A message that cannot be read carries no key either.
    auto parsed = json::Doc::parse(std::string(message));
    std::shared_ptr<const json::Doc> doc;
    json::Ref root;
    if (parsed) {
        doc = std::make_shared<const json::Doc>(std::move(*parsed));
        root = doc->root();
    }
    json::Ref key = root.valid() && root.is_object() ? root.find("key") : json::Ref();
    if (!key.valid() || !key.is_string() || !invoke_key_matches(invoke_key_, key.string())) {
        respond(Answer::failure(std::string(kInvokeKeyRefusal)));
        return;
    }

    json::Ref cmd = root.find("cmd");
    const std::string name = cmd.valid() && cmd.is_string() ? cmd.string() : std::string();
    if (!permissions_.allows(name, source)) {
        respond(Answer::failure(not_allowed_text(name)));
        return;
    }
    json::Ref args = root.find("args");
    if (!args.valid()) {
        doc = std::make_shared<const json::Doc>(std::move(json::Doc::parse("{}")).value());
        args = doc->root();
    }

    constexpr std::string_view kPluginPrefix = "plugin:";
    if (name.starts_with(kPluginPrefix)) {
        std::string_view rest = std::string_view(name).substr(kPluginPrefix.size());
        size_t bar = rest.find('|');
        std::string_view plugin_name = rest.substr(0, bar);
        std::string_view command_name = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        for (const Plugin& plugin : plugins_) {
            if (plugin.name != plugin_name) continue;
            for (const PluginCommand& command : plugin.commands) {
                if (command.name != command_name) continue;
                commands::dispatch(app_, command, commands::Call{name, std::move(doc), args, std::move(respond)});
                return;
            }
            respond(Answer::failure(commands::command_not_found(name)));
            return;
        }
        respond(Answer::failure(plugin_not_found_text(plugin_name)));
        return;
    }

    commands::Call call{name, std::move(doc), args, respond};
    if (!commands::app_invoke_handler(app_, std::move(call)))
        respond(Answer::failure(commands::command_not_found(name)));
}

std::string reply_text(const Answer& answer) {
    if (answer.ok) return "{\"ok\":" + answer.text + "}";
    return "{\"err\":" + text::json_string(answer.text) + "}";
}

std::string bridge_script(std::string_view invoke_key) {
    std::string script = R"JS((() => {
  "use strict";
  const channel = window.webkit.messageHandlers.brackwin;
  const key = )JS";
    script += text::json_string(invoke_key);
    script += R"JS(;
  const listeners = new Map();
  const invoke = (cmd, args) =>
    channel.postMessage(JSON.stringify({ cmd, args: args === undefined ? {} : args, key })).then((reply) => {
      const answer = JSON.parse(reply);
      if ("ok" in answer) return answer.ok;
      throw answer.err;
    });
  const listen = (event, handler) => {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    const entry = (payload) => handler({ event, payload });
    set.add(entry);
    return () => { set.delete(entry); };
  };
  const emit = (event, payload) => {
    for (const entry of [...(listeners.get(event) ?? [])]) {
      try { entry(payload); } catch (e) { console.error(e); }
    }
  };
  Object.defineProperty(window, "__BRACKWIN__", {
    value: Object.freeze({ invoke, listen, emit }),
    enumerable: false, configurable: false, writable: false,
  });
})();
)JS";
    return script;
}

std::string_view dialog_init_script() {
    return R"JS((() => {
  "use strict";
  const bridge = window.__BRACKWIN__;
  window.alert = (message) => {
    bridge.invoke("plugin:dialog|message", { message: String(message) }).catch(() => {});
  };
  window.confirm = async (message) =>
    (await bridge.invoke("plugin:dialog|message", { message: String(message), buttons: "OkCancel" })) === "Ok";
})();
)JS";
}

std::string event_script(std::string_view event, std::string_view payload_json) {
    return "window.__BRACKWIN__ && window.__BRACKWIN__.emit(" + text::json_string(event) + "," +
           std::string(payload_json) + ");";
}

}  // namespace brackwin::bridge
