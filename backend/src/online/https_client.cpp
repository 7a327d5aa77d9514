#include "online/https_client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <vector>

#include "base/text.hpp"

namespace brackwin::online {

namespace {

constexpr std::string_view kHidden = "…";
// Shorter pieces are no secret worth hiding and would blot ordinary words.
constexpr size_t kShortestSecret = 4;

void init_curl_once() {
    static std::once_flag once;
    // NOTE: curl_global_init is not thread-safe on every build; doing it once
    // here, before any handle exists, keeps later calls from racing it.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool starts_with_https(std::string_view url) {
    constexpr std::string_view prefix = "https://";
    if (url.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// RFC 9110 token characters: a header name of anything else could smuggle
// a second header or line into the request.
bool is_token(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

bool is_safe_value(std::string_view value) {
    for (char c : value)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decoded(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i] == '+' ? ' ' : s[i]);
    }
    return out;
}

void blot(std::string& text, std::string_view secret) {
    if (secret.size() < kShortestSecret) return;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kHidden.size()))
        text.replace(at, secret.size(), kHidden);
}

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Sink {
    std::string body;
    size_t cap = 0;
    bool too_big = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    if (sink->body.size() + n > sink->cap) {
        sink->too_big = true;
        return 0;  // anything but n ends the transfer
    }
    sink->body.append(data, n);
    return n;
}

Error network_error(std::string_view description, std::string_view url) {
    return error("network error: " + without_url_secrets(description, url));
}

}  // namespace

std::string without_url_secrets(std::string_view text, std::string_view url) {
    std::string out(text);
    size_t scheme_end = url.find("://");
    size_t authority_start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    size_t authority_end = url.find_first_of("/?#", authority_start);
    std::string_view authority =
        url.substr(authority_start, authority_end == std::string_view::npos ? std::string_view::npos
                                                                              : authority_end - authority_start);
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view userinfo = authority.substr(0, at);
        blot(out, userinfo);
        size_t colon = userinfo.find(':');
        std::string_view user = userinfo.substr(0, colon);
        blot(out, user);
        blot(out, percent_decoded(user));
        if (colon != std::string_view::npos) {
            std::string_view password = userinfo.substr(colon + 1);
            blot(out, password);
            blot(out, percent_decoded(password));
        }
    }
    size_t q = url.find('?');
    if (q != std::string_view::npos) {
        std::string_view query = url.substr(q + 1);
        query = query.substr(0, query.find('#'));
        // The whole query goes, however short: it is where API keys travel.
        if (!query.empty())
            for (size_t p = out.find(query); p != std::string::npos; p = out.find(query, p + kHidden.size()))
                out.replace(p, query.size(), kHidden);
        size_t start = 0;
        while (start <= query.size()) {
            size_t amp = query.find('&', start);
            std::string_view pair = query.substr(start, amp == std::string_view::npos ? std::string_view::npos
                                                                                      : amp - start);
            size_t eq = pair.find('=');
            if (eq != std::string_view::npos) {
                blot(out, pair.substr(eq + 1));
                blot(out, percent_decoded(pair.substr(eq + 1)));
            }
            if (amp == std::string_view::npos) break;
            start = amp + 1;
        }
    }
    return out;
}

Result<HttpsAnswer> https_request(const HttpsRequest& request, const HttpsLimits& limits) {
    // 1. The scheme check comes before everything, so nothing is sent elsewhere.
    if (!starts_with_https(request.url)) return error(std::string(kOnlyHttps));
    const bool post = request.method == "POST";
    if (!post && request.method != "GET") return error(std::string(kUnsupportedMethod));

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const auto& [name, value] : request.headers) {
        if (!is_token(name) || !is_safe_value(value)) return error("network error: invalid request header");
        // "Name;" is curl's way to send a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown) return error("network error: out of memory");
        (void)headers.release();
        headers.reset(grown);
    }

    init_curl_once();
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) return error("network error: the HTTPS client could not start");
    CURL* h = handle.get();
    char detail[CURL_ERROR_SIZE] = {};
    Sink sink;
    sink.cap = limits.max_body;

    // 2. One fresh client per call: https only, no redirects, no proxy from the
    // environment, no connection kept for later, no signals (threads may call).
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limits.deadline_ms);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Brackwin");
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body));
    if (!limits.extra_ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, limits.extra_ca_file.c_str());
    if (post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

    // 3. Send and read. Every status is an answer; only transport fails.
    CURLcode done = curl_easy_perform(h);
    if (sink.too_big || done == CURLE_FILESIZE_EXCEEDED) return error(std::string(kTooBig));
    if (done != CURLE_OK) {
        std::string description = detail[0] ? detail : curl_easy_strerror(done);
        return network_error(description, request.url);
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return HttpsAnswer{status, text::display_form(sink.body)};
}

}  // namespace brackwin::online
