// A list in one block of memory, like std::vector, that can also be filled by
// several threads at once. A vector constructs every element on the thread
// that resizes it; for the row list of a large file that is one core writing
// hundreds of megabytes before any worker starts. Here the block is taken
// first and workers construct elements straight into its spare slots.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "base/fatal.hpp"

namespace brackwin::fast_import {

template <typename T>
class SlotList {
    static_assert(std::is_nothrow_move_constructible_v<T>, "slots are moved when the block grows");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    SlotList() noexcept = default;
    explicit SlotList(size_t count) { resize(count); }
    SlotList(std::initializer_list<T> items) {
        reserve(items.size());
        size_ = static_cast<size_t>(std::uninitialized_copy(items.begin(), items.end(), data_) - data_);
    }
    SlotList(const SlotList& other) {
        reserve(other.size_);
        std::uninitialized_copy(other.begin(), other.end(), data_);
        size_ = other.size_;
    }
    SlotList(SlotList&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    SlotList& operator=(SlotList other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        return *this;
    }
    ~SlotList() { release(); }

    size_t size() const noexcept { return size_; }
    size_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }
    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    T* begin() noexcept { return data_; }
    T* end() noexcept { return data_ + size_; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + size_; }
    T& operator[](size_t i) noexcept { return data_[i]; }
    const T& operator[](size_t i) const noexcept { return data_[i]; }
    const T& at(size_t i) const {
        if (i >= size_) throw std::out_of_range("SlotList::at");
        return data_[i];
    }
    T& back() noexcept { return data_[size_ - 1]; }

    void reserve(size_t count) {
        if (count <= capacity_) return;
        T* block = std::allocator<T>().allocate(count);
        std::uninitialized_move(data_, data_ + size_, block);
        std::destroy_n(data_, size_);
        if (data_) std::allocator<T>().deallocate(data_, capacity_);
        data_ = block;
        capacity_ = count;
    }
    void resize(size_t count) {
        if (count < size_) {
            std::destroy(data_ + count, data_ + size_);
        } else {
            reserve(count);
            std::uninitialized_value_construct(data_ + size_, data_ + count);
        }
        size_ = count;
    }
    void clear() noexcept { resize(0); }
    void push_back(T item) {
        if (size_ == capacity_) reserve(capacity_ == 0 ? 1 : capacity_ * 2);
        std::construct_at(data_ + size_, std::move(item));
        ++size_;
    }

    // The capacity() - size() slots after the last element, holding no
    // elements. Whoever constructs elements there (from any thread) hands the
    // first `count` of them to the list with adopt_spare; no other slot may then
    // hold a live element.
    T* spare() noexcept { return data_ + size_; }
    void adopt_spare(size_t count) noexcept {
        if (count > capacity_ - size_) fatal("more elements adopted than spare slots");
        size_ += count;
    }

    bool operator==(const SlotList& other) const { return std::equal(begin(), end(), other.begin(), other.end()); }

private:
    void release() noexcept {
        std::destroy_n(data_, size_);
        if (data_) std::allocator<T>().deallocate(data_, capacity_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace brackwin::fast_import
