// How WebKit paints the page on this machine. WebKit rasterises the page's tiles
// with Skia through OpenGL; on a machine without a GPU that OpenGL is Mesa's
// software renderer, and the same tiles paint several milliseconds faster per
// frame with Skia's own CPU rasteriser on WebKit's painting threads.
#pragma once

#include <filesystem>

namespace brackwin::platform {

// Whether the folder of DRM devices holds a render node ("renderD128" ...), the
// device through which OpenGL reaches a GPU.
bool has_render_node(const std::filesystem::path& dri = "/dev/dri");

// Without a render node, asks WebKit for CPU rasterisation. Must run before any
// thread starts (it sets the environment the web process inherits); a choice the
// user already made in the environment is kept.
void prefer_cpu_painting_without_gpu(const std::filesystem::path& dri = "/dev/dri");

}  // namespace brackwin::platform
