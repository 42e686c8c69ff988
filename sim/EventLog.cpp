// The event list and its JSON lines file.
#include "EventLog.h"

#include <nlohmann/json.hpp>

namespace quorlan::sim {

using Clock = std::chrono::steady_clock;

// Gives the name each kind has in the JSON log, or "unknown" for a value outside the enumeration.
const char* EventKindName(EventKind kind) {
    switch (kind) {
        case EventKind::Started:
            return "started";
        case EventKind::Noise:
            return "noise";
        case EventKind::Handshake:
            return "handshake";
        case EventKind::AtLine:
            return "at_line";
        case EventKind::Speed:
            return "speed";
        case EventKind::SpeedMismatch:
            return "speed_mismatch";
        case EventKind::SRecord:
            return "srecord";
        case EventKind::LoaderImage:
            return "loader_image";
        case EventKind::Frame:
            return "frame";
        case EventKind::Result:
            return "result";
        case EventKind::BlockReceived:
            return "block_received";
        case EventKind::BlockSent:
            return "block_sent";
        case EventKind::SectorViolation:
            return "sector_violation";
        case EventKind::Fault:
            return "fault";
        case EventKind::Exit:
            return "exit";
        case EventKind::HangUp:
            return "hang_up";
        case EventKind::Protocol:
            return "protocol";
        case EventKind::Stopped:
            return "stopped";
    }
    return "unknown";
}

// Uppercase digits with no prefix or leading zeros; for example, 0x400000 becomes "400000".
std::string HexNumber(uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", value);
    return buf;
}

namespace {
// Two lowercase digits per byte with no separator; for example, {0x7E, 0x0A} becomes "7e0a".
std::string HexBytes(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}
}  // namespace

// Every line has t_ms and event. Other keys depend on the kind, and some fields are reused under
// different keys: value becomes "answer", "speed" or "pc_speed", expected becomes "room" or
// "phone_speed", and number becomes "line" or "byte".
std::string EventToJson(const Event& e) {
    nlohmann::json j;
    j["t_ms"] = e.timeMs;
    j["event"] = EventKindName(e.kind);
    switch (e.kind) {
        case EventKind::Frame:
            j["opcode"] = e.opcode;
            j["arg1"] = e.arg1;
            j["arg2"] = e.arg2;
            break;
        case EventKind::Result:
            j["opcode"] = e.opcode;
            j["value"] = e.value;
            break;
        case EventKind::BlockReceived:
        case EventKind::BlockSent:
            j["opcode"] = e.opcode;
            j["number"] = e.number;
            j["length"] = e.length;
            j["address"] = e.address;
            j["answer"] = e.value;
            j["ok"] = e.ok;
            // A negative delay means none was measured, so the key is left out.
            if (e.delayUs >= 0)
                j["delay_us"] = e.delayUs;
            break;
        case EventKind::SectorViolation:
            j["address"] = e.address;
            j["length"] = e.length;
            j["room"] = e.expected;
            break;
        case EventKind::Speed:
            j["speed"] = e.value;
            break;
        case EventKind::SpeedMismatch:
            j["pc_speed"] = e.value;
            j["phone_speed"] = e.expected;
            j["byte"] = e.number;
            break;
        case EventKind::SRecord:
            j["line"] = e.number;
            j["ok"] = e.ok;
            break;
        case EventKind::AtLine:
        case EventKind::LoaderImage:
            j["ok"] = e.ok;
            break;
        default:
            break;
    }
    if (!e.text.empty())
        j["text"] = e.text;
    if (!e.detail.empty())
        j["detail"] = e.detail;
    // Block payloads are logged by length only: a dump would make the log as large as the flash.
    if (!e.bytes.empty() && e.kind != EventKind::BlockReceived && e.kind != EventKind::BlockSent &&
        e.kind != EventKind::LoaderImage) {
        j["bytes"] = HexBytes(e.bytes);
    }
    // Compact output on one line. Invalid UTF-8, such as from PC-supplied AT or S-record text, is
    // replaced instead of making the dump throw.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Event times in Record are measured from this point.
void EventLog::SetStart(Clock::time_point start) {
    std::lock_guard lock(mutex_);
    started_ = start;
}

// Truncates any existing file. On failure file_ stays null, and Record then keeps events in memory
// only.
bool EventLog::OpenFile(const std::string& path) {
    std::lock_guard lock(mutex_);
    file_ = std::fopen(path.c_str(), "w");
    return file_ != nullptr;
}

void EventLog::CloseFile() {
    std::lock_guard lock(mutex_);
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

// The time is stamped under the lock, so the order of the list matches the times. Waiters in
// WaitFor are woken after the event is appended.
void EventLog::Record(Event e) {
    std::lock_guard lock(mutex_);
    const auto since = Clock::now() - started_;
    e.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    e.timeUs = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    if (file_) {
        std::string line = EventToJson(e);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), file_);
        // Flushed at once: a harness reads the file while the phone still runs.
        std::fflush(file_);
    }
    events_.push_back(std::move(e));
    changed_.notify_all();
}

void EventLog::Note(EventKind kind, std::string text, std::string detail) {
    Event e;
    e.kind = kind;
    e.text = std::move(text);
    e.detail = std::move(detail);
    Record(std::move(e));
}

// Returns a copy, so the caller can iterate without holding the lock while the phone keeps
// recording.
std::vector<Event> EventLog::Events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

size_t EventLog::Count() const {
    std::lock_guard lock(mutex_);
    return events_.size();
}

// i persists across wake-ups, so each event from index from on is tested once. Passing Count()
// taken before an action ignores earlier events. Spurious wake-ups only rescan. After the
// deadline, one last scan catches events added since the previous pass. A match is returned as a
// copy.
std::optional<Event> EventLog::WaitFor(const std::function<bool(const Event&)>& match,
                                       std::chrono::milliseconds timeout, size_t from) const {
    auto deadline = Clock::now() + timeout;
    std::unique_lock lock(mutex_);
    size_t i = from;
    for (;;) {
        for (; i < events_.size(); ++i) {
            if (match(events_[i]))
                return events_[i];
        }
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
            for (; i < events_.size(); ++i) {
                if (match(events_[i]))
                    return events_[i];
            }
            return std::nullopt;
        }
    }
}

}  // namespace quorlan::sim
