#include "native_bench/settings.hpp"

#include <cstdlib>
#include <limits>

#include "base/text.hpp"

namespace brackwin::native_bench {

namespace {

// The digits after an optional sign, as an unsigned value up to `limit`.
std::optional<uint64_t> digits_up_to(std::string_view digits, uint64_t limit) {
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        if (value > (limit - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

// A value that is not UTF-8 counts as absent for texts and numbers.
std::optional<std::string> utf8_value(const EnvLookup& env, const char* name) {
    auto v = env(name);
    if (!v || !text::is_valid_utf8(*v)) return std::nullopt;
    return v;
}

}  // namespace

std::optional<uint64_t> parse_env_unsigned(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    return digits_up_to(text, std::numeric_limits<uint64_t>::max());
}

std::optional<int64_t> parse_env_signed(std::string_view text) {
    bool negative = false;
    if (text.starts_with('+') || text.starts_with('-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    auto magnitude = digits_up_to(text, negative ? kMax + 1 : kMax);
    if (!magnitude) return std::nullopt;
    if (!negative) return static_cast<int64_t>(*magnitude);
    return *magnitude == kMax + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(*magnitude);
}

EnvLookup process_env() {
    return [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
    };
}

BenchSettings read_bench_settings(const EnvLookup& env, long pid) {
    BenchSettings s;
    if (auto v = utf8_value(env, "VARNEL_BENCH_N")) s.rows = parse_env_unsigned(*v).value_or(kDefaultRows);
    if (auto v = env("VARNEL_DB")) {
        s.path = *v;
    } else {
        auto tmp = env("TMPDIR");
        std::string dir = tmp && !tmp->empty() ? *tmp : "/tmp";
        if (!dir.ends_with('/')) dir += '/';
        s.path = dir + "varnel-native-bench-" + std::to_string(pid) + ".sqlite3";
    }
    s.keep = utf8_value(env, "VARNEL_BENCH_KEEP") == "1";
    if (auto v = utf8_value(env, "VARNEL_PAGE_SIZE")) s.page_size = parse_env_signed(*v).value_or(kFallbackPageSize);
    if (auto v = utf8_value(env, "VARNEL_UI_SOAK")) s.soak_ops = parse_env_unsigned(*v).value_or(kDefaultSoakOps);
    s.qif = utf8_value(env, "VARNEL_BENCH_QIF");
    return s;
}

bool bench_switch_journal(const EnvLookup& env) { return utf8_value(env, "VARNEL_IMPORT_JOURNAL") != "wal"; }

}  // namespace brackwin::native_bench
