// The migration scripts the program ships, generated at build time from the
// page's migrations (scripts/dump-schema): `db_migrate` runs these and nothing
// else, so page SQL can never reshape the schema or the meta table its own way.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace brackwin::schema {

// Script i (from 0) is migration i + 1.
std::span<const std::string> shipped_migrations();

// The script of migration `version`, or nullptr when the program has none of that number.
const std::string* shipped_migration(int64_t version);

}  // namespace brackwin::schema
