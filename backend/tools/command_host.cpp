// The command host: the real router and shared states behind a JSON-lines
// protocol on standard input and output, so the page's tests can drive the real
// back end. It chooses its data file exactly as start-up does (VARNEL_DB, else
// the data folder under XDG_DATA_HOME). BRACKWIN_TEST_CA_FILE names a test
// certificate authority that https_request trusts beside the system's store;
// only the host reads it, never the window.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/setup.hpp"
#include "host/line_server.hpp"

int main() {
    auto states = brackwin::app::setup_app(brackwin::app::setup_input_from_environment());
    if (!states) {
        std::fprintf(stderr, "Failed to setup app: %s\n", states.error().c_str());
        return 1;
    }
    if (const char* ca = std::getenv("BRACKWIN_TEST_CA_FILE"); ca && *ca)
        states->online = std::make_unique<brackwin::state::OnlineState>(brackwin::state::OnlineState{ca});
    return brackwin::host::serve_json_lines(*states, std::cin, stdout, 2);
}
