#pragma once
// Which device a COM port stands for, told to the user and chosen for them: the path stored for
// a device, its name, the log line that names the device of a connection, and the binding made
// on a first start with one USB serial adapter. Shared by the command line and the window.
#include <string>
#include <vector>

#include "SerialDevices.h"

namespace quorlan {

// The path to store for a device: its by-id link when it has one, so that a replugged cable keeps
// its COM number, else its node. A link too long for a settings value gives the node.
std::string StablePath(const SerialDevice& device);

// "FTDI FT232R USB UART": maker and product as the device reports them; empty when neither is
// known.
std::string AdapterName(const SerialDevice& device);

// The device of the list that `path` names: its node or its by-id link, compared after resolving
// symbolic links. Null when none does.
const SerialDevice* FindDevice(const std::vector<SerialDevice>& devices, const std::string& path);

// The USB devices of the list (adapters and CDC-ACM devices), in list order.
std::vector<SerialDevice> UsbAdapters(const std::vector<SerialDevice>& devices);

// "/dev/ttyUSB0 (FTDI FT232R USB UART), /dev/ttyACM0": the devices with their names.
std::string DeviceNames(const std::vector<SerialDevice>& devices);

// The path as the user reads it: "link -> node" when it is a link to another file.
std::string PathWithTarget(const std::string& path);

// The log line after the connect line, in the current language: the device path and, for a USB
// adapter of the list, its name.
std::string DeviceLogLine(const std::string& path, const std::vector<SerialDevice>& devices);

// What the Options dialog says of a port's device: its path, then for a USB adapter its name and
// serial number; "not present" when no device of the list answers to it. One entry per line.
std::vector<std::string> DescribePortDevice(const std::string& path,
                                            const std::vector<SerialDevice>& devices);

// The first start with a cable.
struct FirstStartBinding {
    enum class Outcome { None, Bound, Several };
    Outcome outcome = Outcome::None;
    std::string device;   // Bound: the adapter's path, the one to open now
    std::string note;     // Bound, Several: the log line that says so
    std::string failure;  // Bound: the log line when the settings file did not take the entry
};

// When port n (n >= 1) has no [Ports] entry and its default /dev/ttyS<n-1> is not among
// `devices` (no UART answers there), and exactly one USB device is present, binds port n to it:
// [Ports] COMn=<its stable path> is written at once. With several, the note points to Options.
// A port that has an entry, or whose default UART exists, is left alone.
FirstStartBinding BindFirstStart(const std::string& settingsFile, int portNumber,
                                 const std::vector<SerialDevice>& devices);

}  // namespace quorlan
