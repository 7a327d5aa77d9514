// A value behind its own mutex. When an exception unwinds through a held lock the
// value may be half-changed. A value with a recovery puts itself back into a
// sound state then (a connection rolls back what the command left open, a slot
// empties), so one failed command never takes the whole program with it. Only
// when there is no recovery, or the recovery itself fails, is the lock poisoned:
// every later attempt to lock it ends the process instead of working on broken
// state.
#pragma once

#include <exception>
#include <mutex>
#include <utility>

#include "base/fatal.hpp"

namespace brackwin {

template <typename T>
class Guarded {
public:
    // Called with the lock held, while an exception unwinds through it.
    using Recovery = void (*)(T&);

    Guarded() = default;
    explicit Guarded(T value, Recovery recovery = nullptr) : value_(std::move(value)), recovery_(recovery) {}
    explicit Guarded(Recovery recovery) : recovery_(recovery) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    class Lock {
    public:
        explicit Lock(Guarded& owner)
            : owner_(owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {
            if (owner_.poisoned_) fatal("a shared state's lock is poisoned");
        }
        ~Lock() {
            if (std::uncaught_exceptions() <= exceptions_) return;
            if (!owner_.recovery_) {
                owner_.poisoned_ = true;
                return;
            }
            try {
                owner_.recovery_(owner_.value_);
            } catch (...) {
                owner_.poisoned_ = true;
            }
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
    Recovery recovery_ = nullptr;
    bool poisoned_ = false;
};

}  // namespace brackwin
