#pragma once
// A wake-up the worker's idle wait can block on. The front ends write the worker's shared flags
// from their own threads; every such write signals this event, so a worker that has nothing to
// do sleeps on the port and this event together instead of waking every millisecond to look.
//
// The waits take it as a `const WakeEvent*` (nullptr: nothing to wake for). What the system
// waits on behind it (an eventfd, an event HANDLE) only the system's own port sees, through
// WakeEventNative in posix/ or win32/, so this header and the link stay free of system headers.
#include <atomic>
#include <cstdint>

namespace quorlan {

class WakeEvent {
public:
    WakeEvent();  // Valid() is false when the system refused one
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // Leaves the event signalled until the next Clear. Safe from any thread.
    void Signal();
    // Resets the event. The waiter calls it after its wait and before it reads the flags again,
    // so a write that comes later always leaves the event signalled. It costs no system call
    // when nothing signalled the event since the last Clear (nearly every wait of a transfer).
    void Clear();
    // A wait can block on it. Without one, a waiter must look at the flags every millisecond.
    bool Valid() const;

private:
    friend struct WakeEventNative;
    std::intptr_t native_;  // the system's object: a descriptor or a HANDLE
    // Set before the system's object is signalled, taken by the Clear that resets it. A Clear
    // that meets a signal half made (the flag set, the object not yet) sets the flag again, so
    // the next Clear resets what the signal leaves: at most one extra wake-up, never a spin.
    std::atomic<bool> signalled_{false};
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
