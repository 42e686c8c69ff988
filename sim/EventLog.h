// The phone's diary: every event in the order it happened, for the test process to read or to
// wait on, and the same events as JSON lines in a file when one is named. Thread-safe: the phone
// records from its own thread while the test process reads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Simulator.h"

namespace quorlan::sim {

// Upper-case hexadecimal without leading zeros, as the event texts show numbers.
std::string HexNumber(uint32_t value);

class EventLog {
public:
    EventLog() = default;
    ~EventLog() { CloseFile(); }
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Event times count from here.
    void SetStart(std::chrono::steady_clock::time_point start);
    // Truncates the file; false when it cannot be created.
    bool OpenFile(const std::string& path);
    void CloseFile();

    void Record(Event e);
    void Note(EventKind kind, std::string text, std::string detail = {});

    std::vector<Event> Events() const;
    size_t Count() const;
    std::optional<Event> WaitFor(const std::function<bool(const Event&)>& match,
                                 std::chrono::milliseconds timeout, size_t from) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Event> events_;
    std::chrono::steady_clock::time_point started_;
    FILE* file_ = nullptr;
};

}  // namespace quorlan::sim
