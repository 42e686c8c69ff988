// Why a COM port did not open on Windows. The port's own name is the path; Windows refuses a
// port that another program holds as access denied (which the port reports as EBUSY), and it
// does not tell which program that is.
#include "OpenProblem.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "app/TextIds.h"
#include "app/Texts.h"
#include "link/LinkCodec.h"
#include "system/win32/Wide.h"

namespace quorlan {
namespace {

std::string Text(int id) {
    return LoadText(id, TEXT_CAPACITY_LONG);
}

// The reason in words of a port (the C run-time's texts say "Resource device" for EBUSY).
std::string SystemReason(int err) {
    switch (err) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return "no such port";
        case EBUSY:
            return "in use by another program";
        case EACCES:
        case EPERM:
            return "access denied";
        case ENOTTY:
        case EISDIR:
            return "not a serial port";
        default:
            return std::strerror(err);
    }
}

std::string DeviceList(const std::vector<SerialDevice>& devices) {
    std::string list;
    for (const SerialDevice& d : devices) {
        if (!list.empty())
            list += ", ";
        list += d.path;
        const std::string& name = !d.product.empty() ? d.product : d.manufacturer;
        if (!name.empty())
            list += " (" + name + ")";
    }
    return list;
}

std::wstring DeviceName(const std::string& path) {
    const std::wstring name = win32::Widen(path);
    return name.rfind(L"\\\\", 0) == 0 ? name : L"\\\\.\\" + name;
}

}  // namespace

std::vector<PortHolder> FindPortHolders(const std::string& /*path*/,
                                        const std::string& /*procRoot*/) {
    return {};
}

// Windows gives a COM port to one program at a time: a held port does not open at all, and
// the open problem says so, so no holder ever competes for its bytes.
std::vector<PortHolder> CompetingHolders(const std::string& /*path*/,
                                         const std::string& /*procRoot*/) {
    return {};
}

std::string DescribeHeldPort(const std::string& /*path*/,
                             const std::vector<PortHolder>& /*holders*/) {
    return {};
}

std::string DeviceAccessGroup(const std::string& /*path*/) {
    return {};
}

// Opening is the only way Windows tells whether a port can be opened; the port is closed again
// at once, before anything is sent. A name that opens but has no line settings is no serial
// port (under Wine, a mapped port whose device is missing).
int ReadWriteAccess(const std::string& path) {
    const HANDLE h = ::CreateFileW(DeviceName(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A port in use is refused as access denied.
        return error == ERROR_ACCESS_DENIED ? EBUSY : win32::ErrnoFrom(error);
    }
    DCB state{};
    state.DCBlength = sizeof state;
    const bool port = ::GetFileType(h) == FILE_TYPE_CHAR && ::GetCommState(h, &state);
    ::CloseHandle(h);
    return port ? 0 : ENOTTY;
}

DeviceAccess CheckDeviceAccess(const std::string& path, const AccessProbe& probe) {
    DeviceAccess result;
    result.err = probe.accessErrno ? probe.accessErrno(path) : 0;
    return result;
}

std::string DescribeOpenFailure(const std::string& path, int err, const OpenFailureProbe& probe) {
    if (err == 0)
        return "";
    const std::string reason = SystemReason(err);
    switch (err) {
        case ENOENT:
        case ENODEV:
        case ENXIO: {
            const std::vector<SerialDevice> devices =
                probe.devices ? probe.devices() : std::vector<SerialDevice>{};
            if (devices.empty())
                return FormatText(Text(TEXT_OPEN_MISSING_NONE), {path, reason});
            return FormatText(Text(TEXT_OPEN_MISSING), {path, reason, DeviceList(devices)});
        }
        case EACCES:
        case EPERM:
            return FormatText(Text(TEXT_OPEN_DENIED), {path, reason});
        case EBUSY:
            return FormatText(Text(TEXT_OPEN_BUSY), {path, reason});
        default:
            return FormatText(Text(TEXT_OPEN_OTHER), {path, reason});
    }
}

}  // namespace quorlan
