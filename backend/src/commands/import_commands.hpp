// The staged QIF import's commands: stage a file, page through its rows, set
// include flags, commit or discard it, and the one-step import from file to
// data file; the undo of an import; plus the page's bulk row insert.
#pragma once

#include "commands/args.hpp"

namespace brackwin::commands {

Answer import_stage_file(AppHandle& app, const Args& args);
Answer import_preview_page(AppHandle& app, const Args& args);
Answer import_set_include(AppHandle& app, const Args& args);
Answer import_commit(AppHandle& app, const Args& args);
Answer import_discard(AppHandle& app, const Args& args);
Answer import_qif_file(AppHandle& app, const Args& args);
Answer import_rows(AppHandle& app, const Args& args);
Answer undo_import(AppHandle& app, const Args& args);

}  // namespace brackwin::commands
