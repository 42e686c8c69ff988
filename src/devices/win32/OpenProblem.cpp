// Why a COM port did not open on Windows. The port's own name is the path; Windows refuses a
// port that another program holds as access denied (which the port reports as EBUSY), and it
// does not tell which program that is.
#include "OpenProblem.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "OpenProblemSystem.h"
#include "app/TextIds.h"
#include "system/win32/Wide.h"

namespace quorlan {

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

// "not a serial port" is the reason itself.
const int kNotSerialDeviceText = TEXT_OPEN_OTHER;

namespace {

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

}  // namespace quorlan
