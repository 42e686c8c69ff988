#pragma once
// The event behind a WakeEvent, for the Win32 port's WaitForMultipleObjects.
#include <windows.h>

#include "WakeEvent.h"

namespace quorlan {

struct WakeEventNative {
    // A manual-reset event, signalled while `wake` is; nullptr for nullptr or an event the
    // system refused.
    static HANDLE Handle(const WakeEvent* wake);
};

}  // namespace quorlan
