/*
 * Turns the device list into what the user is told about a COM port and what is stored for it.
 * FindDevice matches a path to a listed device by node, by-id link or resolved path. AdapterName,
 * DeviceNames and PathWithTarget build the names that DeviceLogLine and DescribePortDevice put
 * into log and dialog lines. BindFirstStart uses them to write a [Ports] entry when a port has
 * none, its default device is not listed and exactly one USB device is. Texts come in the current
 * language through LoadText and FormatText.
 */
#include "PortBinding.h"

#include "app/Profile.h"
#include "app/Settings.h"
#include "app/TextIds.h"
#include "app/Texts.h"
#include "link/LinkCodec.h"

namespace quorlan {

namespace {

std::string Text(int id) {
    return LoadText(id, TEXT_CAPACITY_LONG);
}

}  // namespace

std::string StablePath(const SerialDevice& device) {
    // A settings value holds PROFILE_STRING_CAPACITY - 1 characters; a longer one would come back
    // cut and name nothing.
    if (!device.byId.empty() && device.byId.size() < PROFILE_STRING_CAPACITY) {
        return device.byId;
    }
    return device.path;
}

std::string AdapterName(const SerialDevice& device) {
    const std::string& maker = device.manufacturer;
    const std::string& product = device.product;
    if (maker.empty()) {
        return product;
    }
    // Some makers repeat their name in the product's ("FTDI" and "FTDI FT232R").
    if (product.empty() || product.compare(0, maker.size(), maker) == 0) {
        return product.empty() ? maker : product;
    }
    return maker + " " + product;
}

const SerialDevice* FindDevice(const std::vector<SerialDevice>& devices, const std::string& path) {
    if (path.empty()) {
        return nullptr;
    }
    // The path is resolved once, then each listed node in turn, so a by-id link passed as `path`
    // finds its node even when that device's byId field is empty.
    const std::string target = CanonicalDevicePath(path);
    for (const SerialDevice& d : devices) {
        if (d.path == path || d.byId == path || CanonicalDevicePath(d.path) == target) {
            return &d;
        }
    }
    return nullptr;
}

std::vector<SerialDevice> UsbAdapters(const std::vector<SerialDevice>& devices) {
    std::vector<SerialDevice> usb;
    for (const SerialDevice& d : devices) {
        if (d.IsUsb()) {
            usb.push_back(d);
        }
    }
    return usb;
}

std::string DeviceNames(const std::vector<SerialDevice>& devices) {
    std::string list;
    for (const SerialDevice& d : devices) {
        if (!list.empty()) {
            list += ", ";
        }
        list += d.path;
        const std::string name = AdapterName(d);
        if (!name.empty()) {
            list += " (" + name + ")";
        }
    }
    return list;
}

std::string PathWithTarget(const std::string& path) {
    const std::string target = CanonicalDevicePath(path);
    // A path that resolves to itself, or cannot be resolved, is shown without an arrow.
    return target == path ? path : path + " -> " + target;
}

std::string DeviceLogLine(const std::string& path, const std::vector<SerialDevice>& devices) {
    const SerialDevice* device = FindDevice(devices, path);
    // Only USB devices get a name in the log line; a listed UART is logged by its path alone.
    const std::string name = device != nullptr && device->IsUsb() ? AdapterName(*device) : "";
    if (name.empty()) {
        return FormatText(Text(TEXT_DEVICE), {PathWithTarget(path)});
    }
    return FormatText(Text(TEXT_DEVICE_NAMED), {PathWithTarget(path), name});
}

std::vector<std::string> DescribePortDevice(const std::string& path,
                                            const std::vector<SerialDevice>& devices) {
    const SerialDevice* device = FindDevice(devices, path);
    if (device == nullptr) {
        // A path that no listed device answers to gives one line, the path followed by the
        // language's "not present" in parentheses.
        return {path + " (" + Text(TEXT_NOT_PRESENT) + ")"};
    }
    std::vector<std::string> lines{PathWithTarget(path)};
    if (device->IsUsb()) {
        std::string about = AdapterName(*device);
        if (!device->serial.empty()) {
            // The serial number follows the name after a comma, or stands alone when the name is
            // empty.
            about += (about.empty() ? "" : ", ") +
                     FormatText(Text(TEXT_SERIAL_NUMBER), {device->serial});
        }
        if (!about.empty()) {
            lines.push_back(about);
        }
    }
    return lines;
}

FirstStartBinding BindFirstStart(const std::string& settingsFile, int portNumber,
                                 const std::vector<SerialDevice>& devices) {
    FirstStartBinding binding;
    // Port numbers below 1 and ports that already have an entry give Outcome::None with an empty
    // note.
    if (portNumber < 1 || !PortEntry(settingsFile, portNumber).empty()) {
        return binding;
    }
    const std::string fallback = DefaultPortDevice(portNumber);
    if (FindDevice(devices, fallback) != nullptr) {
        return binding;  // a real UART: the user may well mean it
    }
    const std::vector<SerialDevice> usb = UsbAdapters(devices);
    // Several is checked before the empty case: with two or more USB devices nothing is written
    // and the note names them all so the user can choose.
    if (usb.size() > 1) {
        binding.outcome = FirstStartBinding::Outcome::Several;
        binding.note = FormatText(Text(TEXT_SEVERAL_ADAPTERS),
                                  {portNumber, fallback, DeviceNames(usb), portNumber});
        return binding;
    }
    if (usb.empty()) {
        return binding;
    }
    const SerialDevice& adapter = usb.front();
    binding.outcome = FirstStartBinding::Outcome::Bound;
    // The same stable path is written and returned, so the connection opens the device that the
    // settings now name.
    binding.device = StablePath(adapter);
    const std::string name = AdapterName(adapter);
    binding.note = FormatText(Text(TEXT_BOUND_ADAPTER),
                              {portNumber, fallback, name.empty() ? adapter.path : name});
    // A failed write keeps Outcome::Bound and the device, so the port still opens this time; only
    // the failure line says the entry was not saved.
    if (!WritePortDevice(settingsFile, portNumber, binding.device)) {
        binding.failure = FormatText(Text(TEXT_PORT_NOT_SAVED), {settingsFile, portNumber});
    }
    return binding;
}

}  // namespace quorlan
