// The program's one network operation: a blocking HTTPS exchange over libcurl
// with the system's certificate store. Each call builds its own client, follows
// no redirect, reads no proxy setting from the environment, and keeps at most
// `max_body` bytes of the answer. Texts it answers never carry the URL's query
// or user information, since those hold the caller's credentials.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace brackwin::online {

struct HttpsRequest {
    std::string method;  // "GET" or "POST", exactly
    std::string url;
    std::map<std::string, std::string> headers;
};

struct HttpsLimits {
    long deadline_ms = 120'000;  // the whole exchange, body included
    long connect_timeout_ms = 30'000;
    size_t max_body = 10 * 1024 * 1024;
    // An extra certificate authority beside the system's store; only the tests set one.
    std::string extra_ca_file;
};

struct HttpsAnswer {
    long status = 0;
    std::string body;  // valid UTF-8: invalid sequences replaced by U+FFFD
};

inline constexpr std::string_view kOnlyHttps = "only https:// URLs are allowed";
inline constexpr std::string_view kUnsupportedMethod = "unsupported method";
inline constexpr std::string_view kTooBig = "response too big for into_string";

Result<HttpsAnswer> https_request(const HttpsRequest& request, const HttpsLimits& limits = {});

// `text` with the URL's query and user name and password (each as written and
// percent-decoded) blotted out, for any text that may quote the URL.
std::string without_url_secrets(std::string_view text, std::string_view url);

}  // namespace brackwin::online
