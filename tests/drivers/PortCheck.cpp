// quorlan-portcheck: a small helper the driver tests run inside the guest, beside quorlan-cli.
//
//   quorlan-portcheck hold DEVICE READYFILE
//       Opens DEVICE, gives it line settings no program of ours would choose (9600 bit/s, raw,
//       VMIN 1, VTIME 5), prints the port's state as "before: ...", creates READYFILE and keeps
//       the device open until SIGTERM; then prints the state again as "after: ...". Another
//       program that opens the device in between must leave it as it found it.
//
//   quorlan-portcheck hangup DEVICE SECONDS
//       Opens DEVICE raw at 115200, prints "ready" and, for up to SECONDS, reports how the
//       device shows a hang-up: each poll() wake-up with its revents, then what read(), FIONREAD,
//       TIOCMGET and write() return. Ends after the second wake-up that shows a hang-up, so the
//       report says whether the state stays.
//
// Times are CLOCK_MONOTONIC seconds of the guest.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

namespace {

double Now() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string Errno(int e) {
    return std::string(strerrorname_np(e) != nullptr ? strerrorname_np(e) : "?");
}

std::string Revents(short r) {
    std::string s;
    const struct {
        short bit;
        const char* name;
    } bits[] = {{POLLIN, "IN"},   {POLLPRI, "PRI"}, {POLLOUT, "OUT"},
                {POLLERR, "ERR"}, {POLLHUP, "HUP"}, {POLLNVAL, "NVAL"}};
    for (const auto& b : bits) {
        if ((r & b.bit) != 0)
            s += (s.empty() ? "" : "|") + std::string(b.name);
    }
    return s.empty() ? "0" : s;
}

// The sysfs latency timer of a USB-serial adapter ("none" for any other device).
std::string LatencyTimer(const std::string& device) {
    const std::string name = device.substr(device.rfind('/') + 1);
    std::ifstream f("/sys/bus/usb-serial/devices/" + name + "/latency_timer");
    std::string value;
    if (!(f >> value))
        return "none";
    return value;
}

// One line that two calls can compare as text: the whole termios, the modem lines, the
// low-latency flag and the latency timer.
std::string State(int fd, const std::string& device) {
    char buf[512];
    std::string s;
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        std::snprintf(
            buf, sizeof buf, "ispeed=%u ospeed=%u iflag=%x oflag=%x cflag=%x lflag=%x cc=",
            static_cast<unsigned>(cfgetispeed(&t)), static_cast<unsigned>(cfgetospeed(&t)),
            t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag);
        s += buf;
        for (int i = 0; i < NCCS; ++i) {
            std::snprintf(buf, sizeof buf, "%02x", t.c_cc[i]);
            s += buf;
        }
    } else {
        s += "termios=" + Errno(errno);
    }
    int lines = 0;
    if (::ioctl(fd, TIOCMGET, &lines) == 0) {
        std::snprintf(buf, sizeof buf, " dtr=%d rts=%d", (lines & TIOCM_DTR) != 0,
                      (lines & TIOCM_RTS) != 0);
        s += buf;
    } else {
        s += " lines=" + Errno(errno);
    }
    serial_struct ss{};
    if (::ioctl(fd, TIOCGSERIAL, &ss) == 0)
        s += std::string(" low_latency=") + ((ss.flags & ASYNC_LOW_LATENCY) != 0 ? "1" : "0");
    else
        s += " low_latency=" + Errno(errno);
    s += " latency_timer=" + LatencyTimer(device);
    return s;
}

int OpenRaw(const char* device, speed_t speed, int vmin, int vtime) {
    int fd = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::printf("open %s: %s\n", device, Errno(errno).c_str());
        return -1;
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        std::printf("tcgetattr: %s\n", Errno(errno).c_str());
        ::close(fd);
        return -1;
    }
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD | HUPCL;
    t.c_cc[VMIN] = static_cast<cc_t>(vmin);
    t.c_cc[VTIME] = static_cast<cc_t>(vtime);
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        std::printf("tcsetattr: %s\n", Errno(errno).c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}

int Hold(const char* device, const char* readyFile) {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    int fd = OpenRaw(device, B9600, 1, 5);
    if (fd < 0)
        return 1;
    std::printf("before: %s\n", State(fd, device).c_str());
    std::fflush(stdout);
    std::ofstream(readyFile) << "ready\n";
    int sig = 0;
    sigwait(&term, &sig);
    std::printf("after: %s\n", State(fd, device).c_str());
    ::close(fd);
    return 0;
}

int HangUp(const char* device, int seconds) {
    int fd = OpenRaw(device, B115200, 0, 0);
    if (fd < 0)
        return 1;
    const double start = Now();
    std::printf("%.3f ready\n", start);
    std::fflush(stdout);
    int hangUps = 0;
    while (Now() - start < seconds && hangUps < 2) {
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, 250);
        if (r == 0)
            continue;
        if (r < 0) {
            std::printf("%.3f poll: %s\n", Now(), Errno(errno).c_str());
            break;
        }
        unsigned char buf[256];
        ssize_t n = ::read(fd, buf, sizeof buf);
        int readErr = n < 0 ? errno : 0;
        if (n > 0 && (p.revents & (POLLHUP | POLLERR)) == 0)
            continue;  // line noise or a late byte: not what this watches for
        int waiting = -1;
        int fr = ::ioctl(fd, FIONREAD, &waiting);
        int fionreadErr = fr != 0 ? errno : 0;
        int lines = 0;
        int mr = ::ioctl(fd, TIOCMGET, &lines);
        int linesErr = mr != 0 ? errno : 0;
        const unsigned char probe = 0;
        ssize_t w = ::write(fd, &probe, 1);
        int writeErr = w < 0 ? errno : 0;
        std::printf("%.3f poll revents=%s read=%zd%s%s fionread=%s write=%zd%s%s tiocmget=%s\n",
                    Now(), Revents(p.revents).c_str(), n, n < 0 ? " " : "",
                    n < 0 ? Errno(readErr).c_str() : "",
                    fr == 0 ? std::to_string(waiting).c_str() : Errno(fionreadErr).c_str(), w,
                    w < 0 ? " " : "", w < 0 ? Errno(writeErr).c_str() : "",
                    mr == 0 ? "ok" : Errno(linesErr).c_str());
        std::fflush(stdout);
        ++hangUps;
    }
    if (hangUps == 0)
        std::printf("%.3f no hang-up seen in %d s\n", Now(), seconds);
    ::close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "hold") == 0)
        return Hold(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "hangup") == 0)
        return HangUp(argv[2], std::atoi(argv[3]));
    std::fprintf(stderr,
                 "usage: quorlan-portcheck hold DEVICE READYFILE | hangup DEVICE SECONDS\n");
    return 2;
}
