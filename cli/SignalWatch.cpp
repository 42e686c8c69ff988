/*
 * Watches SIGINT, SIGTERM and SIGHUP on a thread of its own. Install ignores SIGPIPE, blocks the
 * three signals, opens a signalfd for them and an eventfd, then starts Run. Run polls both
 * descriptors and passes each signal read, with its running count, to the callback. Remove wakes
 * Run through the eventfd, joins it and closes both descriptors.
 */
#include "SignalWatch.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace quorlan::cli {

SignalWatch::~SignalWatch() {
    Remove();
}

bool SignalWatch::Install(Callback callback) {
    callback_ = std::move(callback);
    // Process-wide, and inherited by no program: quorlan-cli starts none.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGPIPE, &ignore, nullptr) != 0) {
        return false;
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    // Blocked signals take no default action and stay queued, so the signalfd can read them.
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
        return false;
    }
    signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (signalFd_ < 0 || wakeFd_ < 0) {
        // Closes whichever descriptor was opened; the signals stay blocked.
        Remove();
        return false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

void SignalWatch::Remove() {
    if (thread_.joinable()) {
        std::uint64_t one = 1;
        // Wakes the poll in Run so the thread returns and join can finish; the descriptors are
        // closed only after that.
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    if (signalFd_ >= 0) {
        ::close(signalFd_);
        signalFd_ = -1;
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
}

void SignalWatch::Run() {
    for (;;) {
        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int rc = ::poll(fds, 2, -1);
        if (rc < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // The wake request is checked first, so Remove ends the thread even while a signal is
        // pending.
        if ((fds[1].revents & POLLIN) != 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            if (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                // count_ changes only on this thread, so the first signal gives 1 and the second
                // 2.
                ++count_;
                if (callback_) {
                    callback_(count_, static_cast<int>(info.ssi_signo));
                }
            }
        }
    }
}

}  // namespace quorlan::cli
