#include "SerialDevices.h"

#include <dirent.h>
#include <libudev.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "app/Settings.h"

namespace quorlan {

namespace {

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
        return true;
    }
    return (in >> type) && type != 0;
}

// The driver that tells the user something: the serial core's own port devices are skipped.
std::string DriverOf(udev_device* parent) {
    for (udev_device* d = parent; d != nullptr; d = udev_device_get_parent(d)) {
        const char* driver = udev_device_get_driver(d);
        if (driver != nullptr && std::string(driver) != "port" && std::string(driver) != "ctrl") {
            return driver;
        }
    }
    return "";
}

// Paths compared as people count: the digit runs by their value (ttyUSB2 before ttyUSB10).
bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (da && db) {
            std::size_t ei = i;
            std::size_t ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])) != 0) {
                ++ei;
            }
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])) != 0) {
                ++ej;
            }
            // Leading zeros aside, the longer run is the larger number.
            std::string_view na(a.data() + i, ei - i);
            std::string_view nb(b.data() + j, ej - j);
            while (na.size() > 1 && na.front() == '0') {
                na.remove_prefix(1);
            }
            while (nb.size() > 1 && nb.front() == '0') {
                nb.remove_prefix(1);
            }
            if (na.size() != nb.size()) {
                return na.size() < nb.size();
            }
            if (na != nb) {
                return na < nb;
            }
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) {
            return a[i] < b[j];
        }
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

// The first of the space-separated links that lies in `dir`.
std::string LinkIn(const std::string& devLinks, const std::string& dir) {
    const std::string prefix = dir + "/";
    std::istringstream words(devLinks);
    std::string link;
    while (words >> link) {
        if (link.size() > prefix.size() && link.compare(0, prefix.size(), prefix) == 0) {
            return link;
        }
    }
    return "";
}

// The links of `dir` by the device they resolve to; of several links to one device, the first
// by name.
std::map<std::string, std::string> LinksByTarget(const std::string& dir) {
    std::map<std::string, std::string> links;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        return links;
    }
    while (const dirent* entry = ::readdir(d)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const std::string link = dir + "/" + entry->d_name;
        const std::string target = CanonicalDevicePath(link);
        if (target == link) {
            continue;  // not a link, or a dangling one
        }
        auto [at, added] = links.emplace(target, link);
        if (!added && link < at->second) {
            at->second = link;
        }
    }
    ::closedir(d);
    return links;
}

class UdevMonitor final : public DeviceMonitor {
public:
    UdevMonitor(udev* context, udev_monitor* monitor) : context_(context), monitor_(monitor) {}
    ~UdevMonitor() override {
        udev_monitor_unref(monitor_);
        udev_unref(context_);
    }
    UdevMonitor(const UdevMonitor&) = delete;
    UdevMonitor& operator=(const UdevMonitor&) = delete;

    int Fd() const override { return udev_monitor_get_fd(monitor_); }

    bool TakeChanges() override {
        bool changed = false;
        // The monitor's socket does not block: this ends when nothing more is queued.
        while (udev_device* device = udev_monitor_receive_device(monitor_)) {
            const char* action = udev_device_get_action(device);
            if (action != nullptr &&
                (std::string(action) == "add" || std::string(action) == "remove")) {
                changed = true;
            }
            udev_device_unref(device);
        }
        return changed;
    }

private:
    udev* context_;
    udev_monitor* monitor_;
};

}  // namespace

std::vector<SerialDevice> BuildDeviceList(const std::vector<TtyRecord>& records,
                                          const std::string& byIdDir) {
    std::vector<SerialDevice> found;
    bool scanned = false;
    std::map<std::string, std::string> scannedLinks;
    for (const TtyRecord& r : records) {
        if (!HasUart(r.sysPath)) {
            continue;
        }
        SerialDevice d{r.node,         r.driver,  r.vendorId, r.productId,
                       r.manufacturer, r.product, r.serial};
        d.byId = LinkIn(r.devLinks, byIdDir);
        if (d.byId.empty() && r.devLinks.empty()) {
            // No udev daemon filled in the links: look at the folder itself.
            if (!scanned) {
                scannedLinks = LinksByTarget(byIdDir);
                scanned = true;
            }
            auto at = scannedLinks.find(CanonicalDevicePath(d.path));
            if (at != scannedLinks.end()) {
                d.byId = at->second;
            }
        }
        found.push_back(std::move(d));
    }
    std::sort(found.begin(), found.end(), [](const SerialDevice& a, const SerialDevice& b) {
        if (a.IsUsb() != b.IsUsb()) {
            return a.IsUsb();
        }
        return NaturalLess(a.path, b.path);
    });
    return found;
}

