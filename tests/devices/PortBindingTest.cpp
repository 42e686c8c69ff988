// The device behind each COM port: the device list made of udev's records (a fake sysfs tree for
// the UART check, a fake /dev/serial/by-id for the links), the path stored for a device, the log
// line that names it, the first start's binding with zero, one and two adapters, and whether the
// current user can open a device.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "Files.h"
#include "TempDir.h"
#include "app/Profile.h"
#include "app/Texts.h"
#include "devices/OpenProblem.h"
#include "devices/PortBinding.h"
#include "devices/SerialDevices.h"

namespace quorlan::test {
namespace {

namespace fs = std::filesystem;

class PortBindingTest : public ::testing::Test {
protected:
    void SetUp() override { SetCurrentTextModule(&EnglishTextModule()); }
    void TearDown() override { SetCurrentTextModule(&EnglishTextModule()); }
};

SerialDevice Ftdi(const std::string& path, const std::string& byId = "") {
    SerialDevice d{path, "ftdi_sio", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI"};
    d.byId = byId;
    return d;
}

SerialDevice Ch340(const std::string& path) {
    return {path, "ch341", "1a86", "7523", "", "USB2.0-Serial", ""};
}

SerialDevice Uart(const std::string& path) {
    return {path, "serial8250", "", "", "", "", ""};
}

// ---------------------------------------------------------------- the list made of udev's records

TEST_F(PortBindingTest, DeviceListFromUdevRecords) {
    TempDir root;
    // sysfs: a serial-core port tells in "type" whether a UART answers (0: none).
    auto sysfs = [&](const std::string& name, const std::string& type) {
        const std::string dir = root / ("sys/" + name);
        fs::create_directories(dir);
        if (!type.empty()) {
            EXPECT_TRUE(WriteFile(dir + "/type", type + "\n"));
        }
        return dir;
    };
    // /dev: plain files stand for the nodes; by-id holds links as udev makes them.
    fs::create_directories(root / "dev");
    fs::create_directories(root / "by-id");
    auto node = [&](const std::string& name) {
        const std::string path = root / ("dev/" + name);
        EXPECT_TRUE(WriteFile(path, ""));
        return path;
    };
    const std::string byId = root / "by-id";
    const std::string ftdiLink = byId + "/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    const std::string chLink = byId + "/usb-1a86_USB2.0-Serial-if00-port0";

    std::vector<TtyRecord> records;
    // Found by a udev daemon: its links come in DEVLINKS, by-path first.
    records.push_back({sysfs("ttyUSB0", ""), node("ttyUSB0"), "ftdi_sio", "0403", "6001", "FTDI",
                       "FT232R USB UART", "A50285BI",
                       "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0 " + ftdiLink});
    // No serial number and no daemon: its link is found in the folder.
    records.push_back({sysfs("ttyUSB10", ""), node("ttyUSB10"), "ch341", "1a86", "7523", "",
                       "USB2.0-Serial", "", ""});
    fs::create_symlink(root / "dev/ttyUSB10", chLink);
    records.push_back(
        {sysfs("ttyACM0", ""), node("ttyACM0"), "cdc_acm", "2e04", "0300", "Nokia", "", "", ""});
    records.push_back({sysfs("ttyS10", "4"), node("ttyS10"), "serial8250", "", "", "", "", "", ""});
    records.push_back({sysfs("ttyS1", "0"), node("ttyS1"), "serial8250", "", "", "", "", "", ""});
    records.push_back({sysfs("ttyS2", "4"), node("ttyS2"), "serial8250", "", "", "", "", "", ""});
    records.push_back(
        {sysfs("ttyUSB2", ""), node("ttyUSB2"), "pl2303", "067b", "2303", "Prolific", "", "", ""});

    const std::vector<SerialDevice> list = BuildDeviceList(records, byId);
    std::vector<std::string> paths;
    for (const SerialDevice& d : list) {
        paths.push_back(d.path.substr(root.Path().string().size() + 5));
    }
    // USB and ACM first, then the UARTs that answer, each in natural order; the phantom ttyS1
    // is left out.
    EXPECT_EQ(paths, (std::vector<std::string>{"ttyACM0", "ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyS2",
                                               "ttyS10"}));
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[1].byId, ftdiLink);  // from DEVLINKS
    EXPECT_EQ(list[1].serial, "A50285BI");
    EXPECT_EQ(list[3].byId, chLink);  // from the folder
    EXPECT_EQ(list[3].serial, "");
    EXPECT_EQ(list[0].byId, "");
    EXPECT_EQ(list[2].byId, "");
    EXPECT_TRUE(list[0].IsUsb());
    EXPECT_FALSE(list[4].IsUsb());

    // The path stored for each: the link where there is one, else the node.
    EXPECT_EQ(StablePath(list[1]), ftdiLink);
    EXPECT_EQ(StablePath(list[3]), chLink);
    EXPECT_EQ(StablePath(list[2]), list[2].path);
    // A settings value holds 259 characters: a longer link would come back cut.
    SerialDevice longLink = list[1];
    longLink.byId = byId + "/" + std::string(260, 'x');
    EXPECT_EQ(StablePath(longLink), longLink.path);

    // A device is found by its node or by its link.
    EXPECT_EQ(FindDevice(list, ftdiLink), &list[1]);
    EXPECT_EQ(FindDevice(list, chLink), &list[3]);
    EXPECT_EQ(FindDevice(list, root / "dev/ttyS2"), &list[4]);
    EXPECT_EQ(FindDevice(list, root / "dev/ttyS1"), nullptr);
    EXPECT_EQ(UsbAdapters(list).size(), 4u);
}

// ---------------------------------------------------------------- what the user reads

TEST_F(PortBindingTest, DeviceLinesNameTheAdapter) {
    TempDir dev;
    ASSERT_TRUE(WriteFile(dev / "ttyUSB0", ""));
    const std::string node = fs::canonical(dev / "ttyUSB0").string();
    const std::string link = dev / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    fs::create_symlink(node, link);
    const std::vector<SerialDevice> devices{Ftdi(node, link), Ch340("/dev/ttyUSB7"),
                                            Uart("/dev/ttyS0")};

    // The connect's second line: the path (and the node a link leads to), the adapter's name.
    EXPECT_EQ(DeviceLogLine(link, devices),
              "Device: " + link + " -> " + node + ", FTDI FT232R USB UART");
    EXPECT_EQ(DeviceLogLine(node, devices), "Device: " + node + ", FTDI FT232R USB UART");
    EXPECT_EQ(DeviceLogLine("/dev/ttyUSB7", devices), "Device: /dev/ttyUSB7, USB2.0-Serial");
    EXPECT_EQ(DeviceLogLine("/dev/ttyS0", devices), "Device: /dev/ttyS0");
    EXPECT_EQ(DeviceLogLine("/dev/ttyUSB3", devices), "Device: /dev/ttyUSB3");

    // The Options dialog's line of a port: path, then name and serial number.
    EXPECT_EQ(DescribePortDevice(link, devices),
              (std::vector<std::string>{link + " -> " + node,
                                        "FTDI FT232R USB UART, serial number A50285BI"}));
    EXPECT_EQ(DescribePortDevice("/dev/ttyUSB7", devices),
              (std::vector<std::string>{"/dev/ttyUSB7", "USB2.0-Serial"}));
    EXPECT_EQ(DescribePortDevice("/dev/ttyS0", devices), std::vector<std::string>{"/dev/ttyS0"});
    EXPECT_EQ(DescribePortDevice("/dev/ttyUSB3", devices),
              std::vector<std::string>{"/dev/ttyUSB3 (not present)"});

    ASSERT_NE(SelectTextModule(LANGUAGE_RUSSIAN), nullptr) << "Quorlan.lng beside the test";
    EXPECT_EQ(DeviceLogLine("/dev/ttyUSB7", devices), "Устройство: /dev/ttyUSB7, USB2.0-Serial");
    EXPECT_EQ(DescribePortDevice("/dev/ttyUSB3", devices),
              std::vector<std::string>{"/dev/ttyUSB3 (нет в системе)"});
}

// ---------------------------------------------------------------- the first start with a cable

TEST_F(PortBindingTest, FirstStartBindsTheOneAdapter) {
    using Outcome = FirstStartBinding::Outcome;
    const SerialDevice ftdi = Ftdi("/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_A50285BI");
    const SerialDevice ch340 = Ch340("/dev/ttyUSB1");
    struct Case {
        const char* name;
        std::string settings;  // the file before
        int port;
        std::vector<SerialDevice> devices;
        Outcome outcome;
        std::string device;
        std::string note;
        std::string after;  // the file after
    };
    const std::string settings = "[Settings]\nComPort=3\n";
    const std::vector<Case> cases{
        {"no adapter", settings, 3, {Uart("/dev/ttyS0")}, Outcome::None, "", "", settings},
        {"one adapter",
         settings,
         3,
         {Uart("/dev/ttyS0"), ftdi},
         Outcome::Bound,
         "/dev/serial/by-id/usb-FTDI_A50285BI",
         "COM3 had no device set and /dev/ttyS2 is no serial port here: it now uses the one USB "
         "serial adapter present (FTDI FT232R USB UART). Options changes that.",
         settings + "\n[Ports]\nCOM3=/dev/serial/by-id/usb-FTDI_A50285BI\n"},
        {"one adapter without a name or link",
         settings,
         3,
         {SerialDevice{"/dev/ttyUSB4", "ftdi_sio", "0403", "6001", "", "", ""}},
         Outcome::Bound,
         "/dev/ttyUSB4",
         "COM3 had no device set and /dev/ttyS2 is no serial port here: it now uses the one USB "
         "serial adapter present (/dev/ttyUSB4). Options changes that.",
         settings + "\n[Ports]\nCOM3=/dev/ttyUSB4\n"},
        {"two adapters",
         settings,
         3,
         {ftdi, ch340},
         Outcome::Several,
         "",
         "COM3 has no device set and /dev/ttyS2 is no serial port here. Several USB serial "
         "adapters are present (/dev/ttyUSB0 (FTDI FT232R USB UART), /dev/ttyUSB1 "
         "(USB2.0-Serial)): choose the one for COM3 in Options.",
         settings},
        {"an entry of its own",
         settings + "[Ports]\nCOM3=/dev/ttyS7\n",
         3,
         {ftdi},
         Outcome::None,
         "",
         "",
         settings + "[Ports]\nCOM3=/dev/ttyS7\n"},
        {"an entry that names the default",
         settings + "[Ports]\nCOM3=/dev/ttyS2\n",
         3,
         {ftdi},
         Outcome::None,
         "",
         "",
         settings + "[Ports]\nCOM3=/dev/ttyS2\n"},
        {"its default UART answers",
         settings,
         3,
         {Uart("/dev/ttyS2"), ftdi},
         Outcome::None,
         "",
         "",
         settings},
        {"another port's UART answers",
         "",
         1,
         {Uart("/dev/ttyS2"), ftdi},
         Outcome::Bound,
         "/dev/serial/by-id/usb-FTDI_A50285BI",
         "COM1 had no device set and /dev/ttyS0 is no serial port here: it now uses the one USB "
         "serial adapter present (FTDI FT232R USB UART). Options changes that.",
         "[Ports]\nCOM1=/dev/serial/by-id/usb-FTDI_A50285BI\n"},
        {"an empty entry is none",
         "[Ports]\nCOM3=\n",
         3,
         {ftdi},
         Outcome::Bound,
         "/dev/serial/by-id/usb-FTDI_A50285BI",
         "COM3 had no device set and /dev/ttyS2 is no serial port here: it now uses the one USB "
         "serial adapter present (FTDI FT232R USB UART). Options changes that.",
         "[Ports]\nCOM3=/dev/serial/by-id/usb-FTDI_A50285BI\n"},
        {"port 0", settings, 0, {ftdi}, Outcome::None, "", "", settings},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string ini = dir / "quorlan.ini";
        if (!c.settings.empty()) {
            ASSERT_TRUE(WriteFile(ini, c.settings));
        }
        const FirstStartBinding b = BindFirstStart(ini, c.port, c.devices);
        EXPECT_EQ(b.outcome, c.outcome);
        EXPECT_EQ(b.device, c.device);
        EXPECT_EQ(b.note, c.note);
        EXPECT_EQ(b.failure, "");
        EXPECT_EQ(ReadText(ini), c.after);
        // Once bound, never again: the port has its entry now.
        if (c.outcome == Outcome::Bound) {
            EXPECT_EQ(BindFirstStart(ini, c.port, {ch340}).outcome, Outcome::None);
            EXPECT_EQ(ReadText(ini), c.after);
        }
    }
}

TEST_F(PortBindingTest, FirstStartThatCannotSaveStillUsesTheAdapter) {
    TempDir dir;
    const std::string ini = dir / "gone/quorlan.ini";  // its folder does not exist
    const FirstStartBinding b = BindFirstStart(ini, 1, {Ch340("/dev/ttyUSB0")});
    EXPECT_EQ(b.outcome, FirstStartBinding::Outcome::Bound);
    EXPECT_EQ(b.device, "/dev/ttyUSB0");
    EXPECT_EQ(b.failure, "The settings file " + ini +
                             " could not be written: the device of COM1 is not saved.");
}

// ---------------------------------------------------------------- can the user open it

TEST_F(PortBindingTest, AccessTellsWhatStandsInTheWay) {
    TempDir proc;
    fs::create_directories(proc.Path() / "4242/fd");
    ASSERT_TRUE(WriteFile(proc / "4242/comm", "ModemManager\n"));
    fs::create_symlink("/dev/ttyACM0", proc.Path() / "4242/fd/7");

    AccessProbe probe;
    probe.procRoot = proc.Path().string();
    probe.accessErrno = [](const std::string& path) {
        return path == "/dev/ttyS0" ? EACCES : path == "/dev/ttyUSB9" ? ENOENT : 0;
    };
    probe.accessGroup = [](const std::string&) { return "dialout"; };

    const DeviceAccess uart = CheckDeviceAccess("/dev/ttyS0", probe);
    EXPECT_FALSE(uart.CanOpen());
    EXPECT_EQ(uart.err, EACCES);
    EXPECT_EQ(uart.group, "dialout");

    const DeviceAccess acm = CheckDeviceAccess("/dev/ttyACM0", probe);
    EXPECT_FALSE(acm.CanOpen());
    ASSERT_EQ(acm.holders.size(), 1u);
    EXPECT_EQ(acm.holders[0].name, "ModemManager");
    EXPECT_EQ(acm.holders[0].pid, 4242);

    EXPECT_TRUE(CheckDeviceAccess("/dev/ttyUSB0", probe).CanOpen());
    EXPECT_EQ(CheckDeviceAccess("/dev/ttyUSB9", probe).err, ENOENT);

    // The real check: a file this test may read and write, one it may not.
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "rw", ""));
    EXPECT_EQ(ReadWriteAccess(dir / "rw"), 0);
    EXPECT_EQ(ReadWriteAccess(dir / "missing"), ENOENT);
}

