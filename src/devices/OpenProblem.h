#pragma once
// Why a serial device did not open, as one line for the log after the report of code 11: the
// device path, the system's reason and, where one is known, what the user can do about it.
// Shared by the command line and the window. One side per system: posix/OpenProblem.cpp (the
// device's group, the programs that hold it through /proc), win32/OpenProblem.cpp (the COM port
// by its name; Windows tells that a port is in use, not by whom).
#include <functional>
#include <string>
#include <vector>

#include "SerialDevices.h"

namespace quorlan {

// A process that has the device open.
struct PortHolder {
    long pid = 0;
    std::string name;  // its command name, from /proc/<pid>/comm
};

// The processes under `procRoot` (normally /proc) with a descriptor open on `path` (compared
// after resolving symbolic links), sorted by pid. Processes whose descriptors cannot be read
// (another user's, when not privileged) are not seen.
std::vector<PortHolder> FindPortHolders(const std::string& path,
                                        const std::string& procRoot = "/proc");

// The holders of the terminal `path` that compete with a connection for its bytes (none for a
// path that is no terminal device): every holder but the far end of a pseudo-terminal (a process
// that also holds the terminal's master side, such as the phone simulator, is the line's other end,
// not a rival).
std::vector<PortHolder> CompetingHolders(const std::string& path,
                                         const std::string& procRoot = "/proc");

// "<path> is also open in minicom (pid 1234), which may take the phone's bytes: ...", in the
// current language; empty when `holders` is empty.
std::string DescribeHeldPort(const std::string& path, const std::vector<PortHolder>& holders);

// The name of the group whose members may read and write the device at `path`; empty when the
// device cannot be looked at, belongs to root's group, or its group lacks read or write access.
std::string DeviceAccessGroup(const std::string& path);

// 0 when the current user may read and write the file at `path`, else the error number that
// access(2) gives (EACCES, ENOENT, ...).
int ReadWriteAccess(const std::string& path);

// Whether the current user can open a device, as far as can be told without opening it (opening
// a serial device can reset what hangs on it).
struct DeviceAccess {
    int err = 0;                      // 0: reading and writing are allowed
    std::string group;                // refused: the group whose members may open it, if any
    std::vector<PortHolder> holders;  // the programs that have it open
    bool CanOpen() const { return err == 0 && holders.empty(); }
};

// What the access check looks at; tests replace the parts.
struct AccessProbe {
    std::function<int(const std::string& path)> accessErrno = ReadWriteAccess;
    std::string procRoot = "/proc";
    std::function<std::string(const std::string& path)> accessGroup = DeviceAccessGroup;
};

DeviceAccess CheckDeviceAccess(const std::string& path, const AccessProbe& probe = {});

// What the description looks at besides the error number; tests replace the parts.
struct OpenFailureProbe {
    std::function<std::vector<SerialDevice>()> devices = FindSerialDevices;
    std::string procRoot = "/proc";
    std::function<std::string(const std::string& path)> accessGroup = DeviceAccessGroup;
};

// The line for a device at `path` that did not open with the system's error number `err`, in
// the current language:
//   ENOENT, ENODEV, ENXIO  no such device, and the serial devices that are present (or none);
//   EACCES, EPERM          permission denied, and how to join the device's group;
//   EBUSY                  busy, and the programs that hold it when /proc shows them;
//   ENOTTY, EISDIR         not a serial device;
//   anything else          the system's text.
// Empty when `err` is 0 (no system reason is known).
std::string DescribeOpenFailure(const std::string& path, int err,
                                const OpenFailureProbe& probe = {});

}  // namespace quorlan
