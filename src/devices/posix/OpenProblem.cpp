#include "OpenProblem.h"

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "app/TextIds.h"
#include "app/Texts.h"
#include "link/LinkCodec.h"

namespace quorlan {
namespace {

// The GNU strerror_r returns its text, the XSI one fills the buffer: either way, the text.
[[maybe_unused]] const char* ErrorText(const char* result, const char* /*buffer*/) {
    return result;
}
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) {
    return result == 0 ? buffer : "";
}

std::string SystemReason(int err) {
    char buffer[256] = {};
    std::string text = ErrorText(::strerror_r(err, buffer, sizeof buffer), buffer);
    return text.empty() ? "errno " + std::to_string(err) : text;
}

std::string Text(int id) {
    return LoadText(id, TEXT_CAPACITY_LONG);
}

bool IsPid(const char* name) {
    if (*name == '\0')
        return false;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return false;
    }
    return true;
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

bool HoldsPath(const std::string& fdDir, const std::string& target) {
    Dir dir(::opendir(fdDir.c_str()));
    if (!dir)
        return false;
    char link[4096];
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string fd = fdDir + "/" + entry->d_name;
        const ssize_t n = ::readlink(fd.c_str(), link, sizeof link);
        if (n > 0 && static_cast<std::size_t>(n) < sizeof link &&
            target.compare(0, std::string::npos, link, static_cast<std::size_t>(n)) == 0) {
            return true;
        }
    }
    return false;
}

std::string CommandName(const std::string& procDir) {
    std::ifstream in(procDir + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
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

std::string HolderList(const std::vector<PortHolder>& holders) {
    std::string list;
    for (const PortHolder& h : holders) {
        if (!list.empty())
            list += ", ";
        list += FormatText(Text(TEXT_OPEN_HOLDER), {h.name, static_cast<long long>(h.pid)});
    }
    return list;
}

}  // namespace

std::vector<PortHolder> FindPortHolders(const std::string& path, const std::string& procRoot) {
    std::vector<PortHolder> holders;
    const std::string target = CanonicalDevicePath(path);
    Dir proc(::opendir(procRoot.c_str()));
    if (!proc)
        return holders;
    while (const dirent* entry = ::readdir(proc.get())) {
        if (!IsPid(entry->d_name))
            continue;
        const std::string dir = procRoot + "/" + entry->d_name;
        if (!HoldsPath(dir + "/fd", target))
            continue;
        PortHolder h;
        h.pid = std::strtol(entry->d_name, nullptr, 10);
        h.name = CommandName(dir);
        if (h.name.empty())
            h.name = "?";
        holders.push_back(std::move(h));
    }
    std::sort(holders.begin(), holders.end(),
              [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return holders;
}

namespace {

// The index of a pseudo-terminal's secondary side ("/dev/pts/3" -> 3), -1 for other devices.
int PtsIndex(const std::string& canonical) {
    static const std::string kPts = "/dev/pts/";
    if (canonical.compare(0, kPts.size(), kPts) != 0)
        return -1;
    const std::string rest = canonical.substr(kPts.size());
    return IsPid(rest.c_str()) ? std::atoi(rest.c_str()) : -1;
}

// Whether the process holds the master side of pseudo-terminal `index` (its fdinfo tells the
// terminal's index of each master it holds).
bool HoldsMaster(const std::string& procDir, int index) {
    Dir dir(::opendir((procDir + "/fd").c_str()));
    if (!dir)
        return false;
    char link[4096];
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string fd = procDir + "/fd/" + entry->d_name;
        const ssize_t n = ::readlink(fd.c_str(), link, sizeof link - 1);
        if (n <= 0)
            continue;
        link[n] = '\0';
        if (std::string(link) != "/dev/ptmx" && std::string(link) != "/dev/pts/ptmx")
            continue;
        std::ifstream info(procDir + "/fdinfo/" + entry->d_name);
        for (std::string line; std::getline(info, line);) {
            if (line.compare(0, 10, "tty-index:") == 0 && std::atoi(line.c_str() + 10) == index)
                return true;
        }
    }
    return false;
}

}  // namespace

std::vector<PortHolder> CompetingHolders(const std::string& path, const std::string& procRoot) {
    const std::string canonical = CanonicalDevicePath(path);
    // Only a terminal is read by one program at a time; /dev/null or a file is nobody's port.
    if (canonical.rfind("/dev/tty", 0) != 0 && canonical.rfind("/dev/pts/", 0) != 0 &&
        canonical.rfind("/dev/rfcomm", 0) != 0)
        return {};
    std::vector<PortHolder> holders = FindPortHolders(path, procRoot);
    const int index = PtsIndex(canonical);
    if (index < 0)
        return holders;
    std::erase_if(holders, [&](const PortHolder& h) {
        return HoldsMaster(procRoot + "/" + std::to_string(h.pid), index);
    });
    return holders;
}

std::string DescribeHeldPort(const std::string& path, const std::vector<PortHolder>& holders) {
    if (holders.empty())
        return {};
    return FormatText(Text(TEXT_PORT_HELD), {path, HolderList(holders)});
}

std::string DeviceAccessGroup(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_gid == 0)
        return "";
    if ((st.st_mode & S_IRGRP) == 0 || (st.st_mode & S_IWGRP) == 0)
        return "";
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    group entry{};
    group* found = nullptr;
    int r = 0;
    while ((r = ::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (r != 0 || found == nullptr || found->gr_name == nullptr)
        return "";
    return found->gr_name;
}

int ReadWriteAccess(const std::string& path) {
    return ::access(path.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
}

DeviceAccess CheckDeviceAccess(const std::string& path, const AccessProbe& probe) {
    DeviceAccess result;
    result.err = probe.accessErrno ? probe.accessErrno(path) : 0;
    if ((result.err == EACCES || result.err == EPERM) && probe.accessGroup) {
        result.group = probe.accessGroup(path);
    }
    if (result.err == 0) {
        result.holders = FindPortHolders(path, probe.procRoot);
    }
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
        case EPERM: {
            const std::string group = probe.accessGroup ? probe.accessGroup(path) : "";
            if (group.empty())
                return FormatText(Text(TEXT_OPEN_DENIED), {path, reason});
            return FormatText(Text(TEXT_OPEN_DENIED_GROUP), {path, reason, group, group});
        }
        case EBUSY: {
            const std::vector<PortHolder> holders = FindPortHolders(path, probe.procRoot);
            if (holders.empty())
                return FormatText(Text(TEXT_OPEN_BUSY), {path, reason});
            return FormatText(Text(TEXT_OPEN_BUSY_HOLDER), {path, reason, HolderList(holders)});
        }
        case ENOTTY:
        case EISDIR:
            return FormatText(Text(TEXT_OPEN_NOT_TERMINAL), {path, reason});
        default:
            return FormatText(Text(TEXT_OPEN_OTHER), {path, reason});
    }
}

}  // namespace quorlan