// The lookup of one device (the command line's device line) against the whole list of this
// machine's devices: the same fields for each, nothing for what is no serial device.
TEST(SerialDeviceLookup, OneDeviceIsWhatTheListSaysOfIt) {
    const auto fields = [](const SerialDevice& d) {
        return std::vector<std::string>{d.path,         d.driver,  d.vendorId, d.productId,
                                        d.manufacturer, d.product, d.serial,   d.byId};
    };
#ifndef _WIN32
    EXPECT_TRUE(FindSerialDevice("/dev/null").empty());
    EXPECT_TRUE(FindSerialDevice("/dev/quorlan-no-such-device").empty());
    EXPECT_TRUE(FindSerialDevice("").empty());
#endif
    const std::vector<SerialDevice> all = FindSerialDevices();
    if (all.empty())
        GTEST_SKIP() << "this machine has no serial devices";
    for (const SerialDevice& d : all) {
        const std::vector<SerialDevice> one = FindSerialDevice(d.path);
        const SerialDevice* found = FindDevice(one, d.path);
        ASSERT_NE(found, nullptr) << d.path;
        EXPECT_EQ(fields(*found), fields(d));
        if (!d.byId.empty()) {
            const std::vector<SerialDevice> linked = FindSerialDevice(d.byId);
            ASSERT_NE(FindDevice(linked, d.byId), nullptr) << d.byId;
            EXPECT_EQ(fields(*FindDevice(linked, d.byId)), fields(d));
        }
    }
}

}  // namespace
}  // namespace quorlan::test
