// A value behind its own mutex, with lock poisoning: when an exception unwinds
// through a held lock, the value may be half-changed, so every later attempt to
// lock it ends the process instead of working on broken state.
#pragma once

#include <exception>
#include <mutex>
#include <utility>

#include "base/fatal.hpp"

namespace brackwin {

template <typename T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    class Lock {
    public:
        explicit Lock(Guarded& owner)
            : owner_(owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {
            if (owner_.poisoned_) fatal("a shared state's lock is poisoned");
        }
        ~Lock() {
            if (std::uncaught_exceptions() > exceptions_) owner_.poisoned_ = true;
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

        T& operator*() { return owner_.value_; }
        T* operator->() { return &owner_.value_; }

    private:
        Guarded& owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    Lock lock() { return Lock(*this); }

private:
    std::mutex mutex_;
    T value_{};
    bool poisoned_ = false;
};

}  // namespace brackwin
