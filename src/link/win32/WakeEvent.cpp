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
    if (Valid())
        ::SetEvent(WakeEventNative::Handle(this));
}

void WakeEvent::Clear() {
    if (Valid())
        ::ResetEvent(WakeEventNative::Handle(this));
}

}  // namespace quorlan
