#pragma once
// SIGINT, SIGTERM and SIGHUP for quorlan-cli: each asks for a stop. The signals are blocked in
// every thread (call Install before any other thread starts, so the link worker inherits the
// mask) and read from a signalfd by a small watcher thread, which hands each one to a callback.
// No signal handler runs, so the callback may take locks and notify condition variables.
//
// SIGHUP comes when the terminal or the SSH session that ran the program goes away: a transfer
// must then end as after Ctrl-C (the phone told, a dump's part kept), not die at once. Its
// standard output and error usually go with it, so SIGPIPE is ignored too: a write to a pipe
// whose reader is gone fails (EPIPE) and the log line is lost, never the transfer.
#include <atomic>
#include <functional>
#include <thread>

namespace quorlan::cli {

class SignalWatch {
public:
    // count: 1 for the first signal, 2 for the second, ...; signo: SIGINT, SIGTERM or SIGHUP.
    using Callback = std::function<void(int count, int signo)>;

    SignalWatch() = default;
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // Ignores SIGPIPE, blocks the signals and starts the watcher. False when the signalfd
    // cannot be made.
    bool Install(Callback callback);
    // Ends the watcher (the signals stay blocked until the process ends).
    void Remove();

private:
    void Run();

    Callback callback_;
    int signalFd_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;
    int count_ = 0;
};

}  // namespace quorlan::cli
