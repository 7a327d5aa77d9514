// The network and keyring commands. None takes a lock of the back end or keeps
// state between calls; each blocks its caller until the exchange ends.
#pragma once

#include "commands/args.hpp"

namespace brackwin::commands {

// Every keyring item of the page lives under this one service name.
inline constexpr std::string_view kKeyringService = "varnel-app-bank-sync";

Answer https_request(AppHandle& app, const Args& args);
Answer secret_get(AppHandle& app, const Args& args);
Answer secret_set(AppHandle& app, const Args& args);
Answer secret_clear(AppHandle& app, const Args& args);

}  // namespace brackwin::commands
