#include "assets/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace brackwin::assets {

std::optional<Asset> find_asset(std::span<const EmbeddedFile> table, std::string_view path) {
    auto it = std::lower_bound(table.begin(), table.end(), path,
                               [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
    if (it == table.end() || it->path != path) return std::nullopt;
    auto bytes = brotli_decompress(it->brotli, it->size);
    // The table is made by the build from bytes it compressed itself; a broken
    // entry answers like a missing one rather than serving a truncated file.
    if (!bytes) return std::nullopt;
    return Asset{std::move(*bytes), content_type_for(path)};
}

std::string_view content_type_for(std::string_view path) {
    struct Type {
        std::string_view extension, content_type;
    };
    static constexpr Type kTypes[] = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".json", "application/json"}, {".wasm", "application/wasm"},
        {".svg", "image/svg+xml"}, {".png", "image/png"},
        {".ico", "image/x-icon"}, {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (const auto& t : kTypes)
        if (path.ends_with(t.extension)) return t.content_type;
    return "application/octet-stream";
}

Result<std::string> brotli_decompress(std::span<const uint8_t> compressed, size_t size) {
    std::string out(size, '\0');
    size_t decoded = size;
    auto status = BrotliDecoderDecompress(compressed.size(), compressed.data(), &decoded,
                                          reinterpret_cast<uint8_t*>(out.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != size)
        return error("embedded file does not decompress to its recorded size");
    return out;
}

}  // namespace brackwin::assets
