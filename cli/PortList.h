#pragma once
// `quorlan-cli ports`: the serial devices of this machine, each with the COMn name that reaches
// it and, for USB adapters, vendor, product and serial number.
#include <string>
#include <vector>

#include "devices/SerialDevices.h"

namespace quorlan::cli {

// The whole listing as printed: one line per device, then mapped COMn names whose device is
// missing.
std::string FormatPortList(const std::vector<SerialDevice>& devices,
                           const std::string& settingsFile, int maxCom = 64);

}  // namespace quorlan::cli
