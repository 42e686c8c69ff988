/*
 * The Linux side of the open problems: the system's reason for an error number, the processes that
 * hold a device, and the device's group and access rights. FindPortHolders scans the numeric
 * folders of the proc root and compares each process's descriptor links with the resolved device
 * path. CompetingHolders narrows that to terminal devices and drops the far end of a
 * pseudo-terminal, which it finds through the tty-index lines of fdinfo. DeviceAccessGroup and
 * ReadWriteAccess judge a device from its mode and access(2), without opening it.
 */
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

#include "OpenProblemSystem.h"
#include "app/TextIds.h"

namespace quorlan {
namespace {

// The GNU strerror_r returns its text, the XSI one fills the buffer: either way, the text.
[[maybe_unused]] const char* ErrorText(const char* result, const char* /*buffer*/) {
    // Chosen when strerror_r is the GNU one, which returns the text, possibly not in the buffer.
    return result;
}
// Chosen for the XSI strerror_r, which returns 0 on success; any other result gives "", so
// SystemReason falls back to the number.
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) {
    return result == 0 ? buffer : "";
}

}  // namespace

std::string SystemReason(int err) {
    char buffer[256] = {};
    std::string text = ErrorText(::strerror_r(err, buffer, sizeof buffer), buffer);
    // An empty text becomes "errno <n>", e.g. err 200 gives "errno 200".
    return text.empty() ? "errno " + std::to_string(err) : text;
}

// On Linux the text for a name that opens but is no serial device tells which kind of device to
// choose.
const int kNotSerialDeviceText = TEXT_OPEN_NOT_TERMINAL;

namespace {

// Only non-empty strings of ASCII digits pass, so entries such as "self" in /proc are skipped.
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

// True as soon as one descriptor link of the process equals `target`; a folder that cannot be
// opened counts as not holding it.
bool HoldsPath(const std::string& fdDir, const std::string& target) {
    Dir dir(::opendir(fdDir.c_str()));
    if (!dir)
        return false;
    char link[4096];
    while (const dirent* entry = ::readdir(dir.get())) {
        // Skips "." and "..", which are no descriptors.
        if (entry->d_name[0] == '.')
            continue;
        const std::string fd = fdDir + "/" + entry->d_name;
        const ssize_t n = ::readlink(fd.c_str(), link, sizeof link);
        // A link that fills the whole buffer may be cut off, so it is never compared; the
        // comparison is exact over the full length read.
        if (n > 0 && static_cast<std::size_t>(n) < sizeof link &&
            target.compare(0, std::string::npos, link, static_cast<std::size_t>(n)) == 0) {
            return true;
        }
        // A process whose folder lists its descriptors but refuses to show them (one that may
        // not be traced) refuses every one of them: not a call for each.
        if (n < 0 && (errno == EACCES || errno == EPERM))
            return false;
    }
    return false;
}

std::string CommandName(const std::string& procDir) {
    std::ifstream in(procDir + "/comm");
    // Only the first line is read, so the newline that comm ends with is left out.
    std::string name;
    std::getline(in, name);
    return name;
}

}  // namespace

std::vector<PortHolder> FindPortHolders(const std::string& path, const std::string& procRoot) {
    std::vector<PortHolder> holders;
    // Resolved once, so a by-id link matches the node that the descriptor links show.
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
        // A process that exited or hid its comm between the two reads is still listed, named "?".
        if (h.name.empty())
            h.name = "?";
        holders.push_back(std::move(h));
    }
    // Sorted by pid, because readdir gives no fixed order.
    std::sort(holders.begin(), holders.end(),
              [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return holders;
}

namespace {

// The index of a pseudo-terminal's secondary side ("/dev/pts/3" -> 3), -1 for other devices.
int PtsIndex(const std::string& canonical) {
    // "/dev/pts/12" gives 12; "/dev/pts/ptmx" gives -1, since the rest is not all digits.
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
        // One byte is kept free for the terminator written right after.
        const ssize_t n = ::readlink(fd.c_str(), link, sizeof link - 1);
        if (n <= 0)
            continue;
        link[n] = '\0';
        if (std::string(link) != "/dev/ptmx" && std::string(link) != "/dev/pts/ptmx")
            continue;
        std::ifstream info(procDir + "/fdinfo/" + entry->d_name);
        for (std::string line; std::getline(info, line);) {
            // The fdinfo of a master descriptor has a line such as "tty-index:\t3", and atoi skips
            // the whitespace after the colon.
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
    // A holder that also has the master of the same index open is the line's other end: connecting
    // to /dev/pts/3 drops a simulator that holds ptmx with tty-index 3.
    std::erase_if(holders, [&](const PortHolder& h) {
        return HoldsMaster(procRoot + "/" + std::to_string(h.pid), index);
    });
    return holders;
}

std::string DeviceAccessGroup(const std::string& path) {
    struct stat st {};
    // A failed stat, or a device in group 0, gives "".
    if (::stat(path.c_str(), &st) != 0 || st.st_gid == 0)
        return "";
    if ((st.st_mode & S_IRGRP) == 0 || (st.st_mode & S_IWGRP) == 0)
        return "";
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit, and then 16384 bytes are used.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    group entry{};
    group* found = nullptr;
    int r = 0;
    // On ERANGE the buffer doubles: 16384, 32768 and so on up to 1048576, the last size tried.
    while ((r = ::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (r != 0 || found == nullptr || found->gr_name == nullptr)
        return "";
    return found->gr_name;
}

int ReadWriteAccess(const std::string& path) {
    // errno is read right after the failed call, before anything else can change it.
    return ::access(path.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
}

}  // namespace quorlan
