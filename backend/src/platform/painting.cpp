#include "platform/painting.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace brackwin::platform {

bool has_render_node(const std::filesystem::path& dri) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().starts_with("renderD")) return true;
    return false;
}

void prefer_cpu_painting_without_gpu(const std::filesystem::path& dri) {
    if (!has_render_node(dri)) ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

bool composite_layers(const std::filesystem::path& dri) {
    const char* forced = std::getenv("WEBKIT_FORCE_COMPOSITING_MODE");
    return has_render_node(dri) || (forced && std::string_view(forced) == "1");
}

}  // namespace brackwin::platform
