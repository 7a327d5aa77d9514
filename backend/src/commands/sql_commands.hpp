// The generic SQL commands of the page: query, run, exec, migrate, batch, and
// the typed meta writes. The schema and every bookkeeping rule live on the page;
// these know nothing about tables beyond `meta`.
#pragma once

#include "commands/call.hpp"

namespace brackwin::commands {

Answer db_query(AppHandle& app, json::Ref args);
Answer db_run(AppHandle& app, json::Ref args);
Answer db_exec(AppHandle& app, json::Ref args);
Answer db_migrate(AppHandle& app, json::Ref args);
Answer db_batch(AppHandle& app, json::Ref args);
Answer meta_set(AppHandle& app, json::Ref args);
Answer meta_del(AppHandle& app, json::Ref args);

}  // namespace brackwin::commands
