#include "online/keyring.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace brackwin::online {

namespace {

// Items are found by these two attributes alone; the schema name is not
// matched, so an item is found whatever wrote it under the same pair.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "com.brackwin.app.Credential",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};

Error keyring_error(GError* raw) {
    std::unique_ptr<GError, ErrorFree> e(raw);
    return error(e && e->message && *e->message ? e->message : "the keyring failed");
}

// libsecret takes C strings: an embedded NUL would quietly cut the text short.
bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

}  // namespace

Result<std::optional<std::string>> keyring_get(std::string_view service, std::string_view user) {
    if (has_nul(service) || has_nul(user)) return error("the keyring key holds a NUL character");
    const std::string svc(service), usr(user);
    GError* err = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &err, "service", svc.c_str(), "username",
                                               usr.c_str(), nullptr);
    if (err) return keyring_error(err);
    if (!found) return std::optional<std::string>();
    std::string value(found);
    // Wipes the keyring's copy before freeing it.
    secret_password_free(found);
    return std::optional<std::string>(std::move(value));
}

Status keyring_set(std::string_view service, std::string_view user, std::string_view password) {
    if (has_nul(service) || has_nul(user) || has_nul(password))
        return error("the keyring cannot keep a text that holds a NUL character");
    const std::string svc(service), usr(user), pwd(password);
    const std::string label = "Brackwin credential " + usr;
    GError* err = nullptr;
    gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), pwd.c_str(),
                                                 nullptr, &err, "service", svc.c_str(), "username", usr.c_str(),
                                                 nullptr);
    if (err) return keyring_error(err);
    if (!stored) return error("the keyring did not store the item");
    return {};
}

Status keyring_clear(std::string_view service, std::string_view user) {
    if (has_nul(service) || has_nul(user)) return error("the keyring key holds a NUL character");
    const std::string svc(service), usr(user);
    GError* err = nullptr;
    // FALSE without an error means there was no item: not a failure.
    secret_password_clear_sync(schema(), nullptr, &err, "service", svc.c_str(), "username", usr.c_str(), nullptr);
    if (err) return keyring_error(err);
    return {};
}

}  // namespace brackwin::online
