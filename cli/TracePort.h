#pragma once
// --trace FILE: a Port decorator that writes every byte sent and received, with the time since
// the trace began, in hex (and printable ASCII beside it), for a person debugging a cable. Opens,
// speed changes and closes are written too. The link engine is unchanged: the decorator wraps
// whatever PortFactory the link would use.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "link/Port.h"

namespace quorlan::cli {

class TraceWriter {
public:
    // Opens (truncates) the trace file; Ok() tells whether that worked.
    explicit TraceWriter(const std::string& path);
    ~TraceWriter();
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    bool Ok() const { return file_ != nullptr; }
    // direction: '>' sent to the phone, '<' received from it.
    void Bytes(char direction, const std::uint8_t* data, std::size_t count);
    void Note(const std::string& text);
    void Flush();

private:
    std::string Stamp() const;
    void MaybeFlushLocked();

    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastFlush_;
};

// Formats one trace line's data part: up to 16 bytes as "7E 41 ..." padded, then "|~A..|".
std::string HexLine(const std::uint8_t* data, std::size_t count);

class TracingPortFactory final : public PortFactory {
public:
    TracingPortFactory(std::unique_ptr<PortFactory> inner, std::shared_ptr<TraceWriter> trace);
    std::unique_ptr<Port> CreatePort() override;

private:
    std::unique_ptr<PortFactory> inner_;
    std::shared_ptr<TraceWriter> trace_;
};

}  // namespace quorlan::cli
