// The QIF reader. Any bytes must parse without a crash or a hang, and cutting
// the text into chunks for parallel workers must never change the result: the
// chunked parse of every worker count equals the sequential one.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fast_import/qif_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    using brackwin::fast_import::DateOrder;
    // The first byte picks the date order and the worker count; the rest is the file.
    const DateOrder orders[] = {DateOrder::MDY, DateOrder::DMY, DateOrder::YMD};
    const DateOrder order = orders[data[0] % 3];
    const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
    // The chunked path takes the text parse_qif_text would give it: the file without its first byte
    // order mark. (A second mark is text; the sequential parse must be given the file itself, or it
    // would drop that one too.)
    std::string_view text = file;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

    // The same byte picks the worker count, 2 to 5, so one run starts one set of threads.
    const unsigned workers = 2 + (data[0] / 3) % 4;
    const auto sequential = brackwin::fast_import::parse_qif_text(file, order, 1);
    if (!(brackwin::fast_import::parse_qif_chunks(text, order, workers) == sequential)) __builtin_trap();
    return 0;
}
