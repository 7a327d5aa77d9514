#include "commands/online_commands.hpp"

#include "base/text.hpp"
#include "online/https_client.hpp"
#include "online/keyring.hpp"

namespace brackwin::commands {

Answer https_request(AppHandle& app, const Args& a) {
    TAKE(method, a.text("method"));
    TAKE(url, a.text("url"));
    TAKE(headers, a.text_object("headers"));
    online::HttpsLimits limits;
    if (app.states.online) limits.extra_ca_file = app.states.online->extra_ca_file;
    TAKE(answer, online::https_request({method, url, std::move(headers)}, limits));
    std::string out = "{\"status\":" + std::to_string(answer.status) + ",\"body\":";
    text::append_json_string(out, answer.body);
    out += "}";
    return Answer::json(std::move(out));
}

Answer secret_get(AppHandle&, const Args& a) {
    TAKE(key, a.text("key"));
    TAKE(found, online::keyring_get(kKeyringService, key));
    if (!found) return Answer::null();
    return Answer::json(text::json_string(*found));
}

Answer secret_set(AppHandle&, const Args& a) {
    TAKE(key, a.text("key"));
    TAKE(value, a.text("value"));
    auto stored = online::keyring_set(kKeyringService, key, value);
    if (!stored) return Answer::failure(stored.error());
    return Answer::null();
}

Answer secret_clear(AppHandle&, const Args& a) {
    TAKE(key, a.text("key"));
    auto cleared = online::keyring_clear(kKeyringService, key);
    if (!cleared) return Answer::failure(cleared.error());
    return Answer::null();
}

}  // namespace brackwin::commands
