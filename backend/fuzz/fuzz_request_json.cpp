// The command host's request reader and the argument taking behind it. Any line
// must end in a request or an error text: no crash, no hang, no read outside the
// text. Where nlohmann's reader also accepts the text, both must read the same value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/json_doc.hpp"
#include "commands/args.hpp"
#include "commands/call.hpp"

namespace {

using brackwin::json::Ref;

// Every node once, the way commands read them.
void walk(Ref v, int depth) {
    if (depth > 600) __builtin_trap();  // the reader refuses deeper nesting
    (void)brackwin::json::describe(v);
    std::string scratch;
    switch (v.kind()) {
        case brackwin::json::Kind::String: (void)v.text(scratch); break;
        case brackwin::json::Kind::Array:
            for (Ref item : v) walk(item, depth + 1);
            break;
        case brackwin::json::Kind::Object:
            for (Ref key : v) {
                (void)key.text(scratch);
                walk(key.value_of_key(), depth + 1);
            }
            break;
        default: (void)v.raw(); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);

    auto doc = brackwin::json::Doc::parse(line);
    if (doc) {
        walk(doc->root(), 0);
        auto theirs = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
        if (!theirs.is_discarded() && doc->root().to_nlohmann() != theirs) __builtin_trap();
    }

    auto call = brackwin::commands::Call::from_request(line, [](brackwin::commands::Answer) {});
    if (call) {
        brackwin::commands::Args a("fuzz", call->args);
        (void)a.text("sql");
        (void)a.optional_text("dateOrder");
        (void)a.values("params");
        (void)a.i64("version");
        (void)a.u64("offset");
        (void)a.boolean("include");
        (void)a.texts("exts");
        (void)a.i64_list("seqs");
        (void)a.text_object("headers");
    }
    return 0;
}
