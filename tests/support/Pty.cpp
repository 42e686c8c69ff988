/*
 * Opens a pseudo-terminal master, records the path of its slave side, and moves bytes across the
 * line for tests. The constructor makes the master non-blocking. Send therefore retries refused
 * writes after polling for room. Receive and ReceiveAll poll for input before each read: Receive
 * collects up to an exact count before one deadline, and ReceiveAll drains until the line stays
 * quiet for the given time. CloseMaster is shared with the destructor and sets the descriptor to
 * -1, so calling it early makes the later call do nothing.
 */
#include "Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <thread>

namespace quorlan::test {

Pty::Pty() {
    // O_NOCTTY keeps the master from becoming the test's controlling terminal, and O_CLOEXEC keeps
    // it out of programs the test later executes.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Both grantpt and unlockpt must succeed before anyone can open the slave path.
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0)
        throw std::runtime_error("ptsname");
    slavePath_ = name;
    // With O_NONBLOCK set, read and write return EAGAIN instead of stalling, and the poll-based
    // loops below rely on that.
    int fl = ::fcntl(master_, F_GETFL);
    ::fcntl(master_, F_SETFL, fl | O_NONBLOCK);
}

Pty::~Pty() {
    CloseMaster();
}

void Pty::CloseMaster() {
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}

void Pty::Send(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t r = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
        } else {
            // Nothing was written, because the buffer is full or the call was interrupted: wait up
            // to 100 ms for room, then retry the remaining bytes.
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
}

void Pty::Send(const std::string& text) {
    Send(Bytes(text.begin(), text.end()));
}

Bytes Pty::Receive(std::size_t n, std::chrono::milliseconds timeout) {
    Bytes out;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{master_, POLLIN, 0};
        // On a timeout or poll error the loop checks the deadline again, so the wait never runs
        // past it.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        std::uint8_t buf[4096];
        // Asks only for what is still missing, e.g. n = 10 with 7 already received reads at most 3
        // bytes.
        ssize_t r = ::read(master_, buf, std::min(sizeof buf, n - out.size()));
        if (r > 0) {
            out.insert(out.end(), buf, buf + r);
        } else if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) {
            // The slave side is closed (EIO) with nothing left: wait until it is reopened or the
            // deadline passes, without spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return out;
}

Bytes Pty::ReceiveAll(std::chrono::milliseconds quiet) {
    Bytes out;
    for (;;) {
        pollfd p{master_, POLLIN, 0};
        // Stops once `quiet` ms pass with nothing new, or when poll reports a hangup or error
        // without POLLIN.
        if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0 || (p.revents & POLLIN) == 0) {
            return out;
        }
        std::uint8_t buf[4096];
        ssize_t r = ::read(master_, buf, sizeof buf);
        if (r <= 0)
            return out;
        out.insert(out.end(), buf, buf + r);
    }
}

}  // namespace quorlan::test
