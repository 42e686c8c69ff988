// The COM ports of a Windows machine: every port a driver made is listed in the registry under
// HARDWARE\DEVICEMAP\SERIALCOMM (Wine fills it as well); SetupAPI adds what the Ports class
// knows of a port's device: its friendly name, its maker and, for USB, vendor and product ids
// and the serial number. A port SetupAPI knows but the map does not list (a driver that keeps
// no map entry) is listed too.
#include "SerialDevices.h"

#include <windows.h>
// After windows.h.
#include <devguid.h>
#include <initguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "system/win32/Wide.h"

namespace quorlan {
namespace {

using win32::Narrow;

// COM2 before COM10; names that are not COMn after them.
int PortNumber(const std::string& name) {
    if (name.size() < 4 || name.compare(0, 3, "COM") != 0)
        return 1 << 30;
    int n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 1 << 30;
        n = n * 10 + (name[i] - '0');
        if (n > (1 << 20))
            return 1 << 30;
    }
    return n;
}

std::string RegistryText(HKEY key, const wchar_t* value) {
    wchar_t text[512] = {};
    DWORD type = 0;
    DWORD size = sizeof text - sizeof(wchar_t);
    if (::RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    return Narrow(text);
}

std::string DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t text[512] = {};
    DWORD type = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type,
                                             reinterpret_cast<BYTE*>(text),
                                             sizeof text - sizeof(wchar_t), nullptr))
        return {};
    return Narrow(text);  // the first string of a multi-string
}

// "...VID_0403&PID_6001..." -> the four hex digits after `key`, in lower case.
std::string IdAfter(const std::string& hardwareId, const char* key) {
    std::string upper = hardwareId;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::size_t at = upper.find(key);
    if (at == std::string::npos || at + std::strlen(key) + 4 > upper.size())
        return {};
    std::string id = hardwareId.substr(at + std::strlen(key), 4);
    for (char& c : id)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return id;
}

// What SetupAPI tells of the COM ports, by port name.
std::vector<SerialDevice> PortsClassDevices() {
    std::vector<SerialDevice> found;
    const HDEVINFO set =
        ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return found;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        SerialDevice d;
        const HKEY key =
            ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
        if (key != INVALID_HANDLE_VALUE) {
            d.path = RegistryText(key, L"PortName");
            ::RegCloseKey(key);
        }
        if (PortNumber(d.path) == (1 << 30))
            continue;  // a printer port (LPTn) or none at all
        d.manufacturer = DeviceProperty(set, device, SPDRP_MFG);
        d.product = DeviceProperty(set, device, SPDRP_FRIENDLYNAME);
        // "USB Serial Port (COM3)": the port's name is told apart already.
        const std::string suffix = " (" + d.path + ")";
        if (d.product.size() > suffix.size() &&
            d.product.compare(d.product.size() - suffix.size(), suffix.size(), suffix) == 0)
            d.product.resize(d.product.size() - suffix.size());
        const std::string hardwareId = DeviceProperty(set, device, SPDRP_HARDWAREID);
        d.vendorId = IdAfter(hardwareId, "VID_");
        d.productId = IdAfter(hardwareId, "PID_");
        if (d.vendorId.empty()) {
            d.vendorId = IdAfter(hardwareId, "VID&");  // FTDI's own bus: FTDIBUS\VID_...
            d.productId = d.vendorId.empty() ? "" : IdAfter(hardwareId, "PID&");
        }
        // USB\VID_0403&PID_6001\A50285BI: the last part is the serial number, unless Windows
        // made one up for a device without (it then holds '&').
        wchar_t instance[512] = {};
        if (!d.vendorId.empty() &&
            ::SetupDiGetDeviceInstanceIdW(set, &device, instance, 511, nullptr)) {
            const std::string id = Narrow(instance);
            const std::size_t slash = id.find_last_of('\\');
            const std::string last = slash == std::string::npos ? "" : id.substr(slash + 1);
            if (!last.empty() && last.find('&') == std::string::npos)
                d.serial = last;
        }
        found.push_back(std::move(d));
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return found;
}

}  // namespace

std::vector<SerialDevice> FindSerialDevices() {
    std::vector<SerialDevice> found;
    HKEY map = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &map) == ERROR_SUCCESS) {
        for (DWORD i = 0;; ++i) {
            wchar_t name[256] = {};
            wchar_t port[256] = {};
            DWORD nameLength = 255;
            DWORD portSize = sizeof port - sizeof(wchar_t);
            DWORD type = 0;
            const LONG r = ::RegEnumValueW(map, i, name, &nameLength, nullptr, &type,
                                           reinterpret_cast<BYTE*>(port), &portSize);
            if (r == ERROR_NO_MORE_ITEMS)
                break;
            if (r != ERROR_SUCCESS || type != REG_SZ)
                continue;
            SerialDevice d;
            d.path = Narrow(port);
            // \Device\VCP0, \Device\Serial0: the driver's device, which tells its kind.
            std::string device = Narrow(name);
            const std::size_t slash = device.find_last_of('\\');
            d.driver = slash == std::string::npos ? device : device.substr(slash + 1);
            if (!d.path.empty())
                found.push_back(std::move(d));
        }
        ::RegCloseKey(map);
    }
    for (SerialDevice& details : PortsClassDevices()) {
        auto same = std::find_if(found.begin(), found.end(),
                                 [&](const SerialDevice& d) { return d.path == details.path; });
        if (same == found.end()) {
            found.push_back(std::move(details));
            continue;
        }
        details.driver = same->driver;
        *same = std::move(details);
    }
    std::sort(found.begin(), found.end(), [](const SerialDevice& a, const SerialDevice& b) {
        if (a.IsUsb() != b.IsUsb())
            return a.IsUsb();
        const int na = PortNumber(a.path);
        const int nb = PortNumber(b.path);
        return na != nb ? na < nb : a.path < b.path;
    });
    found.erase(
        std::unique(found.begin(), found.end(),
                    [](const SerialDevice& a, const SerialDevice& b) { return a.path == b.path; }),
        found.end());
    return found;
}

std::vector<SerialDevice> FindSerialDevice(const std::string& /*path*/) {
    return FindSerialDevices();
}

std::unique_ptr<DeviceMonitor> WatchSerialDevices() {
    return nullptr;
}

// A port's own name is the only one that reaches it, however high its number.
std::vector<std::string> ComNamesFor(const std::string& path, const std::string& /*settingsFile*/,
                                     int /*maxCom*/) {
    if (PortNumber(path) != (1 << 30))
        return {path};
    return {};
}

std::string CanonicalDevicePath(const std::string& path) {
    return path;
}

}  // namespace quorlan
