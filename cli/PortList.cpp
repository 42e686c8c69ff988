#include "PortList.h"

#include <cstdio>
#include <set>

#include "app/Settings.h"

namespace quorlan::cli {

std::string FormatPortList(const std::vector<SerialDevice>& devices,
                           const std::string& settingsFile, int maxCom) {
    std::string out;
    std::set<std::string> present;
    if (devices.empty()) {
        out += "No serial devices found.\n";
    }
    for (const SerialDevice& d : devices) {
        present.insert(CanonicalDevicePath(d.path));
        std::vector<std::string> coms = ComNamesFor(d.path, settingsFile, maxCom);
        std::string com;
        for (const std::string& c : coms) {
            com += (com.empty() ? "" : ",") + c;
        }
        char head[160];
        std::snprintf(head, sizeof head, "%-22s %-10s", d.path.c_str(),
                      com.empty() ? "-" : com.c_str());
        std::string line = head;
        if (!d.vendorId.empty()) {
            line += " usb " + d.vendorId + ":" + d.productId;
        }
        if (!d.manufacturer.empty()) {
            line += " " + d.manufacturer;
        }
        if (!d.product.empty()) {
            line += " " + d.product;
        }
        if (!d.serial.empty()) {
            line += " serial " + d.serial;
        }
        if (!d.driver.empty()) {
            line += " (" + d.driver + ")";
        }
        out += line + "\n";
    }
    // COMn names mapped in the settings file to a device that is not here.
    for (int n = 1; n <= maxCom; ++n) {
        std::string name = "COM" + std::to_string(n);
        std::string resolved = PortDevicePath(settingsFile, name);
        std::string fallback = "/dev/ttyS" + std::to_string(n - 1);
        if (resolved != fallback && present.count(CanonicalDevicePath(resolved)) == 0) {
            out += name + " -> " + resolved + " (not present)\n";
        }
    }
    return out;
}

}  // namespace quorlan::cli
