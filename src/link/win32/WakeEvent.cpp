// The wake event on Windows: a manual-reset event, signalled until it is reset.
#include "WakeEvent.h"

#include "win32/WakeEventHandle.h"

namespace quorlan {

WakeEvent::WakeEvent()
    : native_(reinterpret_cast<std::intptr_t>(::CreateEventW(nullptr, TRUE, FALSE, nullptr))) {}

WakeEvent::~WakeEvent() {
    if (Valid())
        ::CloseHandle(WakeEventNative::Handle(this));
}

bool WakeEvent::Valid() const {
    return native_ != 0;
}

HANDLE WakeEventNative::Handle(const WakeEvent* wake) {
    return wake != nullptr ? reinterpret_cast<HANDLE>(wake->native_) : nullptr;
}

void WakeEvent::Signal() {
    if (!Valid())
        return;
    signalled_.store(true);
    ::SetEvent(WakeEventNative::Handle(this));
}

void WakeEvent::Clear() {
    if (!Valid() || !signalled_.exchange(false))
        return;
    // A manual-reset event: reset it only once it is set, or the set still to come would stay.
    const HANDLE event = WakeEventNative::Handle(this);
    if (::WaitForSingleObject(event, 0) == WAIT_OBJECT_0)
        ::ResetEvent(event);
    else
        signalled_.store(true);
}

}  // namespace quorlan
