// How WebKit paints the page on this machine. WebKit rasterises the page's tiles
// with Skia through OpenGL and composites its layers through OpenGL; on a machine
// without a GPU that OpenGL is Mesa's software renderer (llvmpipe). There the same
// tiles paint several milliseconds faster per frame with Skia's own CPU rasteriser
// on WebKit's painting threads, and a frame reaches the screen sooner still when
// WebKit paints the page without compositing layers at all: llvmpipe spends every
// core on each frame's composite, and a key in the register's editor took twice as
// long to show (40-60 ms against 20-25 ms in a virtual display).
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

// Whether WebKit should composite the page's layers: only with a render node, or when the
// environment asks for it (WEBKIT_FORCE_COMPOSITING_MODE=1, which WebKit itself reads).
bool composite_layers(const std::filesystem::path& dri = "/dev/dri");

}  // namespace brackwin::platform
