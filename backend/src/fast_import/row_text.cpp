#include "fast_import/row_text.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/fatal.hpp"

namespace brackwin::fast_import {

RowText::RowText(std::string_view text) {
    if (text.size() > UINT32_MAX) fatal("row text longer than 4 GiB");
    void* memory = ::operator new(sizeof(Block) + text.size());
    block_ = new (memory) Block{{1}, static_cast<uint32_t>(text.size())};
    if (!text.empty()) std::memcpy(reinterpret_cast<char*>(block_ + 1), text.data(), text.size());
}

void RowText::release() noexcept {
    if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block_->~Block();
        ::operator delete(block_);
    }
}

RowDate::RowDate(std::string_view text) {
    if (text.size() > kMaxSize) fatal("row date longer than YYYY-MM-DD");
    std::copy(text.begin(), text.end(), chars_.begin());
    size_ = static_cast<uint8_t>(text.size());
}

RowFingerprint::RowFingerprint(std::string_view hex) : present_(true) {
    if (hex.size() != kSize) fatal("an import fingerprint is eight hex digits");
    std::copy(hex.begin(), hex.end(), chars_.begin());
}

RowText TextInterner::intern(std::string_view text) {
    if (auto found = seen_.find(text); found != seen_.end()) return found->second;
    RowText copy(text);
    if (seen_.size() < kMaxTexts) seen_.emplace(*copy, copy);
    return copy;
}

}  // namespace brackwin::fast_import
