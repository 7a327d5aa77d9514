// The generated schema text (build tree: generated/schema_sql.inc).
#include "schema/schema.hpp"

namespace brackwin::schema {

const std::string_view kSchemaSql =
#include "schema_sql.inc"
    ;

}  // namespace brackwin::schema
