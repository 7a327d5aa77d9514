// A list read like std::vector in one pointer instead of three: its size and
// capacity sit in front of the elements, in the block itself. A staged row
// holds two lists (split lines, tags) that most rows leave empty, so in a file
// of millions of rows the 16 bytes an empty vector spends beyond a pointer add
// up to tens of megabytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/fatal.hpp"

namespace brackwin::fast_import {

template <typename T>
class CompactList {
    struct alignas(8) Header {
        uint32_t size;
        uint32_t capacity;
    };
    static_assert(alignof(T) <= alignof(Header), "elements start right after the header");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    CompactList() noexcept = default;
    CompactList(std::initializer_list<T> items) { assign(items.begin(), items.end()); }
    CompactList(const CompactList& other) { assign(other.begin(), other.end()); }
    CompactList(CompactList&& other) noexcept : head_(std::exchange(other.head_, nullptr)) {}
    CompactList& operator=(const CompactList& other) {
        if (this != &other) {
            clear();
            assign(other.begin(), other.end());
        }
        return *this;
    }
    CompactList& operator=(CompactList&& other) noexcept {
        if (this != &other) {
            free_block();
            head_ = std::exchange(other.head_, nullptr);
        }
        return *this;
    }
    CompactList& operator=(std::initializer_list<T> items) {
        clear();
        assign(items.begin(), items.end());
        return *this;
    }
    ~CompactList() { free_block(); }

    size_t size() const noexcept { return head_ ? head_->size : 0; }
    size_t capacity() const noexcept { return head_ ? head_->capacity : 0; }
    bool empty() const noexcept { return size() == 0; }
    T* begin() noexcept { return head_ ? items() : nullptr; }
    T* end() noexcept { return begin() + size(); }
    const T* begin() const noexcept { return head_ ? items() : nullptr; }
    const T* end() const noexcept { return begin() + size(); }
    T& operator[](size_t i) noexcept { return items()[i]; }
    const T& operator[](size_t i) const noexcept { return items()[i]; }
    T& at(size_t i) {
        if (i >= size()) throw std::out_of_range("CompactList::at");
        return items()[i];
    }
    const T& at(size_t i) const {
        if (i >= size()) throw std::out_of_range("CompactList::at");
        return items()[i];
    }
    T& back() noexcept { return items()[size() - 1]; }
    const T& back() const noexcept { return items()[size() - 1]; }

    void reserve(size_t count) {
        if (count <= capacity()) return;
        if (count > UINT32_MAX) fatal("a row's list outgrew 4 billion entries");
        void* memory = ::operator new(sizeof(Header) + count * sizeof(T));
        auto* head = new (memory) Header{0, static_cast<uint32_t>(count)};
        T* to = reinterpret_cast<T*>(head + 1);
        if (head_) {
            std::uninitialized_move(items(), items() + head_->size, to);
            head->size = head_->size;
            free_block();
        }
        head_ = head;
    }
    void push_back(const T& item) { emplace_back(item); }
    void push_back(T&& item) { emplace_back(std::move(item)); }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        if (size() == capacity()) {
            // Built aside first: `args` may name an element the growth moves.
            T item(std::forward<Args>(args)...);
            reserve(std::max<size_t>(1, capacity() * 2));
            return *std::construct_at(items() + head_->size++, std::move(item));
        }
        return *std::construct_at(items() + head_->size++, std::forward<Args>(args)...);
    }
    void clear() noexcept {
        if (!head_) return;
        std::destroy(items(), items() + head_->size);
        head_->size = 0;
    }

    friend bool operator==(const CompactList& a, const CompactList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    template <typename U>
    friend bool operator==(const CompactList& a, const std::vector<U>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const T& x, const U& y) { return x == y; });
    }

private:
    T* items() const noexcept { return reinterpret_cast<T*>(head_ + 1); }
    template <typename It>
    void assign(It first, It last) {
        reserve(static_cast<size_t>(std::distance(first, last)));
        for (; first != last; ++first) emplace_back(*first);
    }
    void free_block() noexcept {
        if (!head_) return;
        std::destroy(items(), items() + head_->size);
        head_->~Header();
        ::operator delete(static_cast<void*>(head_));
        head_ = nullptr;
    }

    Header* head_ = nullptr;
};

}  // namespace brackwin::fast_import
