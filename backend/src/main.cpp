// The program's entry. Until the desktop window exists, the program serves the
// page's commands over standard input and output (the command host protocol).
#include <cstdio>
#include <iostream>

#include "app/setup.hpp"
#include "host/line_server.hpp"

int main() {
    auto states = brackwin::app::setup_app(brackwin::app::setup_input_from_environment());
    if (!states) {
        std::fprintf(stderr, "Failed to setup app: %s\n", states.error().c_str());
        return 1;
    }
    std::fprintf(stderr, "Brackwin is serving commands on standard input, one JSON request per line.\n");
    return brackwin::host::serve_json_lines(*states, std::cin, stdout, 4);
}