namespace {

// udev's record of one tty device; false for one without a parent device (a virtual terminal,
// the console, ptmx, a pseudo-terminal) or without a device node.
bool ReadRecord(udev_device* device, const char* sysPath, TtyRecord& r) {
    udev_device* parent = udev_device_get_parent(device);
    const char* node = udev_device_get_devnode(device);
    if (parent == nullptr || node == nullptr) {
        return false;
    }
    r.sysPath = sysPath;
    r.node = node;
    r.driver = DriverOf(parent);
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
    if (usb != nullptr) {
        r.vendorId = Attr(usb, "idVendor");
        r.productId = Attr(usb, "idProduct");
        r.manufacturer = Attr(usb, "manufacturer");
        r.product = Attr(usb, "product");
        r.serial = Attr(usb, "serial");
    }
    // The udev database, where it runs, knows names the device does not report.
    if (r.manufacturer.empty()) {
        r.manufacturer = Prop(device, "ID_VENDOR_FROM_DATABASE");
    }
    if (r.product.empty()) {
        r.product = Prop(device, "ID_MODEL_FROM_DATABASE");
    }
    r.devLinks = Prop(device, "DEVLINKS");
    return true;
}

}  // namespace

std::vector<SerialDevice> FindSerialDevices() {
    std::vector<TtyRecord> records;
    udev* context = udev_new();
    if (context == nullptr) {
        return {};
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
        TtyRecord r;
        if (ReadRecord(device, sysPath, r)) {
            records.push_back(std::move(r));
        }
        udev_device_unref(device);
    }
    udev_enumerate_unref(enumerate);
    udev_unref(context);
    return BuildDeviceList(records);
}

std::vector<SerialDevice> FindSerialDevice(const std::string& path) {
    // The device number leads udev straight to the one device, without reading every tty's
    // records (a few thousand files on a machine with many terminals).
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) {
        return {};
    }
    udev* context = udev_new();
    if (context == nullptr) {
        return {};
    }
    std::vector<TtyRecord> records;
    if (udev_device* device = udev_device_new_from_devnum(context, 'c', st.st_rdev)) {
        const char* subsystem = udev_device_get_subsystem(device);
        const char* sysPath = udev_device_get_syspath(device);
        TtyRecord r;
        if (subsystem != nullptr && std::string(subsystem) == "tty" && sysPath != nullptr &&
            ReadRecord(device, sysPath, r)) {
            records.push_back(std::move(r));
        }
        udev_device_unref(device);
    }
    udev_unref(context);
    return BuildDeviceList(records);
}

std::unique_ptr<DeviceMonitor> WatchSerialDevices() {
    udev* context = udev_new();
    if (context == nullptr) {
        return nullptr;
    }
    // The daemon's events come once it has made the device's links; without a daemon, the
    // kernel's own events are all there is.
    const bool daemon = ::access("/run/udev/control", F_OK) == 0;
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, daemon ? "udev" : "kernel");
    if (monitor == nullptr) {
        udev_unref(context);
        return nullptr;
    }
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::make_unique<UdevMonitor>(context, monitor);
}

std::vector<std::string> ComNamesFor(const std::string& path, const std::string& settingsFile,
                                     int maxCom) {
    std::vector<std::string> names;
    std::string target = CanonicalDevicePath(path);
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
    if (::realpath(path.c_str(), buffer) != nullptr) {
        return buffer;
    }
    return path;
}

}  // namespace quorlan
