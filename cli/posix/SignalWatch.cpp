/*
 * Turns SIGINT, SIGTERM and SIGHUP into calls of a callback on its own thread rather than in a
 * signal handler. Install blocks the three signals and opens a signalfd for them, plus an eventfd
 * for stopping. Run polls both descriptors, and Deliver counts each signal under a mutex and
 * passes the running count to the callback. Remove wakes the thread through the eventfd, joins it
 * and closes both descriptors.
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

// The status is 128 plus the signal number, so SIGINT (2) gives 130.
int ExitStatusFor(StopSignal signal) {
    switch (signal) {
        case StopSignal::Interrupt:
            return 128 + SIGINT;
        case StopSignal::Terminate:
            return 128 + SIGTERM;
        case StopSignal::HangUp:
            return 128 + SIGHUP;
    }
    return 128 + SIGINT;
}

SignalWatch::~SignalWatch() {
    Remove();
}

bool SignalWatch::Install(Callback callback) {
    callback_ = std::move(callback);
    // Process-wide, and inherited by no program: quorlan-cli starts none.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // With SIGPIPE ignored, a write to a closed pipe fails with EPIPE instead of ending the
    // process.
    if (::sigaction(SIGPIPE, &ignore, nullptr) != 0) {
        return false;
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    // pthread_sigmask changes only the calling thread's mask, and threads started after this
    // inherit it, the watcher included; so Install must run before any other thread starts.
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
        return false;
    }
    source_ = ::signalfd(-1, &set, SFD_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (source_ < 0 || wake_ < 0) {
        Remove();
        return false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

void SignalWatch::Remove() {
    if (thread_.joinable()) {
        std::uint64_t one = 1;
        // Joining before closing keeps Run from polling a closed descriptor.
        [[maybe_unused]] ssize_t n = ::write(static_cast<int>(wake_), &one, sizeof one);
        thread_.join();
    }
    if (source_ >= 0) {
        ::close(static_cast<int>(source_));
        source_ = -1;
    }
    if (wake_ >= 0) {
        ::close(static_cast<int>(wake_));
        wake_ = -1;
    }
}

void SignalWatch::Run() {
    for (;;) {
        pollfd fds[2] = {{static_cast<int>(source_), POLLIN, 0},
                         {static_cast<int>(wake_), POLLIN, 0}};
        int rc = ::poll(fds, 2, -1);
        if (rc < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // The wake check comes first, so a stop request wins over a pending signal.
        if ((fds[1].revents & POLLIN) != 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            if (::read(static_cast<int>(source_), &info, sizeof info) ==
                static_cast<ssize_t>(sizeof info)) {
                const int signo = static_cast<int>(info.ssi_signo);
                Deliver(signo == SIGHUP    ? StopSignal::HangUp
                        : signo == SIGTERM ? StopSignal::Terminate
                                           : StopSignal::Interrupt);
            }
        }
    }
}

void SignalWatch::Deliver(StopSignal signal) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    if (callback_) {
        callback_(count_, signal);
    }
}

}  // namespace quorlan::cli
