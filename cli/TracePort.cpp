/*
 * Records a serial session to a file without changing how the port behaves. TracingPortFactory
 * wraps every port the inner factory makes in a TracingPort, which forwards each call first and
 * then writes its outcome to one shared TraceWriter. TraceWriter stamps each line with the seconds
 * since it was made and holds a mutex so that lines from several calls or ports never mix. It
 * flushes at most every 200 ms, except when a port closes. When the trace file could not be
 * opened, every writer call does nothing.
 */
#include "TracePort.h"

#include <cstring>

#include "system/Files.h"

namespace quorlan::cli {

namespace {

// Waits read nothing, so only the calls that move bytes or change the line are written down.
class TracingPort final : public ForwardingPort {
public:
    TracingPort(std::unique_ptr<Port> inner, std::shared_ptr<TraceWriter> trace)
        : ForwardingPort(std::move(inner)), trace_(std::move(trace)) {}

    int Open(const std::string& path) override {
        // Open reports an errno-style code with 0 for success, which is why a nonzero rc goes
        // through strerror.
        int rc = ForwardingPort::Open(path);
        trace_->Note("open " + path +
                     (rc == 0 ? "" : " failed: " + std::string(std::strerror(rc))));
        return rc;
    }
    bool SetLine(std::uint32_t speed, std::uint8_t byteSize, std::uint8_t parity,
                 std::uint8_t stopBits) override {
        bool ok = ForwardingPort::SetLine(speed, byteSize, parity, stopBits);
        static const char parities[] = {'N', 'O', 'E', 'M', 'S'};
        char text[96];
        std::snprintf(text, sizeof text, "line %u %u%c%d%s", speed, byteSize,
                      parity < sizeof parities ? parities[parity] : '?', stopBits == 0 ? 1 : 2,
                      ok ? "" : " failed");
        trace_->Note(text);
        return ok;
    }
    bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) override {
        bool ok = ForwardingPort::Write(data, count, written);
        // Only the `written` bytes are logged, so a partial write shows exactly what left; a
        // failure then adds a note such as "write failed after 3 of 10 bytes".
        trace_->Bytes('>', data, written);
        if (!ok) {
            trace_->Note("write failed after " + std::to_string(written) + " of " +
                         std::to_string(count) + " bytes");
        }
        return ok;
    }
    bool Pending(std::uint32_t& count) override {
        bool ok = ForwardingPort::Pending(count);
        if (!ok) {
            trace_->Note("input failed (hang-up?)");
        }
        return ok;
    }
    bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override {
        bool ok = ForwardingPort::Read(buffer, count, got);
        trace_->Bytes('<', buffer, got);
        if (!ok) {
            trace_->Note("read failed");
        }
        return ok;
    }
    void Close() override {
        // The forced Flush skips the 200 ms throttle, so the trace is complete on disk once the
        // port closes.
        ForwardingPort::Close();
        trace_->Note("close");
        trace_->Flush();
    }

private:
    std::shared_ptr<TraceWriter> trace_;
};

}  // namespace

// Every row has 16 slots, and a missing byte becomes three spaces so the '|' column lines up; the
// ASCII part holds only the bytes present. For example, 0x41 0x0D gives "41 0D " plus 42 spaces,
// then "|A.|". Bytes past the sixteenth are ignored.
std::string HexLine(const std::uint8_t* data, std::size_t count) {
    std::string hex;
    std::string ascii;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i < count) {
            char b[4];
            std::snprintf(b, sizeof b, "%02X ", data[i]);
            hex += b;
            ascii += (data[i] >= 0x20 && data[i] < 0x7F) ? static_cast<char>(data[i]) : '.';
        } else {
            hex += "   ";
        }
    }
    return hex + "|" + ascii + "|";
}

TraceWriter::TraceWriter(const std::string& path)
    : file_(OpenStream(path, "w")), start_(std::chrono::steady_clock::now()), lastFlush_(start_) {
    if (file_ != nullptr) {
        std::fputs("# quorlan-cli trace: seconds since start, > sent to the phone, < received\n",
                   file_);
    }
}

TraceWriter::~TraceWriter() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

// The width of 11 matches the blank prefix of continuation rows in Bytes; 3.25 s prints as "
// 3.250000".
std::string TraceWriter::Stamp() const {
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%11.6f", t);
    return buffer;
}

void TraceWriter::MaybeFlushLocked() {
    auto now = std::chrono::steady_clock::now();
    if (now - lastFlush_ >= std::chrono::milliseconds(200)) {
        std::fflush(file_);
        lastFlush_ = now;
    }
}

// One stamp serves all rows of a call: 40 bytes give rows of 16, 16 and 8, and only the first row
// is stamped.
void TraceWriter::Bytes(char direction, const std::uint8_t* data, std::size_t count) {
    if (file_ == nullptr || count == 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    std::string stamp = Stamp();
    for (std::size_t off = 0; off < count; off += 16) {
        std::size_t n = std::min<std::size_t>(16, count - off);
        std::fprintf(file_, "%s %c %s\n", off == 0 ? stamp.c_str() : "           ", direction,
                     HexLine(data + off, n).c_str());
    }
    MaybeFlushLocked();
}

void TraceWriter::Note(const std::string& text) {
    if (file_ == nullptr) {
        return;
    }
    std::lock_guard lock(mutex_);
    std::fprintf(file_, "%s # %s\n", Stamp().c_str(), text.c_str());
    MaybeFlushLocked();
}

void TraceWriter::Flush() {
    if (file_ == nullptr) {
        return;
    }
    std::lock_guard lock(mutex_);
    std::fflush(file_);
    lastFlush_ = std::chrono::steady_clock::now();
}

TracingPortFactory::TracingPortFactory(std::unique_ptr<PortFactory> inner,
                                       std::shared_ptr<TraceWriter> trace)
    : inner_(std::move(inner)), trace_(std::move(trace)) {}

std::unique_ptr<Port> TracingPortFactory::CreatePort() {
    return std::make_unique<TracingPort>(inner_->CreatePort(), trace_);
}

}  // namespace quorlan::cli
