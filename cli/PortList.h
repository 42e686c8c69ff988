#pragma once
// `quorlan-cli ports`: the serial devices of this machine (udev, with sysfs as its data), each
// with the COMn name that reaches it and, for USB adapters, vendor, product and serial number.
#include <string>
#include <vector>

namespace quorlan::cli {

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

// The whole listing as printed: one line per device, then mapped COMn names whose device is
// missing.
std::string FormatPortList(const std::vector<SerialDevice>& devices,
                           const std::string& settingsFile, int maxCom = 64);

}  // namespace quorlan::cli
