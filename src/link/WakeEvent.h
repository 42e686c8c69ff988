#pragma once
// A wake-up the worker's idle wait can block on. The front ends write the worker's shared flags
// from their own threads; every such write signals this event, so a worker that has nothing to
// do sleeps in poll on the port and this descriptor instead of waking every millisecond to look.
#include <atomic>
#include <cstdint>

namespace quorlan {

class WakeEvent {
public:
    WakeEvent();  // an eventfd; Fd() is -1 when the system refused one
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // Makes Fd() readable until the next Clear. Safe from any thread.
    void Signal();
    // Makes Fd() unreadable again. The waiter calls it after its wait and before it reads the
    // flags again, so a write that comes later always leaves the descriptor readable.
    void Clear();
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

// An atomic whose every write signals a WakeEvent. It reads and writes like std::atomic<T> in the
// forms the link and its front ends use.
template <typename T>
class Signalled {
public:
    Signalled(T initial, WakeEvent& wake) : value_(initial), wake_(wake) {}
    Signalled(const Signalled&) = delete;
    Signalled& operator=(const Signalled&) = delete;

    T load() const { return value_.load(); }
    operator T() const { return value_.load(); }
    void store(T v) {
        value_.store(v);
        wake_.Signal();
    }
    Signalled& operator=(T v) {
        store(v);
        return *this;
    }
    bool compare_exchange_strong(T& expected, T desired) {
        const bool swapped = value_.compare_exchange_strong(expected, desired);
        if (swapped)
            wake_.Signal();
        return swapped;
    }

private:
    std::atomic<T> value_;
    WakeEvent& wake_;
};

}  // namespace quorlan
