#pragma once
// What asks quorlan-cli to stop, from outside: each asks for a stop at the same safe point, and
// a second one of the first two kinds ends the program at once. One side per system:
//
// posix/SignalWatch.cpp: SIGINT, SIGTERM and SIGHUP. The signals are blocked in every thread
// (call Install before any other thread starts, so the link worker inherits the mask) and read
// from a signalfd by a small watcher thread, which hands each one to the callback. No signal
// handler runs, so the callback may take locks and notify condition variables. SIGHUP comes when
// the terminal or the SSH session that ran the program goes away: a transfer must then end as
// after Ctrl-C (the phone told, a dump's part kept), not die at once. Its standard output and
// error usually go with it, so SIGPIPE is ignored too: a write to a pipe whose reader is gone
// fails (EPIPE) and the log line is lost, never the transfer.
//
// win32/SignalWatch.cpp: the console's control events through SetConsoleCtrlHandler, whose
// handler Windows runs on a thread of its own, so the callback runs there. Ctrl-C and Ctrl-Break
// are interrupts; closing the console window, logging off and shutting down are hang-ups. After
// a hang-up Windows ends the process when the handler returns (a few seconds at most after the
// close): the handler waits until the program has stopped and called Remove.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace quorlan::cli {

enum class StopSignal {
    Interrupt,  // SIGINT; Ctrl-C or Ctrl-Break in a Windows console
    Terminate,  // SIGTERM
    HangUp,     // SIGHUP; the console window closed, a log-off or a shutdown on Windows
};

// The exit status of a program ended at once by a second signal: 128 and the POSIX signal's
// number (130, 143, 129), on Windows as well.
int ExitStatusFor(StopSignal signal);

class SignalWatch {
public:
    // count: 1 for the first signal, 2 for the second, ...
    using Callback = std::function<void(int count, StopSignal signal)>;

    SignalWatch() = default;
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // Starts watching. False when the system refused (no signalfd, no control handler).
    bool Install(Callback callback);
    // Ends the watch (POSIX: the signals stay blocked until the process ends).
    void Remove();

    // Counts one signal and hands it to the callback; the system's side calls it.
    void Deliver(StopSignal signal);

private:
    void Run();

    Callback callback_;
    std::mutex mutex_;           // one delivery at a time
    std::intptr_t source_ = -1;  // POSIX: the signalfd; Windows: the event Remove signals
    std::intptr_t wake_ = -1;    // POSIX: the eventfd that ends the watcher thread
    std::thread thread_;
    int count_ = 0;
};

}  // namespace quorlan::cli
