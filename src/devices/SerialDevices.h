#pragma once
// The serial devices of this machine, found through udev (with sysfs as its data), each with the
// COMn names that reach it. Shared by the command line (`quorlan-cli ports`) and the window.
#include <string>
#include <vector>

namespace quorlan {

struct SerialDevice {
    std::string path;      // /dev/ttyUSB0
    std::string driver;    // ftdi_sio, serial8250, ...
    std::string vendorId;  // USB ids as four hex digits, empty when not USB
    std::string productId;
    std::string manufacturer;
    std::string product;
    std::string serial;
};

// Serial devices found through libudev; legacy 8250 ports that have no UART behind them are left
// out. Sorted by path.
std::vector<SerialDevice> FindSerialDevices();

// The COMn names (n from 1 to maxCom) that resolve to `path` through [Ports] of the settings file
// or the default /dev/ttyS<n-1>, compared after resolving symbolic links.
std::vector<std::string> ComNamesFor(const std::string& path, const std::string& settingsFile,
                                     int maxCom = 64);

// The path with every symbolic link resolved; the path itself when it does not exist.
std::string CanonicalDevicePath(const std::string& path);

}  // namespace quorlan
