#pragma once
// The serial devices of this machine, each with the COMn names that reach it, and a watch that
// tells when one comes or goes. Shared by the command line (`quorlan-cli ports`) and the window.
// One side per system: posix/SerialDevices.cpp finds them through udev (with sysfs as its data);
// win32/SerialDevices.cpp through the registry's HARDWARE\DEVICEMAP\SERIALCOMM (every COM
// port a driver made) and SetupAPI (the Ports class: friendly name, USB VID:PID, serial number).
// On Windows a device's path is its COM name, which is also the only COM name that reaches it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorlan {

struct SerialDevice {
    std::string path;      // /dev/ttyUSB0 (Windows: COM3)
    std::string driver;    // ftdi_sio, serial8250, ... (Windows: the port's device, VCP0, Serial0)
    std::string vendorId;  // USB ids as four hex digits, empty when not USB
    std::string productId;
    std::string manufacturer;
    std::string product;
    std::string serial;
    // The stable link udev made for it (/dev/serial/by-id/usb-FTDI_..._A1-if00-port0); empty when
    // there is none. It names the same adapter whatever node the kernel gives it next time.
    std::string byId = {};

    // A device on USB: an adapter (ttyUSB) or a CDC-ACM device (ttyACM).
    bool IsUsb() const { return !vendorId.empty(); }
};

// What udev tells of one tty device that has a parent device, before the list is made of it.
struct TtyRecord {
    std::string sysPath;  // its sysfs folder; a serial-core port has a "type" file there
    std::string node;     // /dev/ttyUSB0
    std::string driver;
    std::string vendorId;
    std::string productId;
    std::string manufacturer;
    std::string product;
    std::string serial;
    std::string devLinks;  // udev's DEVLINKS: the device's links, separated by spaces
};

inline constexpr const char* SERIAL_BY_ID_DIR = "/dev/serial/by-id";

// The device list made of udev's records: a serial-core port whose driver reports no UART behind
// it ("type" 0) is left out; each device gets its by-id link from DEVLINKS, or, where udev lists
// none (no udev daemon has run), from the links in `byIdDir` that resolve to it. USB devices come
// first, then the rest, each part in the natural order of the paths (ttyS2 before ttyS10).
std::vector<SerialDevice> BuildDeviceList(const std::vector<TtyRecord>& records,
                                          const std::string& byIdDir = SERIAL_BY_ID_DIR);

// The serial devices of this machine: udev's records of the tty subsystem, made into a list by
// BuildDeviceList.
std::vector<SerialDevice> FindSerialDevices();

// What FindSerialDevices tells of the device `path` names (a link to it too), without listing
// every other: that device alone, or nothing when it is none. On Windows, where the list is
// cheap, the whole list.
std::vector<SerialDevice> FindSerialDevice(const std::string& path);

// Tells when a serial device comes or goes.
class DeviceMonitor {
public:
    virtual ~DeviceMonitor() = default;
    // A descriptor that becomes readable when something happened.
    virtual int Fd() const = 0;
    // Takes what is pending without waiting; true when a serial device came or went.
    virtual bool TakeChanges() = 0;
};

// A udev monitor of the tty subsystem (from the udev daemon where one runs, else from the
// kernel); null when none can be had (always on Windows, where the window will watch its own
// device messages).
std::unique_ptr<DeviceMonitor> WatchSerialDevices();

// Where a front end gets its devices from; tests put their own in place.
struct DeviceSource {
    std::function<std::vector<SerialDevice>()> find = FindSerialDevices;
    std::function<std::unique_ptr<DeviceMonitor>()> watch = WatchSerialDevices;
};

// The COMn names (n from 1 to maxCom) that resolve to `path` through [Ports] of the settings file
// or the default /dev/ttyS<n-1>, compared after resolving symbolic links.
std::vector<std::string> ComNamesFor(const std::string& path, const std::string& settingsFile,
                                     int maxCom = 64);

// The path with every symbolic link resolved; the path itself when it does not exist.
std::string CanonicalDevicePath(const std::string& path);

}  // namespace quorlan
