/*
 * Lists the tty devices that udev knows, and matches COM names to device paths. FindSerialDevices
 * walks udev's tty subsystem and keeps each device that has a parent and a device node. It leaves
 * out serial-core ports with no UART, takes USB ids and names from the USB parent with udev's
 * database as fallback, and sorts the result by path. ComNamesFor and CanonicalDevicePath compare
 * paths after realpath, so links and nodes meet.
 */
#include "SerialDevices.h"

#include <libudev.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>

#include "app/Settings.h"

namespace quorlan {

namespace {

// A missing attribute gives an empty string, so callers test for emptiness, never for null.
std::string Attr(udev_device* device, const char* name) {
    const char* value = udev_device_get_sysattr_value(device, name);
    return value != nullptr ? value : "";
}

std::string Prop(udev_device* device, const char* name) {
    const char* value = udev_device_get_property_value(device, name);
    return value != nullptr ? value : "";
}

// A port of the kernel's serial core (ttyS*) exists as a device whether or not a UART is behind
// it; its "type" attribute is 0 when none answers. Other ttys have no such attribute.
bool HasUart(const std::string& sysPath) {
    std::ifstream in(sysPath + "/type");
    int type = 0;
    if (!in) {
        // A tty without a "type" file is no serial-core port and is kept; one whose file holds no
        // number is dropped.
        return true;
    }
    return (in >> type) && type != 0;
}

// The driver that tells the user something: the serial core's own port devices are skipped.
std::string DriverOf(udev_device* parent) {
    // Walks up from the parent, passing over "port" and "ctrl", so a ttyS port reports the driver
    // above them, or "" when no ancestor has another driver.
    for (udev_device* d = parent; d != nullptr; d = udev_device_get_parent(d)) {
        const char* driver = udev_device_get_driver(d);
        if (driver != nullptr && std::string(driver) != "port" && std::string(driver) != "ctrl") {
            return driver;
        }
    }
    return "";
}

}  // namespace

std::vector<SerialDevice> FindSerialDevices() {
    std::vector<SerialDevice> found;
    udev* context = udev_new();
    if (context == nullptr) {
        return found;
    }
    udev_enumerate* enumerate = udev_enumerate_new(context);
    udev_enumerate_add_match_subsystem(enumerate, "tty");
    udev_enumerate_scan_devices(enumerate);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
        const char* sysPath = udev_list_entry_get_name(entry);
        udev_device* device = udev_device_new_from_syspath(context, sysPath);
        if (device == nullptr) {
            continue;
        }
        // Ttys without a parent device, such as virtual consoles, and devices without a node are
        // left out of the list.
        udev_device* parent = udev_device_get_parent(device);
        const char* node = udev_device_get_devnode(device);
        if (parent != nullptr && node != nullptr) {
            SerialDevice d;
            d.path = node;
            d.driver = DriverOf(parent);
            bool keep = HasUart(sysPath);
            udev_device* usb =
                udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
            if (usb != nullptr) {
                d.vendorId = Attr(usb, "idVendor");
                d.productId = Attr(usb, "idProduct");
                d.manufacturer = Attr(usb, "manufacturer");
                d.product = Attr(usb, "product");
                d.serial = Attr(usb, "serial");
            }
            // The udev database, where it runs, knows names the device does not report.
            if (d.manufacturer.empty()) {
                d.manufacturer = Prop(device, "ID_VENDOR_FROM_DATABASE");
            }
            if (d.product.empty()) {
                d.product = Prop(device, "ID_MODEL_FROM_DATABASE");
            }
            if (keep) {
                found.push_back(std::move(d));
            }
        }
        // The device is released only after every read, since the parent and USB pointers come
        // from it.
        udev_device_unref(device);
    }
    udev_enumerate_unref(enumerate);
    udev_unref(context);
    // Paths are ordered by plain string comparison.
    std::sort(found.begin(), found.end(),
              [](const SerialDevice& a, const SerialDevice& b) { return a.path < b.path; });
    return found;
}

std::vector<std::string> ComNamesFor(const std::string& path, const std::string& settingsFile,
                                     int maxCom) {
    std::vector<std::string> names;
    std::string target = CanonicalDevicePath(path);
    // Tries COM1 up to COM<maxCom>, so maxCom 0 gives no names; the default of 64 means 64
    // settings lookups and resolutions per call.
    for (int n = 1; n <= maxCom; ++n) {
        std::string name = "COM" + std::to_string(n);
        if (CanonicalDevicePath(PortDevicePath(settingsFile, name)) == target) {
            names.push_back(name);
        }
    }
    return names;
}

std::string CanonicalDevicePath(const std::string& path) {
    char buffer[PATH_MAX];
    // A path that cannot be resolved comes back unchanged, so two such paths compare equal only
    // when spelled the same.
    if (::realpath(path.c_str(), buffer) != nullptr) {
        return buffer;
    }
    return path;
}

}  // namespace quorlan
