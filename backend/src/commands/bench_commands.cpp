#include "commands/bench_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include "base/text.hpp"
#include "commands/args.hpp"

namespace brackwin::commands {

namespace {

// A QIF file above this size goes to the back end's own import; the page reads only smaller ones.
constexpr uintmax_t kLargestPassedQif = 2'000'000;
// Other files (OFX, CSV) have no reader but the page's, which takes them whole as the Import screen does.
// The cap keeps a mistyped path (a disk image, say) from being read into memory and sent over the bridge.
constexpr uintmax_t kLargestPassedText = 64'000'000;

bool is_qif_name(std::string_view path) {
    if (path.size() < 4) return false;
    std::string ext(path.substr(path.size() - 4));
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".qif";
}

// A variable that is absent or not valid UTF-8 counts as absent.
std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !text::is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

Answer optional_text_answer(const std::optional<std::string>& v) {
    return v ? Answer::json(text::json_string(*v)) : Answer::null();
}

// The value as a quoted text with quotes, backslashes and control characters escaped.
std::string quoted_for_log(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    return out + "\"";
}

// One write per line, so lines of concurrent callers never interleave.
void print_line(std::FILE* stream, const std::string& line) {
    std::string with_end = line + "\n";
    std::fwrite(with_end.data(), 1, with_end.size(), stream);
    std::fflush(stream);
}

}  // namespace

Answer soak_count(AppHandle&, const Args&) {
    auto value = env_text("VARNEL_UI_SOAK");
    print_line(stderr, "soak_count env=" + (value ? "Some(" + quoted_for_log(*value) + ")" : std::string("None")));
    return optional_text_answer(value);
}

Answer bench_mode(AppHandle&, const Args&) { return optional_text_answer(env_text("VARNEL_BENCH_MODE")); }

Answer bench_input(AppHandle&, const Args&) {
    auto path = env_text("VARNEL_BENCH");
    if (!path) return Answer::null();
    auto take_path_itself = [&] { return Answer::json("[" + text::json_string(*path) + ",\"\"]"); };
    // A Quicken bundle, a folder or a large file: the page takes the path itself.
    if (path->ends_with(".quicken")) return take_path_itself();
    struct stat st {};
    if (::stat(path->c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return take_path_itself();
        const auto size = static_cast<uintmax_t>(st.st_size);
        if (size > (is_qif_name(*path) ? kLargestPassedQif : kLargestPassedText)) return take_path_itself();
    }
    std::ifstream in(*path, std::ios::binary);
    if (!in) return Answer::null();
    std::ostringstream contents;
    contents << in.rdbuf();
    if (in.bad()) return Answer::null();
    std::string text_ = std::move(contents).str();
    if (!text::is_valid_utf8(text_)) return Answer::null();
    return Answer::json("[" + text::json_string(*path) + "," + text::json_string(text_) + "]");
}

Answer bench_report(AppHandle& app, const Args& args) {
    TAKE(report, args.text("report"));
    // A failed benchmark still prints what it has, then ends with status 1 so a harness cannot take it for a run.
    const json::Ref failed = args.find("failed");
    if (failed.valid() && !failed.is_null() && !failed.is_bool())
        return Answer::failure(args.invalid("failed", json::invalid_type(failed, "a boolean")).message);
    print_line(stdout, report);
    app.runtime.exit(failed.valid() && failed.is_bool() && failed.as_bool() ? 1 : 0);
    return Answer::null();
}

Answer perf_log(AppHandle&, const Args& args) {
    TAKE(line, args.text("line"));
    print_line(stdout, "PERF " + line);
    if (auto file = env_text("VARNEL_PERF_LOG")) {
        int fd = ::open(file->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0) {
            std::string with_end = line + "\n";
            // A failed write is ignored: the log is a diagnostic, never a reason to fail.
            [[maybe_unused]] ssize_t written = ::write(fd, with_end.data(), with_end.size());
            ::close(fd);
        }
    }
    return Answer::null();
}

}  // namespace brackwin::commands
