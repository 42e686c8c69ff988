// A small PC for the simulator's tests: raw bytes over the pseudo-terminal, written from the
// PC's side and independently of both the link engine and the simulator's own code.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace quorlan::simtest {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Table-driven CRC-16/XMODEM: the simulator computes it bit by bit, so the two differ in form.
inline uint16_t TableCrc(const uint8_t* p, size_t n) {
    // Each entry is the CRC of one byte placed in the high half and shifted through all 8 bits
    // with polynomial 0x1021; the table is built once, on the first call.
    static const auto table = [] {
        std::array<uint16_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i << 8);
            for (int b = 0; b < 8; ++b)
                c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
            t[i] = c;
        }
        return t;
    }();
    // Start value 0 and no final XOR, so an empty input gives 0. For each byte, the top byte of
    // the running CRC XORed with the input byte picks the table entry.
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ table[(crc >> 8) ^ p[i]]);
    return crc;
}

// Command frame: a count byte, the op, then each argument as 4 little-endian bytes. The count is 1
// plus 4 per argument, so Frame(op, 1024) is {5, op, 0x00, 0x04, 0x00, 0x00}. A zero argument ends
// the list, so a1 = 0 drops a2 as well.
inline Bytes Frame(uint8_t op, uint32_t a1 = 0, uint32_t a2 = 0) {
    Bytes f{1, op};
    for (uint32_t a : {a1, a2}) {
        if (a == 0)
            break;
        for (int i = 0; i < 4; ++i)
            f.push_back(static_cast<uint8_t>(a >> (8 * i)));
        f[0] += 4;
    }
    return f;
}

// Block frame: 0x02, the block number and the payload length as 16-bit little-endian values, the
// payload, then its TableCrc low byte first; lengths above 65535 do not fit the field. badCrc
// flips the lowest CRC bit, so the frame keeps its size.
inline Bytes BlockFrame(uint16_t number, const Bytes& payload, bool badCrc = false) {
    Bytes f{0x02, static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
            static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8)};
    f.insert(f.end(), payload.begin(), payload.end());
    uint16_t crc = TableCrc(payload.data(), payload.size());
    if (badCrc)
        crc ^= 1;
    f.push_back(static_cast<uint8_t>(crc));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    return f;
}

// S-record lines as the PC sends them: S2 records of 32 bytes from 0x400000, then S8; LF only.
inline std::vector<std::string> SRecordLines(const Bytes& image) {
    std::vector<std::string> lines;
    // Eight bytes hold the longest field written here, six hex digits, plus the terminator.
    char buf[8];
    // The second half of the condition lets an empty image still produce one S2 record with no
    // data at 0x400000; the break below ends that single pass.
    for (size_t pos = 0; pos < image.size() || (pos == 0 && image.empty()); pos += 32) {
        size_t d = std::min<size_t>(32, image.size() - pos);
        uint32_t a = 0x400000 + static_cast<uint32_t>(pos);
        // The count covers the data, 3 address bytes and the checksum byte, so 32 data bytes give
        // 0x24. The checksum is the one's complement of the low byte of the sum of the count,
        // address and data bytes.
        unsigned sum = static_cast<unsigned>(d + 4) + (a >> 16) + ((a >> 8) & 0xFF) + (a & 0xFF);
        std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(d + 4));
        std::string s = std::string("S2") + buf;
        std::snprintf(buf, sizeof buf, "%06X", a);
        s += buf;
        for (size_t i = 0; i < d; ++i) {
            std::snprintf(buf, sizeof buf, "%02X", image[pos + i]);
            s += buf;
            sum += image[pos + i];
        }
        std::snprintf(buf, sizeof buf, "%02X", (~sum) & 0xFF);
        s += buf;
        lines.push_back(s + "\n");
        if (image.empty())
            break;
    }
    // A fixed S8 line closes every upload.
    lines.push_back("S804400000BB\n");
    return lines;
}

class TestPc {
public:
    TestPc() = default;
    ~TestPc() { Close(); }
    TestPc(const TestPc&) = delete;
    TestPc& operator=(const TestPc&) = delete;

