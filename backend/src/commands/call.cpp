#include "commands/call.hpp"

namespace brackwin::commands {

Result<Call> Call::from_text(std::string name, std::string args_json, Responder respond) {
    TRY_SET(doc, json::Doc::parse(std::move(args_json)));
    auto shared = std::make_shared<const json::Doc>(std::move(doc));
    json::Ref args = shared->root();
    return Call{std::move(name), std::move(shared), args, std::move(respond)};
}

Result<Call> Call::from_request(std::string line, Responder respond) {
    TRY_SET(doc, json::Doc::parse(std::move(line)));
    auto shared = std::make_shared<const json::Doc>(std::move(doc));
    json::Ref root = shared->root();
    json::Ref cmd = root.find("cmd");
    if (!cmd.valid() || !cmd.is_string()) return error("request must be an object with a string \"cmd\"");
    json::Ref args = root.find("args");
    if (!args.valid()) return from_text(cmd.string(), "{}", std::move(respond));
    return Call{cmd.string(), std::move(shared), args, std::move(respond)};
}

}  // namespace brackwin::commands
