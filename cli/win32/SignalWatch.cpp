// Stops from the Windows console: Ctrl-C and Ctrl-Break ask for a stop as SIGINT does, closing
// the console window (or a log-off, a shutdown) as SIGHUP does.
#include "SignalWatch.h"

#include <windows.h>

namespace quorlan::cli {
namespace {

// Windows ends the process a few seconds (5 for a closed window) after it sent the event; the
// stop of a dump takes one block and the phone's answer, well within that.
constexpr DWORD kCloseGraceMs = 4500;

std::atomic<SignalWatch*> g_watch{nullptr};
std::atomic<HANDLE> g_stopped{nullptr};

BOOL WINAPI OnControl(DWORD type) {
    SignalWatch* watch = g_watch.load();
    if (watch == nullptr)
        return FALSE;
    const bool interrupt = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
    watch->Deliver(interrupt ? StopSignal::Interrupt : StopSignal::HangUp);
    if (!interrupt) {
        // Returning ends the process: first let the program finish its stop.
        if (const HANDLE stopped = g_stopped.load(); stopped != nullptr)
            ::WaitForSingleObject(stopped, kCloseGraceMs);
    }
    return TRUE;
}

}  // namespace

int ExitStatusFor(StopSignal signal) {
    switch (signal) {
        case StopSignal::Interrupt:
            return 130;
        case StopSignal::Terminate:
            return 143;
        case StopSignal::HangUp:
            return 129;
    }
    return 130;
}

SignalWatch::~SignalWatch() {
    Remove();
}

bool SignalWatch::Install(Callback callback) {
    callback_ = std::move(callback);
    const HANDLE stopped = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stopped == nullptr)
        return false;
    source_ = reinterpret_cast<std::intptr_t>(stopped);
    g_stopped.store(stopped);
    g_watch.store(this);
    if (!::SetConsoleCtrlHandler(OnControl, TRUE)) {
        Remove();
        return false;
    }
    return true;
}

void SignalWatch::Remove() {
    if (g_watch.load() != this)
        return;
    ::SetConsoleCtrlHandler(OnControl, FALSE);
    g_watch.store(nullptr);
    // A handler waiting for the end of the stop returns now; the process ends with it.
    if (source_ != -1)
        ::SetEvent(reinterpret_cast<HANDLE>(source_));
}

void SignalWatch::Deliver(StopSignal signal) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    if (callback_)
        callback_(count_, signal);
}

void SignalWatch::Run() {}

}  // namespace quorlan::cli
