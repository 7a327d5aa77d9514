#include "schema/migrations.hpp"

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

namespace brackwin::schema {

namespace {

constexpr std::string_view kMigrationsJson =
#include "migrations_json.inc"
    ;

}  // namespace

std::span<const std::string> shipped_migrations() {
    static const std::vector<std::string> scripts =
        nlohmann::json::parse(kMigrationsJson).get<std::vector<std::string>>();
    return scripts;
}

const std::string* shipped_migration(int64_t version) {
    auto scripts = shipped_migrations();
    if (version < 1 || static_cast<uint64_t>(version) > scripts.size()) return nullptr;
    return &scripts[static_cast<size_t>(version - 1)];
}

}  // namespace brackwin::schema
