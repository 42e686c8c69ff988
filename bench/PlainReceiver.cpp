/*
 * Reads a span of flash over a serial port with the simplest possible receiver loop, for
 * comparison. PlainRead opens the port through Line, which owns the descriptor and sets raw mode
 * at one of three speeds. It sends one read frame and an ACK, then reads blocks until it holds the
 * asked length. Each block's CRC is checked with Crc16 and answered with ACK or the CRC NAK, and a
 * repeated block number is acknowledged but stored only once. The loader's final result byte must
 * be zero, and ThreadCpu brackets the exchange to measure the thread's processor time.
 */
#include "PlainReceiver.h"

#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace quorlan::bench {
namespace {

constexpr std::uint8_t kOpRead = 0x34;
constexpr std::uint8_t kLead = 0x02;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNakCrc = 0x16;
// A read that sees nothing for this long (tenths of a second) ends the run as broken.
constexpr cc_t kSilenceDeciseconds = 50;

// Seconds of processor time used so far by the calling thread; 1 s and 500000000 ns give 1.5. Only
// the difference between two calls is used.
double ThreadCpu() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::uint16_t Crc16(const std::uint8_t* p, std::size_t n) {
    // Built once, on first use: entry i is byte i placed in the top of a 16-bit register and run
    // through eight shift-and-xor steps, so the loop below handles one whole byte per lookup, most
    // significant bit first.
    static const auto table = [] {
        std::array<std::uint16_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            auto c = static_cast<std::uint16_t>(i << 8);
            for (int b = 0; b < 8; ++b)
                c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
            t[i] = c;
        }
        return t;
    }();
    // Starts from zero; an empty input returns 0.
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < n; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ table[(crc >> 8) ^ p[i]]);
    return crc;
}

// Only these three rates map to a termios code; any other makes Open fail before the port is
// touched.
bool SpeedCode(std::uint32_t speed, speed_t& code) {
    switch (speed) {
        case 115200:
            code = B115200;
            return true;
        case 230400:
            code = B230400;
            return true;
        case 460800:
            code = B460800;
            return true;
        default:
            return false;
    }
}

// Owns one descriptor until destruction; when Open fails after the open call succeeded, fd_ stays
// set and the destructor still closes it.
class Line {
public:
    ~Line() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    std::string Open(const std::string& device, std::uint32_t speed) {
        speed_t code{};
        if (!SpeedCode(speed, code))
            return "no such speed";
        fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0)
            return device + ": " + std::strerror(errno);
        termios t{};
        if (::tcgetattr(fd_, &t) != 0)
            return std::string("tcgetattr: ") + std::strerror(errno);
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        // Each read returns as soon as a byte is there, or after the silence with none.
        t.c_cc[VMIN] = 0;
        // VTIME counts tenths, so with VMIN 0 a read returns 0 after five silent seconds.
        t.c_cc[VTIME] = kSilenceDeciseconds;
        ::cfsetispeed(&t, code);
        ::cfsetospeed(&t, code);
        if (::tcsetattr(fd_, TCSANOW, &t) != 0)
            return std::string("tcsetattr: ") + std::strerror(errno);
        return {};
    }
    // Loops because write may take only part of the buffer; an interrupted call is retried, and an
    // error or a zero-byte write gives false.
    bool Write(const std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(fd_, p, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }
    // Fills exactly n bytes over as many reads as needed; a read that returns 0 after the silence
    // fails the whole call, even when part of the buffer is already filled.
    bool Read(std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            const ssize_t r = ::read(fd_, p, n);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;  // silence, or the line is gone
            p += r;
            n -= static_cast<std::size_t>(r);
        }
        return true;
    }

private:
    int fd_ = -1;
};

}  // namespace

PlainRun PlainRead(const std::string& device, std::uint32_t speed, std::uint32_t address,
                   std::uint32_t length) {
    PlainRun run;
    Line line;
    if (std::string error = line.Open(device, speed); !error.empty()) {
        run.error = error;
        return run;
    }
    const double cpu0 = ThreadCpu();
    // Ten bytes: 9, the read opcode, then address and length in four bytes each, least significant
    // first; address 0x2500000 becomes 00 00 50 02.
    std::uint8_t frame[10] = {9, kOpRead};
    for (int i = 0; i < 4; ++i) {
        frame[2 + i] = static_cast<std::uint8_t>(address >> (8 * i));
        frame[6 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    }
    const std::uint8_t ack = kAck, nak = kNakCrc;
    if (!line.Write(frame, sizeof frame) || !line.Write(&ack, 1)) {
        run.error = "cannot send the read command";
        return run;
    }
    run.data.reserve(length);
    // The length field is 16 bits, so at most 65535 payload bytes plus the two CRC bytes land
    // here.
    std::vector<std::uint8_t> payload(65535 + 2);
    // -1 matches no 16-bit number, so the first good block is always stored.
    int lastNumber = -1;
    while (run.data.size() < length) {
        std::uint8_t lead = 0, head[4];
        if (!line.Read(&lead, 1)) {
            run.error = "no block";
            return run;
        }
        if (lead != kLead) {
            run.error = "the phone ended the read (0x" + std::to_string(lead) + ")";
            return run;
        }
        if (!line.Read(head, 4)) {
            run.error = "a block cut short";
            return run;
        }
        const int number = head[0] | (head[1] << 8);
        const std::size_t n = head[2] | (head[3] << 8);
        if (!line.Read(payload.data(), n + 2)) {
            run.error = "a block cut short";
            return run;
        }
        // The CRC follows the payload, low byte first, and covers only the n payload bytes.
        const std::uint16_t crc = static_cast<std::uint16_t>(payload[n] | (payload[n + 1] << 8));
        const bool good = crc == Crc16(payload.data(), n);
        // A good block with the previous number is a resend: it is acknowledged again but not
        // appended. A bad CRC appends nothing, gets the NAK, and the loop reads the resent block.
        if (good && number != lastNumber) {
            run.data.insert(run.data.end(), payload.begin(), payload.begin() + n);
            lastNumber = number;
        }
        if (!line.Write(good ? &ack : &nak, 1)) {
            run.error = "cannot answer a block";
            return run;
        }
    }
    std::uint8_t result = 0xFF;
    if (!line.Read(&result, 1) || result != 0) {
        run.error = "result byte " + std::to_string(result);
        return run;
    }
    run.cpuSeconds = ThreadCpu() - cpu0;
    // The loop stops once at least length bytes are held, so a last block that overshoots leaves
    // ok false.
    run.ok = run.data.size() == length;
    if (!run.ok)
        run.error = "more bytes than asked for";
    return run;
}

}  // namespace quorlan::bench
