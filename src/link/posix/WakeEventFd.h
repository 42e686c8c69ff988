#pragma once
// The descriptor behind a WakeEvent, for the POSIX port's poll.
#include "WakeEvent.h"

namespace quorlan {

struct WakeEventNative {
    // The eventfd, readable while `wake` is signalled; -1 for nullptr or an event the system
    // refused.
    static int Fd(const WakeEvent* wake);
};

}  // namespace quorlan
