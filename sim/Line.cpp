// The pty and its pacing.
#include "Line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace quorlan::sim {

using namespace std::chrono_literals;

namespace {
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
}  // namespace

bool Line::Open(std::string* devicePath, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    // Close-on-exec: a program the test process starts (quorlan-cli) must not inherit the
    // phone's side of the line, or the hang-up fault could not hang up that program's line.
    int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m < 0)
        return fail(std::string("posix_openpt: ") + std::strerror(errno));
    master_ = m;
    char name[256];
    if (::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof name) != 0) {
        return fail(std::string("pseudo-terminal set-up: ") + std::strerror(errno));
    }
    *devicePath = name;
    // Held open for the whole run, so the PC may close and reopen its side between
    // connections without hanging up the master.
    int s = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (s < 0)
        return fail("open " + *devicePath + ": " + std::strerror(errno));
    slave_ = s;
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
    if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        return fail(std::string("pipe: ") + std::strerror(errno));
    }
    return true;
}

void Line::Close() {
    for (int* fd : {&master_, &slave_, &stopPipe_[0], &stopPipe_[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void Line::RequestStop() {
    uint8_t b = 1;
    if (stopPipe_[1] >= 0)
        (void)!::write(stopPipe_[1], &b, 1);
}

uint32_t Line::PcSpeed() const {
    termios t{};
    if (slave_ < 0 || ::tcgetattr(slave_, &t) != 0)
        return 0;
    return BaudOf(cfgetospeed(&t));
}

Line::Clock::duration Line::ByteTime() const {
    return std::chrono::nanoseconds(10'000'000'000LL / speed_);  // 10 bits a byte
}

void Line::WriteDue() {
    if (master_ < 0)
        return;
    auto now = Clock::now();
    uint8_t buf[4096];
    size_t n = 0;
    for (auto it = out_.begin(); it != out_.end() && n < sizeof buf && it->at <= now; ++it) {
        buf[n++] = it->byte;
    }
    outBlocked_ = false;
    if (n == 0)
        return;
    if (n == out_.size())
        pcSpeedSeen_ = PcSpeed();  // before the PC can have the end of what the phone sent
    // Taken before the write: the PC may have the bytes, and answer them, before it returns.
    const auto handed = Clock::now();
    ssize_t w = ::write(master_, buf, n);
    if (w < 0) {
        if (errno == EAGAIN || errno == EINTR)
            outBlocked_ = true;
        return;
    }
    out_.erase(out_.begin(), out_.begin() + w);
    if (static_cast<size_t>(w) < n)
        outBlocked_ = true;
    if (out_.empty())
        sentEnd_ = handed;
}

// Moves bytes both ways until `until`, a byte from the PC, or the next byte due to go out.
void Line::Pump(Clock::time_point until) {
    WriteDue();
    auto now = Clock::now();
    auto wake = until;
    if (!out_.empty() && !outBlocked_)
        wake = std::min(wake, out_.front().at);
    auto wait = wake > now ? wake - now : Clock::duration::zero();
    wait = std::min<Clock::duration>(wait, 1s);
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    pollfd fds[2] = {{stopPipe_[0], POLLIN, 0},
                     {master_, static_cast<short>(POLLIN | (outBlocked_ ? POLLOUT : 0)), 0}};
    int r = ::ppoll(fds, 2, &ts, nullptr);
    if (r < 0)
        return;
    if (fds[0].revents)
        throw Unwind{Unwind::Stop};
    if (fds[1].revents & POLLIN) {
        uint8_t buf[4096];
        ssize_t n = ::read(master_, buf, sizeof buf);
        auto t = Clock::now();
        const PcSpeeds pc{pcSpeedSeen_, n > 0 ? PcSpeed() : 0};
        // The first byte after what the phone sent, once all of it went out, is the PC's answer.
        Clock::duration delay{-1};
        if (n > 0 && sentEnd_) {
            if (out_.empty())
                delay = t - *sentEnd_;
            sentEnd_.reset();
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (damage && !damage(buf[i], false))
                continue;
            Clock::time_point at = t;
            if (pacing_) {
                at = std::max(lastIn_, t) + ByteTime();
                lastIn_ = at;
            }
            in_.push_back({at, buf[i], pc, delay});
            delay = Clock::duration(-1);
        }
    } else if (fds[1].revents & (POLLHUP | POLLERR)) {
        // We hold the slave open, so this should not happen; never spin on it.
        std::this_thread::sleep_for(10ms);
    }
    WriteDue();
}

std::optional<uint8_t> Line::ReadByte(Clock::time_point deadline) {
    for (;;) {
        auto now = Clock::now();
        if (!in_.empty() && in_.front().at <= now) {
            const Timed b = in_.front();
            in_.pop_front();
            answerDelay_ = b.delay;
            if (taken)
                taken(b.byte, b.pc);
            return b.byte;
        }
        if (now >= deadline)
            return std::nullopt;
        auto wake = deadline;
        if (!in_.empty())
            wake = std::min(wake, in_.front().at);
        Pump(wake);
    }
}

std::optional<uint8_t> Line::ReadByteWithin(uint32_t ms) {
    return ReadByte(Clock::now() + std::chrono::milliseconds(ms));
}

uint8_t Line::ReadByteForever() {
    for (;;) {
        if (auto b = ReadByte(Clock::now() + 1h))
            return *b;
    }
}

void Line::Idle(Clock::time_point until) {
    while (Clock::now() < until)
        Pump(until);
}

std::vector<uint8_t> Line::Waiting() const {
    std::vector<uint8_t> bytes;
    for (const auto& t : in_)
        bytes.push_back(t.byte);
    return bytes;
}

void Line::Enqueue(uint8_t b) {
    if (damage && !damage(b, true))
        return;
    auto now = Clock::now();
    Clock::time_point at = now;
    if (pacing_) {
        at = std::max(lastOut_, now) + ByteTime();
        lastOut_ = at;
    }
    if (latencyMs_ > 0) {
        // A USB adapter hands its buffer over when its latency timer runs out.
        auto period = std::chrono::milliseconds(latencyMs_);
        auto since = at - start_;
        auto ticks = (since + period - Clock::duration(1)) / period;
        at = start_ + ticks * period;
    }
    out_.push_back({at, b, {}});
}

void Line::Drain(Clock::duration limit) {
    auto until = Clock::now() + limit;
    for (;;) {
        WriteDue();
        if (out_.empty() || Clock::now() >= until)
            return;
        Pump(outBlocked_ ? until : std::min(until, out_.front().at));
    }
}

void Line::AllowNextOpen() {
    if (slave_ >= 0)
        ::ioctl(slave_, TIOCNXCL);
}

void Line::HangUp() {
    Drain(2s);
    // Let the PC take what went out before the line drops: a hang-up discards what the pty
    // still holds for it. The pty hands written bytes to the other side a moment later, so
    // first see them arrive (or give that 100 ms), then leave.
    auto t0 = Clock::now();
    bool seen = false;
    for (int queued = 0; Clock::now() - t0 < 1s;) {
        if (::ioctl(slave_, TIOCINQ, &queued) != 0)
            break;
        if (queued > 0)
            seen = true;
        if (queued == 0 && (seen || Clock::now() - t0 > 100ms))
            break;
        std::this_thread::sleep_for(1ms);
    }
    for (int* fd : {&master_, &slave_}) {
        ::close(*fd);
        *fd = -1;
    }
}

}  // namespace quorlan::sim
