// The POSIX port over a pseudo-terminal: it takes every speed the link uses and reads each back,
// and on close it hands the device back with the line settings it found. (A UART that keeps
// another speed than asked is shown by the QEMU guest test beside this file.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Port.h"

namespace quorlan {
namespace {

class PortOnPty : public ::testing::Test {
protected:
    PortOnPty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            ::ptsname_r(master_, name, sizeof name) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        slave_ = name;
    }
    ~PortOnPty() override {
        if (master_ >= 0)
            ::close(master_);
    }
    bool OpenPort() {
        return port_->Open(slave_) == 0 && port_->ReadAttributes() && port_->SetRawMode();
    }

    int master_ = -1;
    std::string slave_;
    std::unique_ptr<Port> port_ = MakePosixPort();
};

TEST_F(PortOnPty, HoldsEverySpeedTheLinkUses) {
    ASSERT_TRUE(OpenPort());
    for (std::uint32_t speed : {38400u, 115200u, 230400u, 460800u, 115200u}) {
        SCOPED_TRACE(speed);
        EXPECT_TRUE(port_->SetLine(speed, 8, 0, 0));
        std::uint32_t now = 0;
        EXPECT_TRUE(port_->GetSpeed(now));
        EXPECT_EQ(now, speed);
    }
}

// Another program holds the device open with settings of its own (9600 bit/s, canonical input
// with echo); after our connection at 460800 it finds them again.
TEST_F(PortOnPty, CloseHandsBackTheLineSettingsFound) {
    int other = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    termios found{};
    ASSERT_EQ(::tcgetattr(other, &found), 0);
    found.c_lflag |= ICANON | ECHO;
    found.c_cc[VMIN] = 1;
    ::cfsetispeed(&found, B9600);
    ::cfsetospeed(&found, B9600);
    ASSERT_EQ(::tcsetattr(other, TCSANOW, &found), 0);
    ASSERT_EQ(::tcgetattr(other, &found), 0);

    ASSERT_TRUE(OpenPort());
    ASSERT_TRUE(port_->SetLine(460800, 8, 0, 0));
    termios during{};
    ASSERT_EQ(::tcgetattr(other, &during), 0);
    EXPECT_EQ(::cfgetospeed(&during), B460800);
    EXPECT_EQ(during.c_lflag & ICANON, 0u);
    port_->Close();

    termios after{};
    ASSERT_EQ(::tcgetattr(other, &after), 0);
    EXPECT_EQ(::cfgetispeed(&after), B9600);
    EXPECT_EQ(::cfgetospeed(&after), B9600);
    EXPECT_EQ(after.c_iflag, found.c_iflag);
    EXPECT_EQ(after.c_oflag, found.c_oflag);
    EXPECT_EQ(after.c_cflag, found.c_cflag);
    EXPECT_EQ(after.c_lflag, found.c_lflag);
    for (int i = 0; i < NCCS; ++i)
        EXPECT_EQ(after.c_cc[i], found.c_cc[i]) << "c_cc[" << i << "]";
    ::close(other);
}

}  // namespace
}  // namespace quorlan