    // Non-blocking, so reads return at once and ReadByte does its own waiting with poll. Raw mode
    // turns off echo and passes CR and LF as sent. Both directions use the given speed, 38400 by
    // default. Returns the tcsetattr result; the descriptor stays open if that call fails.
    bool Open(const std::string& path, speed_t speed = B38400) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0)
            return false;
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
        return ::tcsetattr(fd_, TCSANOW, &t) == 0;
    }
    void Close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    bool SetSpeed(speed_t speed) {
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
        // TCSADRAIN lets bytes already written go out at the old speed before the change.
        return ::tcsetattr(fd_, TCSADRAIN, &t) == 0;
    }
    void Write(const Bytes& b) { Write(b.data(), b.size()); }
    void Write(const std::string& s) {
        Write(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
    // Loops until every byte is out. On EAGAIN or EINTR it waits up to 100 ms for room and
    // retries; any other error returns with the rest unsent.
    void Write(const uint8_t* p, size_t n) {
        while (n > 0) {
            ssize_t w = ::write(fd_, p, n);
            if (w < 0) {
                if (errno != EAGAIN && errno != EINTR)
                    return;
                pollfd pfd{fd_, POLLOUT, 0};
                ::poll(&pfd, 1, 100);
                continue;
            }
            p += w;
            n -= static_cast<size_t>(w);
        }
    }
    void WriteByte(uint8_t b) { Write(&b, 1); }

    // One byte, or nullopt after the time limit (or when the line hung up: see HungUp()).
    std::optional<uint8_t> ReadByte(std::chrono::milliseconds limit = 2000ms) {
        // Bytes left over from an earlier read are served first, so the descriptor is read only
        // once queue_ is empty.
        if (!queue_.empty()) {
            uint8_t b = queue_.front();
            queue_.erase(queue_.begin());
            return b;
        }
        auto deadline = Clock::now() + limit;
        for (;;) {
            uint8_t buf[4096];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) {
                // One read may take up to 4096 bytes: the first is returned and the rest are kept
                // in order for later calls.
                queue_.assign(buf + 1, buf + n);
                return buf[0];
            }
            // End of file, or any error other than EAGAIN or EINTR, is taken as the other side
            // hanging up.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                hungUp_ = true;
                return std::nullopt;
            }
            auto now = Clock::now();
            if (now >= deadline)
                return std::nullopt;
            pollfd pfd{fd_, POLLIN, 0};
            // The extra millisecond stops poll from returning at once with a zero timeout when
            // less than 1 ms is left.
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            ::poll(&pfd, 1, static_cast<int>(ms) + 1);
        }
    }
    // Exactly n bytes, or fewer when the limit for the whole read ran out.
    Bytes Read(size_t n, std::chrono::milliseconds limit = 2000ms) {
        Bytes out;
        auto deadline = Clock::now() + limit;
        while (out.size() < n) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() < 0)
                break;
            // Each byte gets only what is left of the one deadline for the whole read.
            auto b = ReadByte(left);
            if (!b)
                break;
            out.push_back(*b);
        }
        return out;
    }
    // Bytes up to and including the text `until`, or empty when it did not come in time.
    std::string ReadUntil(const std::string& until, std::chrono::milliseconds limit = 2000ms) {
        std::string s;
        auto deadline = Clock::now() + limit;
        // compare returns 0 only when the tail of s equals until, so the loop runs until that text
        // has just arrived.
        while (s.size() < until.size() || s.compare(s.size() - until.size(), until.size(), until)) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // On a timeout, the bytes read so far are discarded, not put back.
            if (left.count() < 0)
                return {};
            auto b = ReadByte(left);
            if (!b)
                return {};
            s += static_cast<char>(*b);
        }
        return s;
    }
    // Skips bytes until `want` arrives; false after the limit.
    bool WaitFor(uint8_t want, std::chrono::milliseconds limit = 2000ms) {
        auto deadline = Clock::now() + limit;
        for (;;) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() < 0)
                return false;
            auto b = ReadByte(left);
            if (!b)
                return false;
            // Bytes before want are consumed and lost, and want itself is consumed too.
            if (*b == want)
                return true;
        }
    }
    // queue_ must be cleared as well as the kernel's input, since ReadByte serves queue_ first.
    void Flush() {
        queue_.clear();
        ::tcflush(fd_, TCIFLUSH);
    }
    bool HungUp() const { return hungUp_; }
    int Fd() const { return fd_; }

private:
    // -1 while closed.
    int fd_ = -1;
    // Bytes already read from the descriptor but not yet handed out.
    Bytes queue_;
    // Once set, it is never cleared, not even by Close or Open.
    bool hungUp_ = false;
};

}  // namespace quorlan::simtest
