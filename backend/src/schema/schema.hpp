// The data-file schema at its newest version as one SQL script, generated at
// build time from the page's migrations (scripts/dump-schema), so the back end's
// copy can never differ from the page's. Ends with "PRAGMA user_version = N;".
#pragma once

#include <string_view>

namespace brackwin::schema {

extern const std::string_view kSchemaSql;

}  // namespace brackwin::schema
