// Files on POSIX systems: the calls themselves, each with the flags its users have always given.
#include "Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace quorlan {
namespace {

// A Link kind can come only from lstat, since stat and fstat report what a link points to. The
// mode keeps the permission bits together with setuid, setgid and sticky. `mine` compares against
// the effective user id.
FileInfo FromStat(const struct stat& st) {
    FileInfo info;
    if (S_ISLNK(st.st_mode))
        info.kind = FileKind::Link;
    else if (S_ISDIR(st.st_mode))
        info.kind = FileKind::Folder;
    else if (S_ISREG(st.st_mode))
        info.kind = FileKind::Regular;
    else
        info.kind = FileKind::Other;
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.mode = st.st_mode & 07777;
    info.mine = st.st_uid == ::geteuid();
    info.links = static_cast<std::uint64_t>(st.st_nlink);
    info.modified = static_cast<std::int64_t>(st.st_mtime);
    return info;
}

// errno is read right after the failed open. On failure `out` is left untouched, so a File that
// was closed first stays at -1.
int Opened(int fd, int& out) {
    if (fd < 0)
        return errno;
    out = fd;
    return 0;
}

}  // namespace

int PathInfo(const std::string& path, bool followLinks, FileInfo& info) {
    struct stat st {};
    // lstat describes the link itself; stat describes its target.
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        return errno;
    info = FromStat(st);
    return 0;
}

int ReadLink(const std::string& path, std::string& target) {
    // A result of n equal to the buffer size may be a cut target, so it is reported as
    // ENAMETOOLONG rather than returned.
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0)
        return errno;
    if (static_cast<std::size_t>(n) >= link.size())
        return ENAMETOOLONG;
    link.resize(static_cast<std::size_t>(n));
    target = std::move(link);
    return 0;
}

bool MayWrite(const std::string& path, const FileInfo& info) {
    // A folder needs search (X_OK) as well as write to make files in it. AT_EACCESS checks with
    // the effective ids. The bits test comes first, so a file with no write bit for anyone counts
    // as read-only even for root, for whom faccessat would succeed.
    const int how = info.kind == FileKind::Folder ? W_OK | X_OK : W_OK;
    return (info.mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
           ::faccessat(AT_FDCWD, path.c_str(), how, AT_EACCESS) == 0;
}

bool WriteAllowed(const std::string& path) {
    // access(2) checks with the real user and group ids, unlike MayWrite's effective ones.
    return ::access(path.c_str(), W_OK) == 0;
}

int CanonicalPath(const std::string& path, std::string& canonical) {
    // With a null buffer, realpath allocates the result with malloc; it is copied and then freed.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return errno;
    canonical = real;
    std::free(real);
    return 0;
}

std::FILE* OpenStream(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

int RenameOver(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int SyncFolder(const std::string& folder) {
    // O_DIRECTORY makes a path that is not a folder fail with ENOTDIR. The fsync error is taken
    // before close, so the close cannot change it.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno;
    const int error = ::fsync(dir) == 0 ? 0 : errno;
    ::close(dir);
    return error;
}

int MakeFolder(const std::string& path) {
    // Permissions are 0777 less the umask.
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

int ChangeFolder(const std::string& path) {
    return ::chdir(path.c_str()) == 0 ? 0 : errno;
}

bool IsPathSeparator(char c) {
    return c == '/';
}

char PathSeparator() {
    return '/';
}

bool IsAbsolutePath(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

std::string FolderOf(const std::string& path) {
    // "a/b" gives "a", "/b" gives "/", "b" gives ".".
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    // A path that ends in '/' gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int File::OpenRead(const std::string& path) {
    // Closes any earlier descriptor first, so a reused File leaks nothing, and a failed open
    // leaves it closed.
    Close();
    // O_NONBLOCK stays set, so a read on an empty FIFO returns EAGAIN instead of waiting.
    // O_CLOEXEC keeps the descriptor out of programs started by exec.
    return Opened(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), fd_);
}

int File::OpenReadNoFollow(const std::string& path) {
    Close();
    return Opened(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC),
                  fd_);
}

int File::OpenExisting(const std::string& path) {
    Close();
    if (const int e = Opened(
            ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), fd_);
        e != 0) {
        return e;
    }
    // The flag only guarded the open against a FIFO; a regular file never blocks.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return 0;
}

int File::CreateNew(const std::string& path, std::uint32_t mode) {
    Close();
    // With O_EXCL a symbolic link at the name counts as existing (EEXIST), even a dangling one.
    // The bits are `mode` less the umask.
    return Opened(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         static_cast<mode_t>(mode)),
                  fd_);
}

int File::CreateEmpty(const std::string& path) {
    Close();
    // O_TRUNC empties a file that exists; a new file gets 0666 less the umask.
    return Opened(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666),
                  fd_);
}

int File::CreateUnique(const std::string& prefix, std::string& path) {
    Close();
    // mkstemp replaces the six X's in place and creates the file exclusively, so `path` names a
    // file that did not exist before.
    std::string name = prefix + "XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return errno;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    fd_ = fd;
    path = std::move(name);
    return 0;
}

int File::ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) const {
    return quorlan::ReadAt(fd_, offset, buffer, count, got);
}

int File::Read(void* buffer, std::size_t count, std::size_t& got) {
    got = 0;
    for (;;) {
        // Only EINTR is retried. One read may give fewer bytes than asked for, and 0 means the end
        // of the file.
        const ssize_t n = ::read(fd_, buffer, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        got = static_cast<std::size_t>(n);
        return 0;
    }
}

int File::WriteAt(std::uint64_t offset, const void* data, std::size_t count) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    // Loops until every byte is written, moving the offset by what is done. A write of 0 bytes
    // becomes EIO so that the loop cannot spin.
    while (done < count) {
        const ssize_t n =
            ::pwrite(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int File::Write(const void* data, std::size_t count) {
    return WriteToDescriptor(fd_, data, count);
}

// Writes at the descriptor's position and moves it forward, with the same retry and EIO rules as
// WriteAt.
int WriteToDescriptor(int descriptor, const void* data, std::size_t count) {
    const auto* bytes = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::write(descriptor, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return 0;
}

int File::Truncate(std::uint64_t length) {
    return ::ftruncate(fd_, static_cast<off_t>(length)) == 0 ? 0 : errno;
}

int File::Sync() {
    return ::fsync(fd_) == 0 ? 0 : errno;
}

int File::Info(FileInfo& info) const {
    return DescriptorInfo(fd_, info);
}

int File::SetMode(std::uint32_t mode) {
    return ::fchmod(fd_, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

// Can be called again safely. fd_ becomes -1 even when close fails, so the destructor does not
// close the number a second time.
int File::Close() {
    if (fd_ < 0)
        return 0;
    const int error = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    return error;
}

int ReadAt(int descriptor, std::uint64_t offset, void* buffer, std::size_t count,
           std::size_t& got) {
    got = 0;
    for (;;) {
        // pread leaves the descriptor's position where it was, so readers sharing the descriptor
        // do not disturb one another. The result may be short.
        const ssize_t n = ::pread(descriptor, buffer, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        got = static_cast<std::size_t>(n);
        return 0;
    }
}

int DescriptorInfo(int descriptor, FileInfo& info) {
    struct stat st {};
    if (::fstat(descriptor, &st) != 0)
        return errno;
    info = FromStat(st);
    return 0;
}

}  // namespace quorlan
