// Why a port did not open: the line that follows the report of code 11, for each kind of failure,
// from the system's error number and what the machine shows (the devices present, /proc, the
// device's group). The machine's parts are replaced where a case needs a fixed world, and real
// devices (a pseudo-terminal, /dev/null, a file) are opened through the link where it can be had.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Files.h"
#include "LinkTestSupport.h"
#include "Pty.h"
#include "SerialLink.h"
#include "TempDir.h"
#include "app/Texts.h"
#include "devices/OpenProblem.h"

namespace quorlan::test {
namespace {

namespace fs = std::filesystem;
using Lines_ = std::vector<std::string>;

// The single line the observer records when an open fails with code 11; tests compare the whole
// recorded list against a one-element list of it, so any extra report (a close line, a failed
// set-up step) fails them.
const std::string kReport11 = "red:Can't open port (11) (Serial:146)";

// A /proc of our own making: each process a directory with its comm and fd links.
class FakeProc {
public:
    // Builds pid/fd under the temp root and writes comm with a trailing newline only when comm is
    // non-empty. It links fd entries from 0 in the given order to the target strings as given, so
    // a target need not exist. Add("4242", "minicom", {"/dev/pts/9", "/dev/ttyUSB0"}) makes fd/0
    // and fd/1.
    void Add(const std::string& pid, const std::string& comm,
             const std::vector<std::string>& fdTargets) {
        const fs::path dir = dir_.Path() / pid;
        fs::create_directories(dir / "fd");
        if (!comm.empty())
            WriteFile((dir / "comm").string(), comm + "\n");
        int fd = 0;
        for (const std::string& target : fdTargets)
            fs::create_symlink(target, dir / "fd" / std::to_string(fd++));
    }
    std::string Root() const { return dir_.Path().string(); }
    const TempDir& Dir() const { return dir_; }

private:
    TempDir dir_;
};

// SetUp and TearDown both select English, so a test that switches to Russian does not carry that
// into the next test, and every expected line is English unless a test selects otherwise.
class OpenProblemTest : public ::testing::Test {
protected:
    void SetUp() override { SetCurrentTextModule(&EnglishTextModule()); }
    void TearDown() override { SetCurrentTextModule(&EnglishTextModule()); }
};

// ---------------------------------------------------------------- each kind, in a fixed world

struct Case {
    std::string path;
    int err;
    // Chooses what probe.devices returns for this case: the three-device list, or none.
    bool devicesPresent;
    std::string expected;
};

TEST_F(OpenProblemTest, EachKindHasItsLine) {
    FakeProc proc;
    proc.Add("4242", "minicom", {"/dev/pts/9", "/dev/ttyUSB0"});
    OpenFailureProbe probe;
    probe.procRoot = proc.Root();
    // Only /dev/ttyUSB0 reports a group, so EACCES there gets the usermod advice, while EPERM on
    // /dev/ttyS0 gets no group sentence.
    probe.accessGroup = [](const std::string& path) {
        return path == "/dev/ttyUSB0" ? "dialout" : "";
    };
    // The listed text keeps this order and shows product, else manufacturer, else the bare path:
    // FTDI gives "(FT232R USB UART)", ttyACM0 with only a manufacturer gives "(Nokia)", ttyS0
    // gives nothing.
    const std::vector<SerialDevice> present{
        {"/dev/ttyS0", "serial8250", "", "", "", "", ""},
        {"/dev/ttyUSB0", "ftdi_sio", "0403", "6001", "FTDI", "FT232R USB UART", "A1"},
        {"/dev/ttyACM0", "cdc_acm", "", "", "Nokia", "", ""}};
    const std::string listed =
        "Serial devices present: /dev/ttyS0, /dev/ttyUSB0 (FT232R USB UART), /dev/ttyACM0 (Nokia)";
    // EBUSY on ttyUSB0 finds minicom through fd/1 of the fake pid 4242; on ttyS0 no fd points
    // there, so the holder is unnamed. ENXIO with no devices asks about the cable, and errno 0
    // yields an empty line.
    const std::vector<Case> cases{
        {"/dev/ttyUSB1", ENOENT, true,
         "/dev/ttyUSB1: no such device (No such file or directory). " + listed},
        {"/dev/ttyUSB1", ENODEV, true, "/dev/ttyUSB1: no such device (No such device). " + listed},
        {"/dev/ttyS3", ENXIO, false,
         "/dev/ttyS3: no such device (No such device or address), and no serial device was "
         "found: is the cable plugged in?"},
        {"/dev/ttyUSB0", EACCES, true,
         "/dev/ttyUSB0: permission denied (Permission denied). The device belongs to the group "
         "dialout: join it with \"sudo usermod -aG dialout $USER\", then log out and in again"},
        {"/dev/ttyS0", EPERM, true, "/dev/ttyS0: permission denied (Operation not permitted)"},
        {"/dev/ttyUSB0", EBUSY, true,
         "/dev/ttyUSB0: the device is busy (Device or resource busy), held by minicom (pid 4242): "
         "close that program and try again"},
        {"/dev/ttyS0", EBUSY, true,
         "/dev/ttyS0: the device is busy (Device or resource busy): another program holds it; "
         "close that program and try again"},
        {"/dev/null", ENOTTY, true,
         "/dev/null: not a serial device (Inappropriate ioctl for device); choose a serial port "
         "such as /dev/ttyUSB0"},
        {"/tmp", EISDIR, true,
         "/tmp: not a serial device (Is a directory); choose a serial port such as /dev/ttyUSB0"},
        {"/dev/ttyUSB0", EIO, true, "/dev/ttyUSB0: Input/output error"},
        {"/dev/ttyUSB0", 0, true, ""},
    };
    for (const Case& c : cases) {
        // The lambda captures c by reference and is reassigned before each call, so it always
        // reads the current case.
        probe.devices = [&] { return c.devicesPresent ? present : std::vector<SerialDevice>{}; };
        EXPECT_EQ(DescribeOpenFailure(c.path, c.err, probe), c.expected) << "errno " << c.err;
    }
}

TEST_F(OpenProblemTest, RussianLines) {
    FakeProc proc;
    proc.Add("77", "screen", {"/dev/ttyUSB0"});
    OpenFailureProbe probe;
    probe.procRoot = proc.Root();
    probe.accessGroup = [](const std::string&) { return "uucp"; };
    probe.devices = [] { return std::vector<SerialDevice>{}; };
    // A null module means the Russian texts could not be loaded; the message names the file
    // expected beside the test binary.
    ASSERT_NE(SelectTextModule(LANGUAGE_RUSSIAN), nullptr) << "Quorlan.lng beside the test";
    EXPECT_EQ(DescribeOpenFailure("/dev/ttyUSB0", EBUSY, probe),
              "/dev/ttyUSB0: устройство занято (Device or resource busy), его держит screen "
              "(pid 77): закройте эту программу и попробуйте снова");
    EXPECT_EQ(DescribeOpenFailure("/dev/ttyUSB0", EACCES, probe),
              "/dev/ttyUSB0: доступ запрещён (Permission denied). Устройство принадлежит группе "
              "uucp: вступите в неё командой \"sudo usermod -aG uucp $USER\", затем выйдите из "
              "системы и войдите снова");
    EXPECT_EQ(DescribeOpenFailure("/dev/ttyS9", ENOENT, probe),
              "/dev/ttyS9: нет такого устройства (No such file or directory), и ни одного "
              "последовательного порта не найдено: подключён ли кабель?");
}

// ---------------------------------------------------------------- the machine's parts

TEST_F(OpenProblemTest, HoldersAreTheProcessesWithTheDeviceOpen) {
    // The device as a user names it: a link (as under /dev/serial/by-id) to the node itself,
    // which is what /proc shows.
    TempDir dev;
    const std::string node = dev / "ttyUSB9";
    ASSERT_TRUE(WriteFile(node, ""));
    fs::create_symlink(node, dev / "usb-FTDI_FT232R-if00");
    // The fd links must hold the canonical node, because the lookup below goes through the by-id
    // style link and matches what it resolves to.
    const std::string real = fs::canonical(node).string();

    FakeProc proc;
    proc.Add("7", "screen", {"/dev/pts/0", "socket:[1234]", real});
    proc.Add("31", "minicom", {real});
    proc.Add("40", "", {real});                        // no comm to read
    // The target differs only by a trailing 0, so a prefix match would wrongly count pid 50.
    proc.Add("50", "cu", {real + "0"});                // a longer name that starts the same
    proc.Add("60", "bash", {"/dev/pts/0"});            // something else
    // Pid 12 has no fd directory and must be skipped without failing; "self" links to pid 7, yet
    // the count of three shows it adds no second entry.
    fs::create_directories(proc.Dir().Path() / "12");  // no fd directory (not ours to read)
    fs::create_directory_symlink(proc.Dir().Path() / "7", proc.Dir().Path() / "self");

    const std::vector<PortHolder> holders =
        FindPortHolders(dev / "usb-FTDI_FT232R-if00", proc.Root());
    ASSERT_EQ(holders.size(), 3u);
    EXPECT_EQ(holders[0].pid, 7);
    EXPECT_EQ(holders[0].name, "screen");
    EXPECT_EQ(holders[1].pid, 31);
    EXPECT_EQ(holders[1].name, "minicom");
    // A process with no comm file is still a holder and is named "?".
    EXPECT_EQ(holders[2].pid, 40);
    EXPECT_EQ(holders[2].name, "?");

    // A proc root that does not exist yields no holders rather than an error.
    EXPECT_TRUE(FindPortHolders(node, dev / "no-proc-here").empty());
}

TEST_F(OpenProblemTest, AccessGroupIsTheGroupThatMayReadAndWrite) {
    const group* dialout = ::getgrnam("dialout");
    if (dialout == nullptr)
        GTEST_SKIP() << "no group dialout on this machine";
    const gid_t gid = dialout->gr_gid;
    TempDir dir;
    const std::string node = dir / "ttyFake";
    ASSERT_TRUE(WriteFile(node, ""));
    // Giving the file to dialout needs root or membership, so the test is skipped where chown
    // fails.
    if (::chown(node.c_str(), ::geteuid(), gid) != 0)
        GTEST_SKIP() << "cannot give a file to the group dialout here (not root)";
    struct Mode {
        gid_t group;
        mode_t mode;
        std::string expected;
    };
    // Only group read and write together yield the name: 0620 (write only), 0640 (read only) and
    // 0600 give empty. Group 0 with 0660 also gives empty.
    for (const Mode& m : {Mode{gid, 0660, "dialout"}, Mode{gid, 0620, ""}, Mode{gid, 0640, ""},
                          Mode{gid, 0600, ""}, Mode{0, 0660, ""}}) {
        ASSERT_EQ(::chown(node.c_str(), ::geteuid(), m.group), 0);
        ASSERT_EQ(::chmod(node.c_str(), m.mode), 0);
        EXPECT_EQ(DeviceAccessGroup(node), m.expected) << std::oct << m.mode << " gid " << m.group;
    }
    // A path that does not exist yields an empty group.
    EXPECT_EQ(DeviceAccessGroup(dir / "missing"), "");
}

// ---------------------------------------------------------------- real devices through the link

class RealOpenTest : public OpenProblemTest {
protected:
    // Every member is constructed before this body runs, so the addresses of obs and sound are
    // valid here even though they are declared after link.
    RealOpenTest() {
        link.SetObserver(&obs);
        link.SetAlertSound(&sound);
    }
    SerialLink link{std::make_unique<PosixPortFactory>()};
    RecordingObserver obs;
    RecordingSound sound;
};

TEST_F(RealOpenTest, MissingDevice) {
    const std::string path = "/dev/quorlan-no-such-port";
    EXPECT_EQ(link.Open(SettingsFor(path)), 11);
    EXPECT_EQ(obs.Lines(), Lines_{kReport11});
    ASSERT_EQ(link.OpenErrno(), ENOENT);
    const std::string line = DescribeOpenFailure(path, link.OpenErrno());
    // rfind with position 0 is a starts-with test; what follows the prefix lists this machine's
    // devices and varies.
    EXPECT_EQ(line.rfind(path + ": no such device (No such file or directory)", 0), 0u) << line;
}

TEST_F(RealOpenTest, BusyDeviceNamesItsHolder) {
    // The holder is this very process, through a second link of its own.
    Pty pty;
    SerialLink holder(std::make_unique<PosixPortFactory>());
    // The first link holds the pty slave; the test expects the second link's open of the same path
    // to fail with EBUSY.
    ASSERT_EQ(holder.Open(SettingsFor(pty.SlavePath())), 0);
    EXPECT_EQ(link.Open(SettingsFor(pty.SlavePath())), 11);
    EXPECT_EQ(obs.Lines(), Lines_{kReport11});
    ASSERT_EQ(link.OpenErrno(), EBUSY);
    std::string comm = ReadText("/proc/self/comm");
    ASSERT_FALSE(comm.empty());
    // /proc/self/comm ends in a newline that the described line does not contain.
    comm.pop_back();  // the newline
    EXPECT_EQ(DescribeOpenFailure(pty.SlavePath(), link.OpenErrno()),
              pty.SlavePath() + ": the device is busy (Device or resource busy), held by " + comm +
                  " (pid " + std::to_string(::getpid()) + "): close that program and try again");
    holder.Close();
}

// Runs `work` in a child process that has given up root for nobody:nogroup with no other groups,
// and returns what it wrote to its pipe.
std::string AsNobody(const std::function<std::string()>& work) {
    // O_CLOEXEC keeps the pipe out of any program the child might exec.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string out;
        // The order matters: once setuid drops root, setgroups and setgid would be refused.
        // Clearing supplementary groups first keeps dialout membership from slipping through.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            out = "could not become nobody";
        else
            out = work();
        // _exit skips the exit handlers and test framework teardown the forked copy inherited; the
        // status reports whether the whole string was written.
        const ssize_t w = ::write(pipeFds[1], out.data(), out.size());
        ::_exit(w == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string got;
    // One deadline for the whole read; each pass polls only for the time left, so repeated short
    // reads cannot stretch past 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{pipeFds[0], POLLIN, 0};
        // A timeout or poll error kills the child and replaces anything read so far with a marker
        // string the caller's comparison will reject.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            ::kill(child, SIGKILL);
            got = "child did not answer in time";
            break;
        }
        char buffer[512];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        // Zero means end of file, which arrives once the child exits; this relies on the parent
        // having closed its own write end before the loop.
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    // Reaps the child, including one killed after a timeout.
    int status = 0;
    ::waitpid(child, &status, 0);
    return got;
}

TEST_F(RealOpenTest, PermissionDeniedNamesTheGroupToJoin) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the device to another user";
    const group* dialout = ::getgrnam("dialout");
    if (dialout == nullptr)
        GTEST_SKIP() << "no group dialout on this machine";
    Pty pty;
    const std::string path = pty.SlavePath();
    // The pty slave goes to root:dialout with 0660, so nobody, with every group cleared, is
    // refused with EACCES.
    ASSERT_EQ(::chown(path.c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
    const std::string seen = AsNobody([&] {
        SerialLink other(std::make_unique<PosixPortFactory>());
        RecordingObserver lines;
        other.SetObserver(&lines);
        const int code = other.Open(SettingsFor(path));
        // The pipe is the child's only way back: code, errno, each observer line and the described
        // failure, separated by "|".
        std::string out = std::to_string(code) + "|" + std::to_string(other.OpenErrno()) + "|";
        for (const std::string& l : lines.Lines())
            out += l + "|";
        return out + DescribeOpenFailure(path, other.OpenErrno());
    });
    EXPECT_EQ(seen, "11|" + std::to_string(EACCES) + "|" + kReport11 + "|" + path +
                        ": permission denied (Permission denied). The device belongs to the "
                        "group dialout: join it with \"sudo usermod -aG dialout $USER\", then log "
                        "out and in again");
}

TEST_F(RealOpenTest, NotATerminalIsRefusedBeforeSetUp) {
    TempDir dir;
    const std::string file = dir / "image.bin";
    ASSERT_TRUE(WriteFile(file, "not a line"));
    struct Target {
        std::string path;
        int err;
        std::string reason;
    };
    for (const Target& t : {Target{"/dev/null", ENOTTY, "Inappropriate ioctl for device"},
                            Target{file, ENOTTY, "Inappropriate ioctl for device"},
                            Target{dir.Path().string(), EISDIR, "Is a directory"}}) {
        // Observer lines and alert count are reset so each target is judged on its own open.
        obs.Clear();
        sound.alerts = 0;
        // Only the report of code 11: no "Com port closed", no failed set-up step (code 7).
        EXPECT_EQ(link.Open(SettingsFor(t.path)), 11) << t.path;
        EXPECT_EQ(obs.Lines(), Lines_{kReport11}) << t.path;
        // One failed open sounds exactly one alert.
        EXPECT_EQ(sound.alerts.load(), 1);
        EXPECT_FALSE(link.PortOpen());
        EXPECT_EQ(link.OpenErrno(), t.err) << t.path;
        EXPECT_EQ(DescribeOpenFailure(t.path, link.OpenErrno()),
                  t.path + ": not a serial device (" + t.reason +
                      "); choose a serial port such as /dev/ttyUSB0");
    }
    // The regular file's contents are unchanged: the failed open wrote nothing to it.
    EXPECT_EQ(ReadText(file), "not a line");
    // A pseudo-terminal is a terminal: the same link opens it.
    Pty pty;
    obs.Clear();
    // After three refusals the same link opens a real terminal, reports only the opened line and
    // clears OpenErrno to 0.
    EXPECT_EQ(link.Open(SettingsFor(pty.SlavePath())), 0);
    EXPECT_EQ(obs.Lines(), Lines_{"black:Com port opened"});
    EXPECT_EQ(link.OpenErrno(), 0);
    link.Close();
}

}  // namespace
}  // namespace quorlan::test
