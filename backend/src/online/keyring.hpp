// The desktop keyring: one password per (service, user) in the Secret Service
// on the D-Bus session bus, over libsecret. "No such item" is an outcome of its
// own (an empty optional, or a clear that finds nothing), distinct from every
// failure, which answers the keyring's own description.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace brackwin::online {

Result<std::optional<std::string>> keyring_get(std::string_view service, std::string_view user);
// Creates the item or replaces its password.
Status keyring_set(std::string_view service, std::string_view user, std::string_view password);
// Deleting an item that does not exist is no failure.
Status keyring_clear(std::string_view service, std::string_view user);

}  // namespace brackwin::online
