// The program's entry: makes the run's invoke key, builds the configuration on
// its own thread with a large stack, and runs the desktop window until it closes.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "assets/asset_table.hpp"
#include "base/fatal.hpp"
#include "bridge/invoke_key.hpp"
#include "config/app_config.hpp"
#include "platform/desktop_app.hpp"

int main() {
    using namespace brackwin;

    auto key = bridge::new_invoke_key();
    if (!key) fatal("error while running Brackwin: " + key.error());

    std::optional<config::AppConfig> configuration;
    const bool started = config::run_on_thread_with_stack(config::kConfigStackBytes, [&] {
        try {
            configuration = config::generated_context(assets::embedded_page_files());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "failed to build the application configuration: %s\n", e.what());
            std::fflush(stderr);
            std::_Exit(101);
        }
    });
    if (!started) fatal("unable to create thread with 8MiB stack");

    return platform::run_desktop(*configuration, *key);
}
