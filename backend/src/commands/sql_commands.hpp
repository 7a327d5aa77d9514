// The generic SQL commands of the page: query, run, exec, migrate, batch, and
// the typed meta writes. The schema and every bookkeeping rule live on the page;
// these know nothing about tables beyond `meta`.
#pragma once

#include "commands/args.hpp"

namespace brackwin::commands {

Answer db_query(AppHandle& app, const Args& args);
Answer db_query_all(AppHandle& app, const Args& args);
Answer db_run(AppHandle& app, const Args& args);
Answer db_exec(AppHandle& app, const Args& args);
Answer db_migrate(AppHandle& app, const Args& args);
Answer db_batch(AppHandle& app, const Args& args);
Answer meta_set(AppHandle& app, const Args& args);
Answer meta_del(AppHandle& app, const Args& args);

}  // namespace brackwin::commands
