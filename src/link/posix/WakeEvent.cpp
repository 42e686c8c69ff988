// The wake event on Linux: an eventfd, readable while signalled.
#include "WakeEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "posix/WakeEventFd.h"

namespace quorlan {

WakeEvent::WakeEvent() : native_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeEvent::~WakeEvent() {
    if (Valid())
        ::close(WakeEventNative::Fd(this));
}

bool WakeEvent::Valid() const {
    return native_ >= 0;
}

int WakeEventNative::Fd(const WakeEvent* wake) {
    return wake != nullptr && wake->Valid() ? static_cast<int>(wake->native_) : -1;
}

void WakeEvent::Signal() {
    const int fd = WakeEventNative::Fd(this);
    if (fd < 0)
        return;
    signalled_.store(true);
    const eventfd_t one = 1;
    // The counter cannot overflow in practice; EAGAIN would mean it is readable anyway.
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void WakeEvent::Clear() {
    const int fd = WakeEventNative::Fd(this);
    if (fd < 0)
        return;
    if (!signalled_.exchange(false))
        return;
    eventfd_t count = 0;
    ssize_t r = 0;
    while ((r = ::read(fd, &count, sizeof count)) < 0 && errno == EINTR) {
    }
    if (r < 0 && errno == EAGAIN)
        signalled_.store(true);  // the signal's write is still to come
}

}  // namespace quorlan
