// COM port names on Linux: "COMn" through [Ports] of the settings file, by default the n-th
// UART of the kernel's serial core.
#include "Profile.h"
#include "Settings.h"

namespace quorlan {

std::string DefaultPortDevice(int portNumber) {
    return "/dev/ttyS" + std::to_string(portNumber - 1);
}

std::string PortDevicePath(const std::string& settingsFile, std::string_view portName) {
    if (portName.starts_with("/")) {
        return std::string(portName);
    }
    const int number = ComPortNumber(portName);
    if (number < 1) {
        return {};
    }
    // An entry left empty means the default as well.
    std::string path =
        ProfileReadString(settingsFile, SECTION_PORTS, PortKey(number), DefaultPortDevice(number));
    return path.empty() ? DefaultPortDevice(number) : path;
}

}  // namespace quorlan
