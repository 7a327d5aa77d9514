#include "commands/quicken_commands.hpp"

#include "base/text.hpp"
#include "files/quicken_snapshot.hpp"

namespace brackwin::commands {

// Neither command touches the open data file: the copy is read through the
// page's ATTACH, under the page-SQL gate.
Answer qm_snapshot(AppHandle&, const Args& a) {
    TAKE(path, a.text("path"));
    TAKE(copy, files::make_quicken_snapshot(path));
    return Answer::json(text::json_string(copy));
}

Answer discard_temp(AppHandle&, const Args& a) {
    TAKE(path, a.text("path"));
    files::discard_quicken_snapshot(path);
    return Answer::null();
}

}  // namespace brackwin::commands
