#pragma once
// SIGINT and SIGTERM for quorlan-cli. The signals are blocked in every thread (call Install
// before any other thread starts, so the link worker inherits the mask) and read from a
// signalfd by a small watcher thread, which hands each one to a callback. No signal handler runs,
// so the callback may take locks and notify condition variables.
#include <atomic>
#include <functional>
#include <thread>

namespace quorlan::cli {

class SignalWatch {
public:
    // count: 1 for the first signal, 2 for the second, ...; signo: SIGINT or SIGTERM.
    using Callback = std::function<void(int count, int signo)>;

    SignalWatch() = default;
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // Blocks the signals and starts the watcher. False when the signalfd cannot be made.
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
