// The termios port. The tty layer holds only about 4 KiB of input (a pseudo-terminal hands over
// at most 4095 bytes per read, and a UART without flow control drops what overflows), while the
// link waits for whole blocks of up to 65,535 bytes to be queued. So the port keeps an input
// queue of its own and moves the device's bytes into it on every status call and read.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "LinkTypes.h"
#include "Port.h"
#include "posix/WakeEventFd.h"

namespace quorlan {
namespace {

struct SpeedCode {
    std::uint32_t bits;
    speed_t code;
};
constexpr SpeedCode kSpeeds[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
    {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool SpeedToCode(std::uint32_t bits, speed_t& code) {
    for (const auto& s : kSpeeds) {
        if (s.bits == bits) {
            code = s.code;
            return true;
        }
    }
    return false;
}

std::uint32_t CodeToSpeed(speed_t code) {
    for (const auto& s : kSpeeds) {
        if (s.code == code)
            return s.bits;
    }
    return 0;
}

class PosixPort final : public Port {
public:
    ~PosixPort() override { Close(); }

    int Open(const std::string& path) override {
        Close();
        int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return errno != 0 ? errno : EIO;
        // Only a terminal is a serial line: /dev/null, a regular file or a FIFO is refused here,
        // before any of its set-up is tried.
        if (!::isatty(fd)) {
            const int e = errno;  // ENOTTY; a line gone at once (EIO) keeps its own reason
            ::close(fd);
            return e == EIO ? EIO : ENOTTY;
        }
        // TIOCEXCL keeps other programs out but not root; the advisory lock keeps out every
        // program that asks for it, root included (and a second open of our own).
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int e = errno;
            ::close(fd);
            return e == EWOULDBLOCK ? EBUSY : e;
        }
        ::ioctl(fd, TIOCEXCL);
        fd_ = fd;
        hungUp_ = false;
        originalSaved_ = false;
        linesSaved_ = false;
        lineSpeed_ = 0;
        lastArrival_ = {};
        lastBurst_ = true;
        pacedDrains_ = 0;
        answerDue_ = false;
        answerLag_ = {};
        answerSleeps_ = 0;
        head_ = size_ = 0;
        if (queue_.size() < MIN_INPUT_QUEUE)
            queue_.assign(MIN_INPUT_QUEUE, 0);
        return 0;
    }

    bool SetQueueSizes(std::uint32_t inQueue, std::uint32_t /*outQueue*/) override {
        if (fd_ < 0)
            return false;
        std::size_t want = std::max<std::size_t>(inQueue, MIN_INPUT_QUEUE);
        if (size_ != 0)
            return queue_.size() >= want;
        try {
            queue_.assign(want, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        head_ = 0;
        return true;
    }

    bool DisableEvents() override {
        if (fd_ < 0)
            return false;
        int fl = ::fcntl(fd_, F_GETFL);
        if (fl < 0 || ::fcntl(fd_, F_SETFL, fl | O_NONBLOCK) != 0)
            return false;
        return ::fcntl(fd_, F_SETFD, FD_CLOEXEC) == 0;
    }

    // Also keeps what the port had before we changed anything, to hand it back on close.
    bool ReadAttributes() override {
        if (fd_ < 0 || ::tcgetattr(fd_, &attrs_) != 0)
            return false;
        original_ = attrs_;
        originalSaved_ = true;
        linesSaved_ = ::ioctl(fd_, TIOCMGET, &originalLines_) == 0;  // none on a pseudo-terminal
        return true;
    }

    bool SetRawMode() override {
        if (fd_ < 0)
            return false;
        termios t = attrs_;
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSTOPB | PARENB | PARODD | CSIZE);
        t.c_cflag |= CS8;
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        // With the descriptor's O_NONBLOCK a read returns at once with what is there, and an
        // empty queue fails with EAGAIN instead of reading 0 (which VMIN 0 gives, as for a
        // hang-up): no poll is needed to tell the two apart.
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        ::cfsetispeed(&t, B38400);
        ::cfsetospeed(&t, B38400);
        if (::tcsetattr(fd_, TCSANOW, &t) != 0)
            return false;
        attrs_ = t;
        lineSpeed_ = 38400;
        return true;
    }

    bool AssertModemLines() override {
        if (fd_ < 0)
            return false;
        int lines = TIOCM_DTR | TIOCM_RTS;
        return ::ioctl(fd_, TIOCMBIS, &lines) == 0;
    }

    bool RequestLowLatency() override {
        if (fd_ < 0)
            return false;
        serial_struct ss{};
        if (::ioctl(fd_, TIOCGSERIAL, &ss) != 0)
            return false;  // a pseudo-terminal or a device without serial settings
        if ((ss.flags & ASYNC_LOW_LATENCY) != 0)
            return true;
        ss.flags |= ASYNC_LOW_LATENCY;
        if (::ioctl(fd_, TIOCSSERIAL, &ss) != 0)
            return false;
        lowLatencySet_ = true;  // handed back when the port closes
        return true;
    }

    bool GetSpeed(std::uint32_t& speed) override {
        termios t{};
        if (fd_ < 0 || ::tcgetattr(fd_, &t) != 0)
            return false;
        speed = CodeToSpeed(::cfgetospeed(&t));
        return true;
    }

    bool SetLine(std::uint32_t speed, std::uint8_t byteSize, std::uint8_t parity,
                 std::uint8_t stopBits) override {
        termios before{};
        speed_t code{};
        if (fd_ < 0 || !SpeedToCode(speed, code) || ::tcgetattr(fd_, &before) != 0)
            return false;
        termios t = before;
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
        switch (byteSize) {
            case 5:
                t.c_cflag |= CS5;
                break;
            case 6:
                t.c_cflag |= CS6;
                break;
            case 7:
                t.c_cflag |= CS7;
                break;
            default:
                t.c_cflag |= CS8;
                break;
        }
        if (parity == 1)
            t.c_cflag |= PARENB | PARODD;
        if (parity == 2)
            t.c_cflag |= PARENB;
        if (stopBits != 0)
            t.c_cflag |= CSTOPB;
        ::cfsetispeed(&t, code);
        ::cfsetospeed(&t, code);
        if (::tcsetattr(fd_, TCSADRAIN, &t) != 0)
            return false;
        // tcsetattr succeeds when the driver took any part of the request. A driver that cannot
        // make the speed keeps another (a 16550, whose clock tops out at 115200, keeps the old
        // one) and writes the rate it really runs at back into the attributes, as the nearest
        // standard speed within 2 %. Any other speed there means the port does not hold the one
        // asked for: it goes back to the line settings it had, which the far end still uses.
        termios now{};
        if (::tcgetattr(fd_, &now) != 0 || ::cfgetospeed(&now) != code ||
            ::cfgetispeed(&now) != code) {
            ::tcsetattr(fd_, TCSANOW, &before);
            return false;
        }
        lineSpeed_ = speed;
        return true;
    }

    bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) override {
        written = 0;
        if (fd_ < 0 || hungUp_)
            return false;
        while (written < count) {
            ssize_t r = ::write(fd_, data + written, count - written);
            if (r > 0) {
                // An answer to these bytes starts once they (and the rest of the call's) are out
                // on the line.
                lastWrite_ = std::chrono::steady_clock::now();
                lastWriteBytes_ = count - written;
                answerDue_ = size_ == 0;
                written += static_cast<std::size_t>(r);
                continue;
            }
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0 && errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                int pr = ::poll(&p, 1, 1000);
                if (pr < 0 && errno != EINTR)
                    return false;
                if (pr > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                    hungUp_ = true;
                    return false;
                }
                continue;
            }
            if (r < 0 && errno == EIO)
                hungUp_ = true;
            return false;
        }
        return true;
    }

    bool DrainOutput() override {
        if (fd_ < 0 || hungUp_)
            return false;
        while (::tcdrain(fd_) != 0) {
            if (errno != EINTR)
                return false;
        }
        return true;
    }

    bool Pending(std::uint32_t& count) override {
        count = 0;
        if (fd_ < 0)
            return false;
        // A device that hung up shows it to the read (EIO or an end of file): what is queued
        // may still be read, nothing more comes.
        Drain();
        count = static_cast<std::uint32_t>(size_);
        return size_ != 0 || !hungUp_;
    }

    std::uint32_t Queued() const override { return static_cast<std::uint32_t>(size_); }

    // The wait takes bytes that are already there: a POLLIN poll ends at once, and the sleep
    // through an answer's line time drains the device when it ends.
    bool AwaitingAnswer() const override {
        return fd_ >= 0 && !hungUp_ && answerDue_ && size_ == 0;
    }

    bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override {
        got = 0;
        if (fd_ < 0)
            return false;
        if (size_ < count)
            Drain();
        if (size_ == 0 && hungUp_)
            return false;
        const std::size_t n = std::min(count, size_);
        if (n == 0)
            return true;
        const std::size_t first = std::min(n, queue_.size() - head_);  // up to the queue's end
        std::memcpy(buffer, queue_.data() + head_, first);
        std::memcpy(buffer + first, queue_.data(), n - first);
        head_ = (head_ + n) % queue_.size();
        size_ -= n;
        if (size_ == 0)
            head_ = 0;
        got = n;
        return true;
    }

    // Blocks in poll until the bytes are here, without waking for each byte of a frame that
    // trickles in. Two kinds of wait take turns:
    //  - a line-time sleep, while bytes of this wait arrive at the line's pace (a UART, the
    //    chunks of a USB adapter): the bytes still missing cannot all be here before the line
    //    time they take, counted from the last arrival. The port sleeps until then and watches
    //    the device only for a hang-up (events 0: POLLHUP and POLLERR still end the poll).
    //  - a wait for the next arrival (POLLIN): when nothing of the wait has come yet, when bytes
    //    are overdue after a sleep (an adapter still holds them), and while the device delivers
    //    faster than its line (a pseudo-terminal), whose next bytes may follow at once.
    // A wait for a long answer to our last write (the next block's frame after its ACK), when
    // nothing has come since, begins with a line-time sleep too: through the line time of our
    // bytes and the answer's, plus the far end's delay as the answers before showed it, so that
    // a frame costs one wake-up instead of one for its first bytes and one for the rest.
    // Once `needed` bytes are queued, only a sleep goes on waiting for the rest of `wanted`.
    void WaitInput(std::uint32_t needed, std::uint32_t wanted, std::uint32_t ms,
                   const WakeEvent* wake) override {
        using namespace std::chrono;
        // A line-time sleep ends when the last byte is due: the kernel's default slack of 50 us
        // on each timed wait would add to every block's answer.
        static thread_local const bool exactTimers = ::prctl(PR_SET_TIMERSLACK, 1UL) == 0;
        (void)exactTimers;
        const int wakeFd = WakeEventNative::Fd(wake);
        wanted = std::max(needed, wanted);
        const auto deadline = steady_clock::now() + milliseconds(ms);
        bool slept = false;  // the last poll was a line-time sleep
        for (;;) {
            if (fd_ < 0 || hungUp_ || size_ >= wanted || size_ >= queue_.size())
                return;
            const auto now = steady_clock::now();
            if (now >= deadline)
                return;
            auto until = deadline;
            short events = POLLIN;
            bool answer = false;  // this poll sleeps through the line time of a whole answer
            if (!slept && !lastBurst_ && lineSpeed_ != 0 && size_ != 0) {
                const auto due =
                    lastArrival_ + LineTime(std::min<std::size_t>(wanted - size_, kSleepBytes));
                if (due > now) {
                    until = std::min(due, deadline);
                    events = 0;
                }
            } else if (!slept && !lastBurst_ && lineSpeed_ != 0 && answerDue_ &&
                       wanted >= kLongAnswer && answerSleeps_++ % kProbeEvery != 0) {
                // Nothing has come since our last write: a long answer (a block's frame) cannot
                // be whole before our bytes and its own have crossed the line, plus the far
                // end's usual delay. A short one is waited for as it arrives: its line time is
                // nothing beside the far end's delay, which may be long (a flash write). (What
                // such a sleep brings shows nothing of how fast the device delivers: the first
                // wait after a line was seen, and every kProbeEvery-th, waits for the arrival.)
                const auto due = lastWrite_ +
                                 LineTime(lastWriteBytes_ + std::min(wanted, kSleepBytes)) +
                                 answerLag_;
                if (due > now) {
                    until = std::min(due, deadline);
                    events = 0;
                    answer = true;
                }
            }
            // What the caller needs is here and the rest is not on its way.
            if (size_ >= needed && events != 0)
                return;
            const auto left = duration_cast<nanoseconds>(until - now).count();
            const timespec ts{static_cast<time_t>(left / 1'000'000'000),
                              static_cast<long>(left % 1'000'000'000)};
            pollfd p[2] = {{fd_, events, 0}, {wakeFd, POLLIN, 0}};
            const int r = ::ppoll(p, wakeFd >= 0 ? 2 : 1, &ts, nullptr);
            wakeups_.fetch_add(1, std::memory_order_relaxed);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0 || (r > 0 && (p[0].revents & POLLNVAL) != 0)) {
                std::this_thread::sleep_until(until);  // a poll that fails: never spin
                return;
            }
            if (r > 0 && wakeFd >= 0 && p[1].revents != 0)
                return;  // the caller was woken
            slept = events == 0;
            if (r == 0 && !slept)
                return;  // the time is up
            // Bytes, or a hang-up. What a sleep brought came at the line's pace by design: only
            // a wait for the next arrival shows how fast the device delivers.
            if (Drain(!slept) == 0 && !slept && !hungUp_)
                std::this_thread::sleep_until(std::min(until, steady_clock::now() + 1ms));
            if (answer && r == 0)
                LearnAnswerLag(std::min(wanted, kSleepBytes));
        }
    }

    void WaitIdle(const WakeEvent* wake, std::uint32_t ms) override {
        using namespace std::chrono;
        const int wakeFd = WakeEventNative::Fd(wake);
        const auto step = steady_clock::now() + milliseconds(1);
        if (fd_ < 0 || hungUp_ || size_ != 0) {
            // Nothing to wait for, or something to do already: keep the caller's pace.
            if (size_ == 0)
                std::this_thread::sleep_until(step);
            return;
        }
        pollfd p[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
        const int r = ::ppoll(p, wakeFd >= 0 ? 2 : 1, &ts, nullptr);
        wakeups_.fetch_add(1, std::memory_order_relaxed);
        if (r == 0 || (r > 0 && p[1].revents != 0 && p[0].revents == 0))
            return;  // the step is over, or the caller was woken
        if (r > 0 && (p[0].revents & POLLNVAL) == 0) {
            Drain();  // bytes, or a hang-up
            if (size_ != 0 || hungUp_ || p[1].revents != 0)
                return;
        } else if (r < 0 && errno == EINTR) {
            return;
        }
        // A wake-up that brought nothing (a failed poll, a descriptor that stays readable
        // without data): never spin, wait out a 1 ms step as a plain sleep would.
        std::this_thread::sleep_until(step);
    }

    std::uint64_t WaitWakeups() const override { return wakeups_.load(std::memory_order_relaxed); }

    bool HungUp() const override { return fd_ >= 0 && hungUp_; }

    // The serial core's counters (a USB adapter's driver keeps them too); a pseudo-terminal or
    // a driver without them refuses the request.
    std::uint64_t LineFaults() override {
        serial_icounter_struct c{};
        if (fd_ < 0 || ::ioctl(fd_, TIOCGICOUNT, &c) != 0)
            return 0;
        const auto count = [](int n) { return static_cast<std::uint64_t>(std::max(n, 0)); };
        return count(c.frame) + count(c.parity) + count(c.overrun) + count(c.buf_overrun);
    }

    // Hands the device back as it was found: line settings (once what was written has gone
    // out), DTR and RTS, and the low-latency request. A device that has hung up refuses all of
    // it, which is fine: there is nothing left to hand back. The drain here is the driver's
    // word only: the link has waited for the adapter to send its last bytes before it closes.
    void Close() override {
        if (fd_ < 0)
            return;
        if (originalSaved_) {
            ::tcsetattr(fd_, TCSADRAIN, &original_);
            originalSaved_ = false;
        }
        if (linesSaved_) {
            // After the line settings: a speed of 0 among them drops both lines by itself.
            int on = originalLines_ & (TIOCM_DTR | TIOCM_RTS);
            int off = ~originalLines_ & (TIOCM_DTR | TIOCM_RTS);
            if (on != 0)
                ::ioctl(fd_, TIOCMBIS, &on);
            if (off != 0)
                ::ioctl(fd_, TIOCMBIC, &off);
            linesSaved_ = false;
        }
        if (lowLatencySet_) {
            serial_struct ss{};
            if (::ioctl(fd_, TIOCGSERIAL, &ss) == 0) {
                ss.flags &= ~ASYNC_LOW_LATENCY;
                ::ioctl(fd_, TIOCSSERIAL, &ss);
            }
            lowLatencySet_ = false;
        }
        ::ioctl(fd_, TIOCNXCL);
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
        head_ = size_ = 0;
    }

private:
    // Moves what the device holds into the queue, as far as there is room, and notes when bytes
    // arrived; returns how many. `timed` (the drain follows the arrival at once) also notes
    // whether they came faster than the line can carry them: more than the line time since the
    // last arrival (at most kBurstWindow of it) and another kBurstWindow hold, and a USB packet.
    // A device that hands its bytes over in such bursts (a pseudo-terminal) may have the next
    // ones ready at once, so the waits do not sleep for it. One burst shows such a device; it
    // takes kPacedDrains arrivals in a row at the line's pace to show a line, as a burst device
    // also hands over a few bytes now and then (a pseudo-terminal whose reader woke before its
    // writer's bytes were all through), and a line-time sleep on it would wait for nothing.
    std::size_t Drain(bool timed = true) {
        const std::size_t before = size_;
        MoveIn();
        const std::size_t brought = size_ - before;
        if (brought == 0)
            return 0;
        const auto now = std::chrono::steady_clock::now();
        if (timed) {
            const auto since =
                std::min<std::chrono::steady_clock::duration>(now - lastArrival_, kBurstWindow);
            if (lineSpeed_ == 0 || brought > LineBytes(since + kBurstWindow) + 64) {
                lastBurst_ = true;
                pacedDrains_ = 0;
            } else if (++pacedDrains_ >= kPacedDrains && lastBurst_) {
                lastBurst_ = false;
                answerSleeps_ = 0;
            }
        }
        lastArrival_ = now;
        answerDue_ = false;
        return brought;
    }

    // After a sleep through a whole answer's line time. An answer not yet whole began later than
    // the far end's delay allowed for, by about the line time of what is missing: the next sleep
    // allows for that and a little more, so that most answers are whole at the first wake-up, but
    // at most for twice the delay before and a little more: one late answer (the far end busy
    // for once) must not make every sleep after it too long. A whole answer may have waited for
    // nothing: each shortens the next sleep by an eighth, so the sleeps stay near the delay the
    // far end really has. An answer that has not begun says nothing (the far end is busy, or it
    // answers something shorter).
    void LearnAnswerLag(std::uint32_t wanted) {
        if (size_ == 0)
            return;
        if (size_ < wanted) {
            const auto seen = answerLag_ + LineTime(wanted - size_) + kAnswerMargin;
            answerLag_ = std::min({seen, 2 * answerLag_ + kAnswerMargin, kMaxAnswerLag});
        } else {
            answerLag_ -= answerLag_ / 8;
        }
    }

    // The line time of `bytes` bytes at the speed set (10 bits a byte), and the other way round.
    std::chrono::nanoseconds LineTime(std::uint64_t bytes) const {
        return std::chrono::nanoseconds(bytes * 10'000'000'000ull / lineSpeed_);
    }
    std::uint64_t LineBytes(std::chrono::steady_clock::duration d) const {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
        return static_cast<std::uint64_t>(ns) * lineSpeed_ / 10'000'000'000ull;
    }

    // One read per call while the device delivers less than asked. The descriptor does not block
    // and the terminal waits for one byte (VMIN 1), so a read tells all: EAGAIN is nothing
    // queued on a live line, 0 (an end of file) or EIO a device that has gone.
    void MoveIn() {
        std::uint8_t chunk[4096];
        while (!hungUp_ && size_ < queue_.size()) {
            std::size_t room = std::min(sizeof chunk, queue_.size() - size_);
            ssize_t r = ::read(fd_, chunk, room);
            if (r > 0) {
                Push(chunk, static_cast<std::size_t>(r));
                // A short read took all the device held. Asking again would chase bytes that
                // trickle in at the line's pace one by one (a read for each) instead of letting
                // the wait sleep for them.
                if (static_cast<std::size_t>(r) < room)
                    return;
                continue;
            }
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            hungUp_ = true;
            return;
        }
    }

    // The caller has made sure that `n` bytes fit.
    void Push(const std::uint8_t* data, std::size_t n) {
        const std::size_t tail = (head_ + size_) % queue_.size();
        const std::size_t first = std::min(n, queue_.size() - tail);  // up to the queue's end
        std::memcpy(queue_.data() + tail, data, first);
        std::memcpy(queue_.data(), data + first, n - first);
        size_ += n;
    }

    // Longer than a USB adapter's latency timer (16 ms by default): what it hands over at once.
    static constexpr std::chrono::milliseconds kBurstWindow{20};
    static constexpr int kPacedDrains = 3;
    // The longest delay before the far end's answer that a sleep allows for.
    static constexpr std::chrono::nanoseconds kMaxAnswerLag{std::chrono::milliseconds(2)};
    static constexpr std::chrono::nanoseconds kAnswerMargin{std::chrono::microseconds(25)};
    static constexpr std::uint32_t kProbeEvery = 16;
    static constexpr std::uint32_t kLongAnswer = 64;  // bytes
    // A sleep lasts the line time of at most this many bytes: less than the terminal's own input
    // buffer (4 KiB), so the device is never held back (a pseudo-terminal's writer waits while
    // that buffer is full, and its bytes would then come late and all at once).
    static constexpr std::uint32_t kSleepBytes = 3072;

    int fd_ = -1;
    bool hungUp_ = false;
    bool lowLatencySet_ = false;
    bool originalSaved_ = false;  // original_ holds the attributes found at open
    bool linesSaved_ = false;     // originalLines_ holds the modem lines found at open
    int originalLines_ = 0;
    termios original_{};
    std::uint32_t lineSpeed_ = 0;  // bit/s last set; 0 = unknown (no sleeping between pieces)
    std::chrono::steady_clock::time_point lastArrival_{};  // when bytes last came in
    bool lastBurst_ = true;  // they came faster than the line: no line-time sleeps
    int pacedDrains_ = 0;    // arrivals at the line's pace since the last burst
    std::chrono::steady_clock::time_point lastWrite_{};  // when bytes last went to the device
    std::size_t lastWriteBytes_ = 0;                     // how many that write took
    bool answerDue_ = false;  // written with nothing queued, and nothing has come since
    std::chrono::nanoseconds answerLag_{};  // the far end's delay before an answer, as learnt
    std::uint32_t answerSleeps_ = 0;        // answers waited for since a line was seen
    std::atomic<std::uint64_t> wakeups_{0};
    termios attrs_{};
    std::vector<std::uint8_t> queue_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace

std::unique_ptr<Port> MakePosixPort() {
    return std::make_unique<PosixPort>();
}

std::unique_ptr<PortFactory> MakeSystemPortFactory() {
    return std::make_unique<PosixPortFactory>();
}

std::unique_ptr<Port> PosixPortFactory::CreatePort() {
    return MakePosixPort();
}

}  // namespace quorlan
