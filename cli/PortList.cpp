/*
 * Builds the text of the ports listing. Each found device gets its path, the COMn names that map
 * to it, whether it opens (AccessProblem over CheckDeviceAccess) and its USB details. Then the
 * COMn names the settings file maps to devices that are absent.
 */
#include "PortList.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "app/Settings.h"

namespace quorlan::cli {

namespace {

// Fixed widths for device, COM names and open flag, left-aligned; a longer value pushes the later
// columns right.
constexpr const char* kRowFormat = "%-22s %-10s %-4s ";

std::string Row(const std::string& path, const std::string& com, const std::string& open) {
    char head[200];
    std::snprintf(head, sizeof head, kRowFormat, path.c_str(), com.c_str(), open.c_str());
    return head;
}

}  // namespace

std::string AccessProblem(const DeviceAccess& access) {
    // Errors are tested before holders, so an open that failed never reports holders.
    if (access.err == EACCES || access.err == EPERM) {
        return access.group.empty() ? std::string("permission denied")
                                    : "permission denied: join the group " + access.group;
    }
    if (access.err == EBUSY) {
        return "in use by another program";
    }
    if (access.err == ENOTTY) {
        return "not a serial port";
    }
    if (access.err != 0) {
        return std::strerror(access.err);
    }
    std::string held;
    for (const PortHolder& h : access.holders) {
        // E.g. two holders give "held by a (pid 1), b (pid 2)"; no holders gives an empty string.
        held +=
            (held.empty() ? "held by " : ", ") + h.name + " (pid " + std::to_string(h.pid) + ")";
    }
    return held;
}

std::string FormatPortList(const std::vector<SerialDevice>& devices,
                           const std::string& settingsFile, int maxCom, const AccessProbe& access) {
    std::string out;
    std::set<std::string> present;
    if (devices.empty()) {
        out += "No serial devices found.\n";
    } else {
        out += Row("Device", "COM", "Open") + "About\n";
    }
    for (const SerialDevice& d : devices) {
        // Canonical paths are kept, so a mapping that names the device another way still counts as
        // present.
        present.insert(CanonicalDevicePath(d.path));
        std::vector<std::string> coms = ComNamesFor(d.path, settingsFile, maxCom);
        std::string com;
        for (const std::string& c : coms) {
            com += (com.empty() ? "" : ",") + c;
        }
        const std::string problem = AccessProblem(CheckDeviceAccess(d.path, access));
        std::string line = Row(d.path, com.empty() ? "-" : com, problem.empty() ? "yes" : "no");
        std::string about;
        if (!d.vendorId.empty()) {
            about += " usb " + d.vendorId + ":" + d.productId;
        }
        if (!d.manufacturer.empty()) {
            about += " " + d.manufacturer;
        }
        if (!d.product.empty()) {
            about += " " + d.product;
        }
        if (!d.serial.empty()) {
            about += " serial " + d.serial;
        }
        if (!d.driver.empty()) {
            about += " (" + d.driver + ")";
        }
        if (!problem.empty()) {
            // A problem follows the details after a "; ". Each piece starts with a space, and
            // substr(1) below drops the first.
            about += (about.empty() ? "" : ";") + std::string(" ") + problem;
        }
        out += line + (about.empty() ? "" : about.substr(1)) + "\n";
        if (!d.byId.empty()) {
            // Empty columns put the by-id link under the About column.
            out += Row("", "", "") + d.byId + "\n";
        }
    }
    // COMn names mapped in the settings file to a device that is not here.
    for (int n = 1; n <= maxCom; ++n) {
        std::string name = PortKey(n);
        std::string resolved = PortDevicePath(settingsFile, name);
        // A name is listed only when its mapping differs from the default device and no found
        // device has that path.
        if (resolved != DefaultPortDevice(n) && present.count(CanonicalDevicePath(resolved)) == 0) {
            out += name + " -> " + resolved + " (not present)\n";
        }
    }
    return out;
}

}  // namespace quorlan::cli
