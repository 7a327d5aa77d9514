#include "files/recent_list.hpp"

#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/text.hpp"
#include "files/text_file.hpp"

namespace brackwin::files {

bool path_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> load_recent_files(const std::string& recent_path) {
    std::ifstream in(recent_path, std::ios::binary);
    if (!in) return {};
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto parsed = nlohmann::json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_array()) return {};
    std::vector<std::string> out;
    for (const auto& item : parsed) {
        if (!item.is_string()) return {};
        out.push_back(item.get<std::string>());
    }
    return out;
}

namespace {

void write_recent_files(const std::string& recent_path, std::vector<std::string> list) {
    if (list.size() > kRecentLimit) list.resize(kRecentLimit);
    std::string body = "[";
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) body.push_back(',');
        text::append_json_string(body, list[i]);
    }
    body.push_back(']');
    // Replaced whole, so a crash mid-write cannot leave a list that reads as empty.
    (void)write_text_file(recent_path, body);
}

}  // namespace

void remember_recent_file(const std::string& recent_path, const std::string& data_path) {
    std::string entry = text::display_form(data_path);
    auto list = load_recent_files(recent_path);
    std::erase(list, entry);
    list.insert(list.begin(), entry);
    write_recent_files(recent_path, std::move(list));
}

void remember_kept_copy(const std::string& recent_path, const std::string& data_path, const std::string& kept_path) {
    std::string entry = text::display_form(kept_path);
    auto list = load_recent_files(recent_path);
    std::erase(list, entry);
    const bool data_file_first = !list.empty() && list.front() == text::display_form(data_path);
    list.insert(list.begin() + (data_file_first ? 1 : 0), entry);
    write_recent_files(recent_path, std::move(list));
}

}  // namespace brackwin::files
