// The program's entry: the headless native benchmark when VARNEL_NATIVE_BENCH
// asks for it; otherwise makes the run's invoke key, builds the configuration on
// its own thread with a large stack, and runs the desktop window until it closes.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "assets/asset_table.hpp"
#include "base/fatal.hpp"
#include "base/text.hpp"
#include "bridge/invoke_key.hpp"
#include "config/app_config.hpp"
#include "native_bench/native_bench.hpp"
#include "platform/desktop_app.hpp"

int main() {
    using namespace brackwin;

    // A value that is not UTF-8 starts the window as usual.
    if (const char* mode = std::getenv("VARNEL_NATIVE_BENCH"); mode && text::is_valid_utf8(mode)) {
        auto outcome = native_bench::run_native_bench(mode);
        if (!outcome) {
            std::fprintf(stderr, "native bench failed: %s\n", outcome.error().c_str());
            std::fflush(stderr);
            return 1;
        }
        return 0;
    }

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
