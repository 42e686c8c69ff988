// The phone: boot ROM and loader, running on their own thread at the master side of a pty.
#include "Simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <nlohmann/json.hpp>
#include <random>

namespace quorlan::sim {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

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

namespace {
std::string Hex(const std::vector<uint8_t>& bytes) {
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
        j["bytes"] = Hex(e.bytes);
    }
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

struct Unwind {
    enum Why { Stop, Silence, HangUp } why;
};

uint32_t BaudOf(speed_t s) {
    switch (s) {
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        case B230400:
            return 230400;
        case B460800:
            return 460800;
        case B921600:
            return 921600;
        default:
            return 0;
    }
}

bool SpeedSupported(uint32_t speed) {
    switch (speed) {
        case 9600:
        case 19200:
        case 38400:
        case 57600:
        case 115200:
        case 230400:
        case 460800:
        case 921600:
            return true;
        default:
            return false;
    }
}

uint32_t Le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

struct SRecordLine {
    bool ok = false;
    char type = 0;
    uint32_t address = 0;
    std::vector<uint8_t> data;
    std::string why;
};

SRecordLine ParseSRecord(const std::string& line) {
    SRecordLine r;
    if (line.size() < 4 || line[0] != 'S' || (line[1] != '2' && line[1] != '8')) {
        r.why = "not an S2 or S8 record";
        return r;
    }
    r.type = line[1];
    if (line.size() % 2 != 0) {
        r.why = "odd number of characters";
        return r;
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 2; i < line.size(); i += 2) {
        int hi = HexDigit(line[i]);
        int lo = HexDigit(line[i + 1]);
        if (hi < 0 || lo < 0) {
            r.why = "not a hexadecimal digit at column " + std::to_string(hi < 0 ? i + 1 : i + 2);
            return r;
        }
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    if (bytes[0] != bytes.size() - 1) {
        r.why = "count " + std::to_string(bytes[0]) + " does not match the " +
                std::to_string(bytes.size() - 1) + " bytes that follow";
        return r;
    }
    if (bytes.size() < 5) {
        r.why = "too short for an address and a checksum";
        return r;
    }
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        sum += bytes[i];
    if (static_cast<uint8_t>(~sum) != bytes.back()) {
        r.why = "checksum";
        return r;
    }
    r.address = (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
    r.data.assign(bytes.begin() + 4, bytes.end() - 1);
    r.ok = true;
    return r;
}

}  // namespace

// ---- The phone ----------------------------------------------------------------------------------

struct Simulator::Impl {
    Simulator& sim;
    const SimConfig& cfg;
    SimFaults faults;  // fired flags live beside it
    int master = -1;
    int slave = -1;
    int stopPipe[2] = {-1, -1};
    Clock::time_point start;

    struct Timed {
        Clock::time_point at;
        uint8_t byte;
    };
    std::deque<Timed> in;
    std::deque<Timed> out;
    Clock::time_point lastIn{};
    Clock::time_point lastOut{};
    bool outBlocked = false;

    uint32_t speed = 38400;
    bool connected = false;  // after 0x7E
    uint64_t sent = 0;       // bytes sent since 0x7E (or since the countFrom frame)
    bool counting = false;   // the byte faults count `sent`
    bool loaderRunning = false;
    std::mt19937_64 noiseRng;
    uint32_t blockSize = 1024;
    size_t uploadIndex = 0;
    bool haveRes = false;
    LoaderResource res;
    std::string lastMismatch;

    bool noOkFired = false, corruptFired = false, dupFired = false, nakFired = false,
         abortFired = false, silenceFired = false, hangUpFired = false, refuseFired = false;
    std::vector<bool> resultFired;
    uint32_t frameArg1 = 0;  // first argument of the command being answered

    Impl(Simulator& s, const SimConfig& c) : sim(s), cfg(c), faults(c.faults) {
        resultFired.assign(faults.results.size(), false);
        if (faults.lineNoise)
            noiseRng.seed(faults.lineNoise->seed);
    }

    // Line noise on one byte in the given direction: false when the byte is dropped.
    bool Noise(uint8_t& b, bool toPc) {
        if (!faults.lineNoise || !loaderRunning)
            return true;
        const LineNoise& n = *faults.lineNoise;
        if (toPc ? !n.toPc : !n.fromPc)
            return true;
        const uint64_t draw = noiseRng() % 1000000;
        const char* where = toPc ? "to the PC" : "from the PC";
        if (draw < n.dropPerMillion) {
            Note(EventKind::Fault, "noise_drop", where);
            return false;
        }
        if (draw < static_cast<uint64_t>(n.dropPerMillion) + n.flipPerMillion) {
            const uint8_t before = b;
            b ^= static_cast<uint8_t>(1u << (noiseRng() % 8));
            Note(EventKind::Fault, "noise_flip",
                 std::string(where) + ": " + ToHex(before) + " -> " + ToHex(b));
        }
        return true;
    }
    ~Impl() { CloseAll(); }

    void CloseAll() {
        for (int* fd : {&master, &slave, &stopPipe[0], &stopPipe[1]}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

    void Record(Event e) { sim.Record(std::move(e)); }
    void Note(EventKind k, std::string text, std::string detail = {}) {
        Event e;
        e.kind = k;
        e.text = std::move(text);
        e.detail = std::move(detail);
        Record(std::move(e));
    }

    // ---- line ----
    Clock::duration ByteTime() const {
        return std::chrono::nanoseconds(10'000'000'000LL / speed);  // 10 bits a byte
    }

    void WriteDue() {
        if (master < 0)
            return;
        auto now = Clock::now();
        uint8_t buf[4096];
        size_t n = 0;
        for (auto it = out.begin(); it != out.end() && n < sizeof buf && it->at <= now; ++it) {
            buf[n++] = it->byte;
        }
        outBlocked = false;
        if (n == 0)
            return;
        ssize_t w = ::write(master, buf, n);
        if (w < 0) {
            if (errno == EAGAIN || errno == EINTR)
                outBlocked = true;
            return;
        }
        out.erase(out.begin(), out.begin() + w);
        if (static_cast<size_t>(w) < n)
            outBlocked = true;
    }

    void Pump(Clock::time_point until) {
        WriteDue();
        auto now = Clock::now();
        auto wake = until;
        if (!out.empty() && !outBlocked)
            wake = std::min(wake, out.front().at);
        auto wait = wake > now ? wake - now : Clock::duration::zero();
        wait = std::min<Clock::duration>(wait, 1s);
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        pollfd fds[2] = {{stopPipe[0], POLLIN, 0},
                         {master, static_cast<short>(POLLIN | (outBlocked ? POLLOUT : 0)), 0}};
        int r = ::ppoll(fds, 2, &ts, nullptr);
        if (r < 0)
            return;
        if (fds[0].revents)
            throw Unwind{Unwind::Stop};
        if (fds[1].revents & POLLIN) {
            uint8_t buf[4096];
            ssize_t n = ::read(master, buf, sizeof buf);
            auto t = Clock::now();
            for (ssize_t i = 0; i < n; ++i) {
                if (!Noise(buf[i], false))
                    continue;
                Clock::time_point at = t;
                if (cfg.pacing) {
                    at = std::max(lastIn, t) + ByteTime();
                    lastIn = at;
                }
                in.push_back({at, buf[i]});
            }
        } else if (fds[1].revents & (POLLHUP | POLLERR)) {
            // We hold the slave open, so this should not happen; never spin on it.
            std::this_thread::sleep_for(10ms);
        }
        WriteDue();
    }

    std::optional<uint8_t> ReadByte(Clock::time_point deadline) {
        for (;;) {
            auto now = Clock::now();
            if (!in.empty() && in.front().at <= now) {
                uint8_t b = in.front().byte;
                in.pop_front();
                return b;
            }
            if (now >= deadline)
                return std::nullopt;
            auto wake = deadline;
            if (!in.empty())
                wake = std::min(wake, in.front().at);
            Pump(wake);
        }
    }
    std::optional<uint8_t> ReadByteWithin(uint32_t ms) {
        return ReadByte(Clock::now() + std::chrono::milliseconds(ms));
    }
    uint8_t ReadByteForever() {
        for (;;) {
            if (auto b = ReadByte(Clock::now() + 1h))
                return *b;
        }
    }

    void Enqueue(uint8_t b) {
        if (!Noise(b, true))
            return;
        auto now = Clock::now();
        Clock::time_point at = now;
        if (cfg.pacing) {
            at = std::max(lastOut, now) + ByteTime();
            lastOut = at;
        }
        if (cfg.latencyMs > 0) {
            // A USB adapter hands its buffer over when its latency timer runs out.
            auto period = std::chrono::milliseconds(cfg.latencyMs);
            auto since = at - start;
            auto ticks = (since + period - Clock::duration(1)) / period;
            at = start + ticks * period;
        }
        out.push_back({at, b});
    }

    // Bytes of the conversation: counted for the silence and hang-up faults.
    void Send(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            Enqueue(p[i]);
            if (connected && counting) {
                ++sent;
                CheckByteFaults();
            }
        }
        WriteDue();
    }
    void Send(const std::string& s) { Send(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
    void SendByte(uint8_t b) { Send(&b, 1); }

    void CheckByteFaults() {
        if (faults.hangUpAfter && !hangUpFired && sent >= *faults.hangUpAfter) {
            hangUpFired = true;
            Note(EventKind::Fault, "hang_up", "after " + std::to_string(sent) + " bytes");
            Drain(2s);
            // Let the PC take what went out before the line drops: a hang-up discards what
            // the pty still holds for it. The pty hands written bytes to the other side a
            // moment later, so first see them arrive (or give that 100 ms), then leave.
            auto t0 = Clock::now();
            bool seen = false;
            for (int queued = 0; Clock::now() - t0 < 1s;) {
                if (::ioctl(slave, TIOCINQ, &queued) != 0)
                    break;
                if (queued > 0)
                    seen = true;
                if (queued == 0 && (seen || Clock::now() - t0 > 100ms))
                    break;
                std::this_thread::sleep_for(1ms);
            }
            for (int* fd : {&master, &slave}) {
                ::close(*fd);
                *fd = -1;
            }
            Note(EventKind::HangUp, "line closed");
            throw Unwind{Unwind::HangUp};
        }
        if (faults.silenceAfter && !silenceFired && sent >= *faults.silenceAfter) {
            silenceFired = true;
            Note(EventKind::Fault, "silence", "after " + std::to_string(sent) + " bytes");
            throw Unwind{Unwind::Silence};
        }
    }

    void Drain(Clock::duration limit) {
        auto until = Clock::now() + limit;
        for (;;) {
            WriteDue();
            if (out.empty() || Clock::now() >= until)
                return;
            Pump(outBlocked ? until : std::min(until, out.front().at));
        }
    }

    void SetSpeed(uint32_t s) {
        if (s == speed)
            return;
        speed = s;
        sim.phoneSpeed_ = s;
        lastMismatch.clear();
        Event e;
        e.kind = EventKind::Speed;
        e.value = s;
        Record(std::move(e));
    }

    uint32_t PcSpeed() const {
        termios t{};
        if (slave < 0 || ::tcgetattr(slave, &t) != 0)
            return 0;
        return BaudOf(cfgetospeed(&t));
    }

    void CheckPcSpeed(const char* where) {
        uint32_t pc = PcSpeed();
        if (pc == 0 || pc == speed)
            return;
        std::string key = std::string(where) + "/" + std::to_string(pc);
        if (key == lastMismatch)
            return;
        lastMismatch = key;
        {
            std::lock_guard lock(sim.mutex_);
            sim.mismatches_.push_back({where, speed, pc});
        }
        Event e;
        e.kind = EventKind::SpeedMismatch;
        e.value = pc;
        e.expected = speed;
        e.text = where;
        Record(std::move(e));
    }

    bool FireBlock(const BlockTrigger& t, bool& fired, uint8_t op, uint32_t number,
                   const char* name) {
        if (!t.enabled || (t.opcode && t.opcode != op) || t.block != number)
            return false;
        if (fired && !t.repeat)
            return false;
        fired = true;
        Event e;
        e.kind = EventKind::Fault;
        e.text = name;
        e.opcode = op;
        e.number = number;
        Record(std::move(e));
        return true;
    }

    // ---- boot ROM ----
    // Returns true when the loader has started.
    bool BootRom() {
        SetSpeed(38400);
        connected = false;
        sent = 0;
        // The PC's exclusive open survives its close while we hold the slave open; let the
        // next connection in.
        if (slave >= 0)
            ::ioctl(slave, TIOCNXCL);
        if (!faults.noise.empty()) {
            Send(faults.noise.data(), faults.noise.size());
            Event e;
            e.kind = EventKind::Noise;
            e.bytes = faults.noise;
            Record(std::move(e));
        }
        for (bool handshake = false; !handshake;) {
            // One 0x81 at a time: a PC that is not reading must not pile them up.
            if (out.empty())
                SendByte(0x81);
            auto next = Clock::now() + std::chrono::milliseconds(cfg.bootIntervalMs);
            while (auto b = ReadByte(next)) {
                if (*b == 0x7E) {
                    handshake = true;
                    break;
                }
            }
        }
        connected = true;
        sent = 0;
        counting = faults.countFrom == 0;
        Note(EventKind::Handshake, "0x7E");
        if (counting && faults.silenceAfter && *faults.silenceAfter == 0)
            CheckByteFaults();
        if (counting && faults.hangUpAfter && *faults.hangUpAfter == 0)
            CheckByteFaults();

        // AT commands: CR-terminated lines at 38400.
        for (;;) {
            auto line = ReadLine('\r');
            if (!line)
                return false;
            std::string text;
            for (char c : *line) {
                if (c != '\n')
                    text += c;
            }
            std::string trimmed = Trim(text);
            if (trimmed.empty())
                continue;
            CheckPcSpeed("AT command");
            std::string echo = text + "\r";
            Event e;
            e.kind = EventKind::AtLine;
            e.text = trimmed;
            if (trimmed == "AT") {
                if (faults.noOk.enabled && (!noOkFired || faults.noOk.repeat)) {
                    noOkFired = true;
                    Note(EventKind::Fault, "no_ok");
                    e.ok = false;
                    Send(echo);
                } else {
                    Send(echo + "\r\nOK\r\n");
                }
                Record(std::move(e));
            } else if (trimmed == "AT**3") {
                Send(echo + "\r\nDownload Initiated\r\n");
                Record(std::move(e));
                Drain(2s);
                SetSpeed(115200);
                break;
            } else {
                e.ok = false;
                Send(echo + "\r\nERROR\r\n");
                Record(std::move(e));
            }
        }
        return SRecords();
    }

    static std::string Trim(const std::string& s) {
        const char* ws = " \t\n\v\f\r";
        auto b = s.find_first_not_of(ws);
        if (b == std::string::npos)
            return {};
        auto e = s.find_last_not_of(ws);
        return s.substr(b, e - b + 1);
    }

    // A line up to the terminator (not included); nullopt when the PC went quiet for the
    // boot watchdog's time (the boot ROM then starts again).
    std::optional<std::string> ReadLine(char terminator) {
        std::string line;
        for (;;) {
            auto b = ReadByteWithin(cfg.bootWatchdogMs);
            if (!b) {
                Note(EventKind::Protocol, "boot ROM idle: starting again");
                return std::nullopt;
            }
            if (static_cast<char>(*b) == terminator)
                return line;
            if (line.size() < 4096)
                line += static_cast<char>(*b);
        }
    }

    bool SRecords() {
        std::vector<uint8_t> image;
        uint32_t index = 0;
        bool shortSeen = false;
        for (;;) {
            auto line = ReadLine('\n');
            if (!line)
                return false;
            if (line->empty())
                continue;  // e.g. the LF after "Download Initiated\r"
            CheckPcSpeed("S-record upload");
            SRecordLine rec = ParseSRecord(*line);
            if (rec.ok && rec.type == '2') {
                if (rec.address != 0x400000 + 32 * index) {
                    rec.ok = false;
                    rec.why = "address not 0x" + ToHex(0x400000 + 32 * index);
                } else if (rec.data.size() > 32) {
                    rec.ok = false;
                    rec.why = "more than 32 data bytes";
                } else if (shortSeen) {
                    rec.ok = false;
                    rec.why = "data record after a short one";
                }
            } else if (rec.ok && rec.type == '8') {
                if (!rec.data.empty() || rec.address != 0x400000) {
                    rec.ok = false;
                    rec.why = "end record must start at 0x400000 and carry no data";
                }
            }
            Event e;
            e.kind = EventKind::SRecord;
            e.number = index;
            e.text = *line;
            e.ok = rec.ok;
            e.detail = rec.why;
            Record(std::move(e));
            if (!rec.ok)
                continue;  // no '.': the PC times out
            SendByte('.');
            if (rec.type == '2') {
                image.insert(image.end(), rec.data.begin(), rec.data.end());
                shortSeen = rec.data.size() < 32;
                ++index;
                continue;
            }
            // End record: the loader starts if it is the one we expect.
            bool match = !haveRes || image == res.image;
            {
                std::lock_guard lock(sim.mutex_);
                sim.loaderImage_ = image;
            }
            Event li;
            li.kind = EventKind::LoaderImage;
            li.ok = match;
            li.length = static_cast<uint32_t>(image.size());
            li.bytes = image;
            if (!match)
                li.detail = "differs from the resource file's loader image";
            Record(std::move(li));
            uint8_t result = match ? RESULT_OK : RESULT_LOADER_MISMATCH;
            SendByte(result);
            Event r;
            r.kind = EventKind::Result;
            r.value = result;
            r.text = "loader start";
            Record(std::move(r));
            return match;
        }
    }

    static std::string ToHex(uint32_t v) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%X", v);
        return buf;
    }

    // ---- loader ----
    uint8_t SendResult(uint8_t op, uint8_t value) {
        for (size_t i = 0; i < faults.results.size(); ++i) {
            const auto& f = faults.results[i];
            if (f.opcode == op && (!f.arg1 || *f.arg1 == frameArg1) &&
                (!resultFired[i] || f.repeat)) {
                resultFired[i] = true;
                value = f.value;
                Event e;
                e.kind = EventKind::Fault;
                e.text = "result";
                e.opcode = op;
                e.value = value;
                Record(std::move(e));
                break;
            }
        }
        SendByte(value);
        Event e;
        e.kind = EventKind::Result;
        e.opcode = op;
        e.value = value;
        Record(std::move(e));
        return value;
    }

    void Loader() {
        blockSize = 1024;
        uploadIndex = 0;
        loaderRunning = true;
        struct Leave {
            bool& flag;
            ~Leave() { flag = false; }
        } leave{loaderRunning};
        for (;;) {
            uint8_t n = ReadByteForever();
            std::vector<uint8_t> frame{n};
            if (n != 1 && n != 5 && n != 9) {
                // Unknown length: drop what follows it until the line is quiet.
                while (auto b = ReadByteWithin(100))
                    frame.push_back(*b);
                Event e;
                e.kind = EventKind::Protocol;
                e.text = "frame length " + std::to_string(n);
                e.bytes = frame;
                Record(std::move(e));
                SendResult(0, RESULT_BAD_ARGUMENT);
                continue;
            }
            bool cut = false;
            for (int i = 0; i < n; ++i) {
                auto b = ReadByteWithin(cfg.byteTimeoutMs);
                if (!b) {
                    cut = true;
                    break;
                }
                frame.push_back(*b);
            }
            if (cut) {
                Event e;
                e.kind = EventKind::Protocol;
                e.text = "frame cut short";
                e.bytes = frame;
                Record(std::move(e));
                continue;
            }
            CheckPcSpeed("loader command");
            Event e;
            e.kind = EventKind::Frame;
            e.opcode = frame[1];
            e.arg1 = n >= 5 ? Le32(&frame[2]) : 0;
            e.arg2 = n >= 9 ? Le32(&frame[6]) : 0;
            e.bytes = frame;
            uint8_t op = e.opcode;
            uint32_t a1 = e.arg1, a2 = e.arg2;
            frameArg1 = a1;
            Record(std::move(e));
            if (faults.countFrom != 0 && !counting && op == faults.countFrom) {
                counting = true;
                sent = 0;
                CheckByteFaults();  // a count of 0 fires at once
            }
            if ((n >= 5 && a1 == 0) || (n == 9 && a2 == 0)) {
                Note(EventKind::Protocol, "an argument of value 0 was sent");
            }
            switch (op) {
                case OP_EXIT:
                    Note(EventKind::Exit, "back to the boot ROM");
                    Drain(2s);
                    return;
                case OP_SET_SPEED:
                    SetSpeedCommand(a1);
                    break;
                case OP_SET_BLOCK:
                    if (a1 >= 1 && a1 <= 0xFFFF) {
                        blockSize = a1;
                        SendResult(op, RESULT_OK);
                    } else {
                        SendResult(op, RESULT_BAD_ARGUMENT);
                    }
                    break;
                case OP_MODE:
                    SendResult(op, (a1 == 0x36 || a1 == 0x18 || a1 == 0x12) ? RESULT_OK
                                                                            : RESULT_BAD_ARGUMENT);
                    break;
                case OP_READ:
                    ReadCommand(a1, a2);
                    break;
                case OP_WRITE:
                    Receive(OP_WRITE, a1, a2);
                    break;
                case OP_UPLOAD:
                    Receive(OP_UPLOAD, 0, a1);
                    break;
                default:
                    SendResult(op, RESULT_UNKNOWN_OPCODE);
                    break;
            }
        }
    }

    void SetSpeedCommand(uint32_t requested) {
        uint8_t value = SpeedSupported(requested) ? RESULT_OK : RESULT_BAD_ARGUMENT;
        if (faults.refuseSpeed && (!refuseFired || faults.refuseSpeedRepeat)) {
            refuseFired = true;
            value = *faults.refuseSpeed;
            Note(EventKind::Fault, "refuse_speed");
        }
        if (SendResult(OP_SET_SPEED, value) == RESULT_OK) {
            Drain(2s);  // the result byte still goes out at the old speed
            SetSpeed(requested);
        }
    }

    void SendBlockFrame(uint32_t number, const std::vector<uint8_t>& data, bool corrupt) {
        std::vector<uint8_t> f;
        f.reserve(data.size() + 7);
        uint16_t crc = Crc16(data.data(), data.size());
        if (corrupt)
            crc ^= 0x5A5A;
        f.push_back(0x02);
        f.push_back(number & 0xFF);
        f.push_back((number >> 8) & 0xFF);
        f.push_back(data.size() & 0xFF);
        f.push_back((data.size() >> 8) & 0xFF);
        f.insert(f.end(), data.begin(), data.end());
        f.push_back(crc & 0xFF);
        f.push_back(crc >> 8);
        Send(f.data(), f.size());
    }

    void ReadCommand(uint32_t address, uint32_t length) {
        // The PC opens the transfer with its ACK.
        for (;;) {
            auto b = ReadByteWithin(cfg.transferTimeoutMs);
            if (!b) {
                Note(EventKind::Protocol, "no ACK to open the read");
                SendResult(OP_READ, RESULT_TIMEOUT);
                return;
            }
            if (*b == 0x06)
                break;
            if (*b == 0x18) {
                SendResult(OP_READ, RESULT_CANCELLED);
                return;
            }
        }
        uint32_t offset = 0;
        if (!FlashModel::Locate(address, length, &offset)) {
            SendByte(0x14);
            SendResult(OP_READ, RESULT_BAD_ADDRESS);
            return;
        }
        uint32_t number = 1;
        for (uint32_t pos = 0; pos < length; ++number) {
            uint32_t n = std::min(blockSize, length - pos);
            std::vector<uint8_t> data = sim.ReadFlash(address + pos, n);
            if (FireBlock(faults.abortBlock, abortFired, OP_READ, number, "abort_block")) {
                SendByte(0x14);
                SendResult(OP_READ, RESULT_ABORTED);
                return;
            }
            bool corrupt = FireBlock(faults.corruptCrc, corruptFired, OP_READ, number, "crc");
            bool duplicated = false;
            SendBlockFrame(number, data, corrupt);
            for (;;) {
                auto ans = ReadByteWithin(cfg.transferTimeoutMs);
                Event e;
                e.kind = EventKind::BlockSent;
                e.opcode = OP_READ;
                e.number = number;
                e.length = n;
                e.address = address + pos;
                e.ok = !corrupt;
                e.value = ans ? *ans : 0x100;
                if (corrupt)
                    e.detail = "CRC corrupted";
                if (duplicated)
                    e.detail = "sent again with the same number";
                Record(std::move(e));
                corrupt = false;
                if (!ans) {
                    Note(EventKind::Protocol, "no answer to block " + std::to_string(number));
                    SendResult(OP_READ, RESULT_TIMEOUT);
                    return;
                }
                if (*ans == 0x06) {
                    if (!duplicated && FireBlock(faults.duplicateBlock, dupFired, OP_READ, number,
                                                 "duplicate_block")) {
                        duplicated = true;  // as if the PC's ACK had been lost
                        SendBlockFrame(number, data, false);
                        continue;
                    }
                    break;
                }
                if (*ans == 0x15 || *ans == 0x16 || *ans == 0x17) {
                    SendBlockFrame(number, data, false);
                    continue;
                }
                if (*ans == 0x18) {
                    SendResult(OP_READ, RESULT_CANCELLED);
                    return;
                }
                // Anything else: not an answer; keep waiting.
            }
            pos += n;
        }
        SendResult(OP_READ, RESULT_OK);
    }

    struct BlockIn {
        bool complete = false;
        uint16_t number = 0;
        uint16_t crc = 0;
        std::vector<uint8_t> payload;
    };

    BlockIn ReadBlockBody() {
        BlockIn b;
        uint8_t head[4];
        for (auto& h : head) {
            auto v = ReadByteWithin(cfg.byteTimeoutMs);
            if (!v)
                return b;
            h = *v;
        }
        b.number = head[0] | (head[1] << 8);
        uint16_t len = head[2] | (head[3] << 8);
        b.payload.reserve(len);
        for (uint32_t i = 0; i < len + 2u; ++i) {
            auto v = ReadByteWithin(cfg.byteTimeoutMs);
            if (!v)
                return b;
            b.payload.push_back(*v);
        }
        b.crc = b.payload[len] | (b.payload[len + 1] << 8);
        b.payload.resize(len);
        b.complete = true;
        return b;
    }

    void Receive(uint8_t op, uint32_t address, uint32_t length) {
        uint32_t offset = 0;
        int window = 0;
        if (op == OP_WRITE) {
            window = FlashModel::Locate(address, length, &offset);
            if (!window) {
                SendResult(op, RESULT_BAD_ADDRESS);
                return;
            }
        }
        SendByte(0x06);
        uint32_t expected = 1;
        uint32_t got = 0;
        uint32_t naksLeft = 0;
        bool violated = false;
        std::vector<uint8_t> upload;
        while (got < length) {
            auto lead = ReadByteWithin(cfg.transferTimeoutMs);
            if (!lead) {
                Note(EventKind::Protocol, "no block within the transfer time-out");
                SendResult(op, RESULT_TIMEOUT);
                return;
            }
            if (*lead == 0x18) {
                Note(EventKind::Protocol, "CAN from the PC");
                SendResult(op, RESULT_CANCELLED);
                return;
            }
            if (*lead != 0x02)
                continue;
            BlockIn b = ReadBlockBody();
            Event e;
            e.kind = EventKind::BlockReceived;
            e.opcode = op;
            e.number = b.number;
            e.length = static_cast<uint32_t>(b.payload.size());
            e.address = op == OP_WRITE ? address + got : got;
            if (!b.complete) {
                e.ok = false;
                e.value = 0x17;
                e.detail = "cut short";
                Record(std::move(e));
                SendByte(0x17);
                continue;
            }
            CheckPcSpeed("block");
            uint16_t crc = Crc16(b.payload.data(), b.payload.size());
            if (crc != b.crc) {
                e.ok = false;
                e.value = 0x16;
                e.detail = "CRC " + ToHex(b.crc) + " != " + ToHex(crc);
                Record(std::move(e));
                SendByte(0x16);
                continue;
            }
            if (expected > 1 && b.number == static_cast<uint16_t>(expected - 1)) {
                e.value = 0x06;
                e.detail = "repeat of the block before: not stored again";
                Record(std::move(e));
                SendByte(0x06);
                continue;
            }
            if (b.number != static_cast<uint16_t>(expected)) {
                e.ok = false;
                e.value = 0x15;
                e.detail = "expected block " + std::to_string(expected);
                Record(std::move(e));
                SendByte(0x15);
                continue;
            }
            if (naksLeft == 0 && FireBlock(faults.nakBlock, nakFired, op, expected, "nak_block")) {
                naksLeft = faults.nakCount;
            }
            if (naksLeft > 0) {
                --naksLeft;
                e.value = faults.nakByte;
                e.detail = "NAK by fault";
                Record(std::move(e));
                SendByte(faults.nakByte);
                continue;
            }
            if (FireBlock(faults.abortBlock, abortFired, op, expected, "abort_block")) {
                e.value = 0x14;
                Record(std::move(e));
                SendByte(0x14);
                SendResult(op, RESULT_ABORTED);
                return;
            }
            uint32_t n = static_cast<uint32_t>(b.payload.size());
            if (n > blockSize)
                Note(EventKind::Protocol, "block longer than the block size");
            if (n > length - got) {
                Note(EventKind::Protocol, "block runs past the announced length");
                n = length - got;
            }
            if (op == OP_WRITE) {
                uint32_t off = offset + got;
                uint32_t room = FlashModel::SectorRoom(window, off);
                if (n > room) {
                    violated = true;
                    {
                        std::lock_guard lock(sim.mutex_);
                        sim.violations_.push_back({address + got, n, room});
                    }
                    Event v;
                    v.kind = EventKind::SectorViolation;
                    v.address = address + got;
                    v.length = n;
                    v.expected = room;
                    Record(std::move(v));
                }
                {
                    std::lock_guard lock(sim.mutex_);
                    sim.flash_.Write(address + got, b.payload.data(), n);
                }
            } else {
                upload.insert(upload.end(), b.payload.begin(), b.payload.begin() + n);
            }
            e.value = 0x06;
            Record(std::move(e));
            SendByte(0x06);
            got += n;
            ++expected;
        }
        uint8_t result = RESULT_OK;
        if (op == OP_UPLOAD) {
            bool match =
                haveRes && uploadIndex < res.blocks.size() && res.blocks[uploadIndex] == upload;
            if (haveRes && !match) {
                Note(EventKind::Protocol, "upload " + std::to_string(uploadIndex + 1) +
                                              " differs from the resource file's block");
            }
            ++uploadIndex;
            std::lock_guard lock(sim.mutex_);
            sim.uploads_.push_back(std::move(upload));
        }
        if (violated && faults.failOnSectorViolation)
            result = RESULT_SECTOR;
        SendResult(op, result);
    }

    void Silent() {
        Clock::time_point until = faults.silenceMs == 0
                                      ? Clock::time_point::max()
                                      : Clock::now() + std::chrono::milliseconds(faults.silenceMs);
        connected = false;  // what was queued before the silence still goes out
        while (Clock::now() < until) {
            auto wake = std::min(until, Clock::now() + 1h);
            ReadByte(wake);  // swallowed
        }
    }

    void Run() {
        try {
            for (;;) {
                try {
                    if (BootRom())
                        Loader();
                } catch (const Unwind& u) {
                    if (u.why != Unwind::Silence)
                        throw;
                    Silent();
                }
            }
        } catch (const Unwind&) {
        }
    }
};

// ---- Simulator ---------------------------------------------------------------------------------

Simulator::Simulator(SimConfig config) : config_(std::move(config)) {}

Simulator::~Simulator() {
    Stop();
}

bool Simulator::Start(std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        impl_.reset();
        return false;
    };
    if (thread_.joinable() || impl_)
        return fail("already started");
    started_ = Clock::now();
    {
        std::lock_guard lock(mutex_);
        flash_.Seed(config_.seed);
        std::string why;
        if (!config_.flashImage1.empty() && !flash_.LoadImage(1, config_.flashImage1, &why)) {
            return fail(why);
        }
        if (!config_.flashImage2.empty() && !flash_.LoadImage(2, config_.flashImage2, &why)) {
            return fail(why);
        }
    }
    impl_ = std::make_unique<Impl>(*this, config_);
    if (!config_.resourceFile.empty()) {
        std::string why;
        if (!ReadResourceFile(config_.resourceFile, impl_->res, &why))
            return fail(why);
        impl_->haveRes = true;
    }
    if (!config_.eventLog.empty()) {
        log_ = std::fopen(config_.eventLog.c_str(), "w");
        if (!log_)
            return fail("cannot create event log " + config_.eventLog);
    }
    // Close-on-exec: a program the test process starts (quorlan-cli) must not inherit the
    // phone's side of the line, or the hang-up fault could not hang up that program's line.
    int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m < 0)
        return fail(std::string("posix_openpt: ") + std::strerror(errno));
    impl_->master = m;
    char name[256];
    if (::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof name) != 0) {
        return fail(std::string("pseudo-terminal set-up: ") + std::strerror(errno));
    }
    devicePath_ = name;
    // Held open for the whole run, so the PC may close and reopen its side between
    // connections without hanging up the master.
    int s = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (s < 0)
        return fail("open " + devicePath_ + ": " + std::strerror(errno));
    impl_->slave = s;
    termios t{};
    if (::tcgetattr(s, &t) != 0)
        return fail(std::string("tcgetattr: ") + std::strerror(errno));
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&t, B38400);
    ::cfsetospeed(&t, B38400);
    if (::tcsetattr(s, TCSANOW, &t) != 0) {
        return fail(std::string("tcsetattr: ") + std::strerror(errno));
    }
    if (::pipe2(impl_->stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return fail(std::string("pipe: ") + std::strerror(errno));
    }
    impl_->start = started_;
    running_ = true;
    Event e;
    e.kind = EventKind::Started;
    e.text = devicePath_;
    Record(std::move(e));
    thread_ = std::thread([this] {
        // A phone answers within microseconds. The default timer slack (50 us) would make each
        // paced byte and each answer late by that much, and the PC would be blamed for it.
        ::prctl(PR_SET_TIMERSLACK, 1UL);
        impl_->Run();
        running_ = false;
        Event stopped;
        stopped.kind = EventKind::Stopped;
        Record(std::move(stopped));
    });
    return true;
}

void Simulator::Stop() {
    if (thread_.joinable()) {
        uint8_t b = 1;
        if (impl_->stopPipe[1] >= 0)
            (void)!::write(impl_->stopPipe[1], &b, 1);
        thread_.join();
    }
    impl_.reset();
    running_ = false;
    std::lock_guard lock(mutex_);
    if (log_) {
        std::fclose(log_);
        log_ = nullptr;
    }
}

bool Simulator::Running() const {
    return running_;
}

void Simulator::Record(Event e) {
    std::lock_guard lock(mutex_);
    e.timeMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
    if (log_) {
        std::string line = EventToJson(e);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), log_);
        std::fflush(log_);
    }
    events_.push_back(std::move(e));
    changed_.notify_all();
}

std::vector<uint8_t> Simulator::ReadFlash(uint32_t address, uint32_t length) const {
    std::lock_guard lock(mutex_);
    std::vector<uint8_t> out;
    flash_.Read(address, length, out);
    return out;
}

void Simulator::WriteFlash(uint32_t address, const std::vector<uint8_t>& data) {
    std::lock_guard lock(mutex_);
    flash_.Write(address, data.data(), static_cast<uint32_t>(data.size()));
}

bool Simulator::SaveFlash(int window, const std::string& path, std::string* error) const {
    std::lock_guard lock(mutex_);
    return flash_.SaveImage(window, path, error);
}

std::vector<uint8_t> Simulator::LoaderImage() const {
    std::lock_guard lock(mutex_);
    return loaderImage_;
}

std::vector<std::vector<uint8_t>> Simulator::Uploads() const {
    std::lock_guard lock(mutex_);
    return uploads_;
}

std::vector<SectorViolation> Simulator::Violations() const {
    std::lock_guard lock(mutex_);
    return violations_;
}

std::vector<SpeedMismatch> Simulator::SpeedMismatches() const {
    std::lock_guard lock(mutex_);
    return mismatches_;
}

std::vector<Event> Simulator::Events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

size_t Simulator::EventCount() const {
    std::lock_guard lock(mutex_);
    return events_.size();
}

std::optional<Event> Simulator::WaitFor(const std::function<bool(const Event&)>& match,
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

std::optional<Event> Simulator::WaitForKind(EventKind kind, std::chrono::milliseconds timeout,
                                            size_t from) const {
    return WaitFor([kind](const Event& e) { return e.kind == kind; }, timeout, from);
}

}  // namespace quorlan::sim
