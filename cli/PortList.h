#pragma once
// `quorlan-cli ports`: the serial devices of this machine, each with the COMn name that reaches
// it, whether the current user can open it (and why not), for USB adapters vendor, product and
// serial number, and its stable by-id link.
#include <string>
#include <vector>

#include "devices/OpenProblem.h"
#include "devices/SerialDevices.h"

namespace quorlan::cli {

// The whole listing as printed: a heading and one line per device (a second line with its by-id
// link where it has one), then mapped COMn names whose device is missing.
std::string FormatPortList(const std::vector<SerialDevice>& devices,
                           const std::string& settingsFile, int maxCom = 64,
                           const AccessProbe& access = {});

// Why the current user cannot open the device, in a few words; empty when nothing stands in the
// way.
std::string AccessProblem(const DeviceAccess& access);

}  // namespace quorlan::cli
