// The texts of a staged row in one pointer each. A large file holds millions
// of rows whose payees, categories and memos repeat a few hundred texts: a
// text is kept once, immutable and counted, and every row that names it points
// at that copy. A row reads its texts as it would optional strings.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <compare>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/fatal.hpp"
#include "fast_import/fast_hash.hpp"

namespace brackwin::fast_import {

// A text held in place of an optional string compares with what such a string is compared with, and prints as
// one: `T` reads as true when it holds a text, and `*` gives the text.
template <class T>
struct ReadsAsOptionalText {
    friend bool operator==(const T& a, std::nullopt_t) noexcept { return !a; }
    friend bool operator==(const T& a, std::string_view b) noexcept { return a && *a == b; }
    friend bool operator==(const T& a, const std::string& b) noexcept { return a && *a == b; }
    friend bool operator==(const T& a, const char* b) noexcept { return a && *a == std::string_view(b); }
    friend bool operator==(const T& a, const std::optional<std::string>& b) noexcept {
        return b ? a == *b : !a;
    }
    friend std::ostream& operator<<(std::ostream& out, const T& t) {
        return t ? out << '"' << *t << '"' : out << "nullopt";
    }
};

class RowText : public ReadsAsOptionalText<RowText> {
public:
    RowText() noexcept = default;
    RowText(std::nullopt_t) noexcept {}  // implicit: a row reads its texts as optionals
    RowText(std::string_view text);
    RowText(const std::string& text) : RowText(std::string_view(text)) {}
    RowText(const char* text) : RowText(std::string_view(text)) {}
    RowText(const std::optional<std::string>& text)
        : RowText(text ? RowText(std::string_view(*text)) : RowText()) {}

    RowText(const RowText& other) noexcept : block_(other.block_) { retain(); }
    RowText(RowText&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    RowText& operator=(const RowText& other) noexcept {
        if (block_ != other.block_) {
            release();
            block_ = other.block_;
            retain();
        }
        return *this;
    }
    RowText& operator=(RowText&& other) noexcept {
        if (this != &other) {
            release();
            block_ = other.block_;
            other.block_ = nullptr;
        }
        return *this;
    }
    ~RowText() { release(); }

    bool has_value() const noexcept { return block_ != nullptr; }
    explicit operator bool() const noexcept { return block_ != nullptr; }
    // The text; only when has_value().
    std::string_view operator*() const noexcept { return {block_->chars(), block_->size}; }
    struct Arrow {
        std::string_view text;
        const std::string_view* operator->() const noexcept { return &text; }
    };
    Arrow operator->() const noexcept { return Arrow{**this}; }
    std::string_view value_or(std::string_view fallback) const noexcept { return block_ ? **this : fallback; }
    std::optional<std::string> to_optional() const {
        return block_ ? std::optional<std::string>(std::string(**this)) : std::nullopt;
    }
    void reset() noexcept {
        release();
        block_ = nullptr;
    }
    // Whether both point at one copy (a text and its copies, or one interned text).
    bool shares(const RowText& other) const noexcept { return block_ == other.block_; }

    friend bool operator==(const RowText& a, const RowText& b) noexcept {
        if (a.block_ == b.block_) return true;
        return a && b && *a == *b;
    }

private:
    struct Block {
        std::atomic<uint32_t> refs;
        uint32_t size;
        const char* chars() const noexcept { return reinterpret_cast<const char*>(this + 1); }
    };
    void retain() const noexcept {
        // A count that wrapped would free a text still in use; no file holds
        // that many rows, so reaching it is a fault, not an input to handle.
        if (block_ && block_->refs.fetch_add(1, std::memory_order_relaxed) == UINT32_MAX)
            fatal("a row text shared more than 4 billion times");
    }
    void release() noexcept;

    Block* block_ = nullptr;
};

// A row's date, "YYYY-MM-DD", held in place instead of in a string of 32 bytes.
class RowDate {
public:
    static constexpr size_t kMaxSize = 10;
    RowDate() noexcept = default;
    RowDate(std::string_view text);  // implicit: a row reads its date as a text
    RowDate(const std::string& text) : RowDate(std::string_view(text)) {}
    RowDate(const char* text) : RowDate(std::string_view(text)) {}
    operator std::string_view() const noexcept { return {chars_.data(), size_}; }
    std::string_view view() const noexcept { return *this; }
    bool empty() const noexcept { return size_ == 0; }

    friend bool operator==(const RowDate& a, const RowDate& b) noexcept { return a.view() == b.view(); }
    friend std::strong_ordering operator<=>(const RowDate& a, const RowDate& b) noexcept {
        return a.view() <=> b.view();
    }
    friend bool operator==(const RowDate& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const RowDate& a, const char* b) noexcept { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& out, const RowDate& d) { return out << d.view(); }

private:
    std::array<char, kMaxSize> chars_{};
    uint8_t size_ = 0;
};

// A row's import fingerprint, eight hex digits, held in place: each row has
// its own, so a shared copy would save nothing.
class RowFingerprint : public ReadsAsOptionalText<RowFingerprint> {
public:
    static constexpr size_t kSize = 8;
    RowFingerprint() noexcept = default;
    RowFingerprint(std::nullopt_t) noexcept {}  // implicit: a row reads it as an optional text
    RowFingerprint(std::string_view hex);
    RowFingerprint(const std::string& hex) : RowFingerprint(std::string_view(hex)) {}
    RowFingerprint(const char* hex) : RowFingerprint(std::string_view(hex)) {}

    bool has_value() const noexcept { return present_; }
    explicit operator bool() const noexcept { return present_; }
    std::string_view operator*() const noexcept { return {chars_.data(), kSize}; }
    std::optional<std::string> to_optional() const {
        return present_ ? std::optional<std::string>(std::string(**this)) : std::nullopt;
    }
    void reset() noexcept { present_ = false; }

    friend bool operator==(const RowFingerprint& a, const RowFingerprint& b) noexcept {
        return a.present_ == b.present_ && (!a.present_ || a.chars_ == b.chars_);
    }

private:
    std::array<char, kSize> chars_{};
    bool present_ = false;
};

// Hands back one shared copy of each text it has seen, so a reader keeps one
// copy of a payee that fills a million rows. It remembers a bounded number of
// texts: a file of distinct memos costs no more than one copy each.
class TextInterner {
public:
    RowText intern(std::string_view text);

private:
    static constexpr size_t kMaxTexts = 1 << 14;
    FastStrMap<RowText> seen_;  // keys view the texts' own copies
};

}  // namespace brackwin::fast_import
