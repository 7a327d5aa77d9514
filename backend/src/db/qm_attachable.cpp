#include "db/qm_attachable.hpp"

#include <mutex>

namespace brackwin::db {

namespace {

std::mutex& place_mutex() {
    static std::mutex m;
    return m;
}

std::optional<std::string>& place() {
    static std::optional<std::string> path;
    return path;
}

}  // namespace

void set_qm_attachable(std::optional<std::string> path) {
    std::lock_guard lock(place_mutex());
    place() = std::move(path);
}

bool is_qm_attachable(std::string_view path) {
    std::lock_guard lock(place_mutex());
    return place() && *place() == path;
}

}  // namespace brackwin::db
