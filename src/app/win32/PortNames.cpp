// COM port names on Windows: "COMn" is the port's own name (the port opens \\.\COMn), so the
// [Ports] mapping of the Linux build is not read.
#include "Settings.h"

namespace quorlan {

std::string DefaultPortDevice(int portNumber) {
    return PortKey(portNumber);
}

std::string PortDevicePath(const std::string& /*settingsFile*/, std::string_view portName) {
    if (portName.starts_with("\\\\")) {
        return std::string(portName);
    }
    const int number = ComPortNumber(portName);
    return number < 1 ? std::string() : PortKey(number);
}

}  // namespace quorlan
