// Files on Windows: UTF-16 names at every call, handles wrapped as C run-time descriptors, and
// the errors mapped to errno values. Files of ours are opened with every sharing mode, delete
// included, so that a .part can be moved over its target while it is still open, as on POSIX.
#include "Files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cwctype>

#include "win32/Wide.h"

namespace quorlan {
namespace {

using win32::ErrnoFrom;
using win32::Narrow;
using win32::Widen;

// Every CreateFileW in this file passes these modes, so other opens of the same file, including
// deletes and renames, are not refused while we hold it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Call this directly after the failing call: any later Win32 call can replace the thread's last
// error.
int LastErrno() {
    return ErrnoFrom(::GetLastError());
}

// The names Windows gives to its devices in every folder (NUL, CON, COM1, ...), and paths in
// the device namespace (\\.\COM10). Opening one to look at it would open the device itself: a
// serial port would be claimed and its lines changed.
bool IsDeviceName(const std::wstring& path) {
    // A path in the device namespace is always a device, whatever name it carries.
    if (path.rfind(L"\\\\.\\", 0) == 0)
        return true;
    // Only the last component counts, because these names are devices in every folder. Windows
    // drops the extension and trailing spaces: "C:\tmp\nul.txt" gives "NUL", and "com3 .log" gives
    // "COM3".
    const std::size_t slash = path.find_last_of(L"\\/:");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    name = name.substr(0, name.find_first_of(L'.'));
    while (!name.empty() && name.back() == L' ')
        name.pop_back();
    for (wchar_t& c : name)
        c = static_cast<wchar_t>(std::towupper(c));
    if (name == L"CON" || name == L"PRN" || name == L"AUX" || name == L"NUL" || name == L"CONIN$" ||
        name == L"CONOUT$")
        return true;
    return name.size() == 4 && (name.rfind(L"COM", 0) == 0 || name.rfind(L"LPT", 0) == 0) &&
           name[3] >= L'0' && name[3] <= L'9';
}

// A symbolic link (not a mount point, which behaves as the folder it shows).
bool IsSymbolicLink(const std::wstring& path) {
    // For a reparse point, FindFirstFileW reports the reparse tag in dwReserved0; that tag is what
    // separates a symbolic link from a junction. A missing path gives false.
    WIN32_FIND_DATAW data{};
    const HANDLE find = ::FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    ::FindClose(find);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           data.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
}

// A FILETIME (100 ns steps since 1601) in seconds since 1970.
std::int64_t UnixSeconds(const FILETIME& time) {
    const std::uint64_t ticks =
        (std::uint64_t{time.dwHighDateTime} << 32) | std::uint64_t{time.dwLowDateTime};
    // Example: 116444736000000000 ticks is 11644473600 seconds, which gives 0 (1970). Parts of a
    // second are dropped, and times before 1970 are negative.
    return static_cast<std::int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

// Gives only Folder or Regular. The permission bits come from the read-only attribute alone: 0444
// when it is set, else 0666. A folder's size is reported as 0.
FileInfo FromAttributes(DWORD attributes, std::uint64_t size, std::uint64_t links,
                        const FILETIME& written) {
    FileInfo info;
    info.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Folder : FileKind::Regular;
    info.size = info.kind == FileKind::Regular ? size : 0;
    if (info.kind == FileKind::Folder)
        info.mode = 0777;  // the read-only attribute of a folder means nothing to its files
    else
        info.mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    info.mine = true;
    info.links = links;
    info.modified = UnixSeconds(written);
    return info;
}

int HandleInfo(HANDLE h, FileInfo& info) {
    // Pipes, consoles and character devices have no file information: they are reported as Other,
    // writable and of size 0, and count as success.
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        info = FileInfo{};
        info.kind = FileKind::Other;
        info.mode = 0666;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION data{};
    if (!::GetFileInformationByHandle(h, &data))
        return LastErrno();
    info = FromAttributes(data.dwFileAttributes,
                          (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow,
                          data.nNumberOfLinks, data.ftLastWriteTime);
    return 0;
}

// The path a handle has open, without the \\?\ prefix.
int FinalPath(HANDLE h, std::string& path) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // On success the call returns the characters written without the terminator; when the
        // buffer is short it returns the size needed with the terminator. So n below the buffer
        // size means done, and otherwise the buffer is grown and the call is made again.
        const DWORD n =
            ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            return LastErrno();
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(n + 1);
    }
    // "\\?\UNC\server\share\a" becomes "\\server\share\a", and "\\?\C:\a" becomes "C:\a".
    if (buffer.rfind(L"\\\\?\\UNC\\", 0) == 0)
        buffer = L"\\\\" + buffer.substr(8);
    else if (buffer.rfind(L"\\\\?\\", 0) == 0)
        buffer = buffer.substr(4);
    path = Narrow(buffer);
    return 0;
}

// Opens `path` for the final-path and attribute questions, following links.
HANDLE OpenForQuery(const std::wstring& path, DWORD access, bool followLinks) {
    // FILE_FLAG_BACKUP_SEMANTICS lets the call open folders too. With followLinks false,
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link itself instead of its target.
    return ::CreateFileW(
        path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

HANDLE Handle(int descriptor) {
    // A negative descriptor maps to INVALID_HANDLE_VALUE without asking the C run time, which also
    // returns INVALID_HANDLE_VALUE for a descriptor it does not know.
    return descriptor < 0 ? INVALID_HANDLE_VALUE
                          : reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
}

// Opens a file with CreateFileW and wraps the handle as a descriptor in `fd`. A folder is
// EISDIR (Windows refuses it as access denied); with `noFollow`, a symbolic link is ELOOP.
int OpenHandle(const std::string& path, DWORD access, DWORD disposition, bool noFollow, int& fd) {
    const std::wstring wide = Widen(path);
    if (path.empty())
        return ENOENT;
    // Device names are refused before CreateFileW, so the device is never opened.
    if (IsDeviceName(wide))
        return EINVAL;
    const HANDLE h = ::CreateFileW(
        wide.c_str(), access, kShareAll, nullptr, disposition,
        FILE_ATTRIBUTE_NORMAL | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // The error is saved first, because GetFileAttributesW sets the thread's last error again.
        const DWORD error = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return EISDIR;
        return ErrnoFrom(error);
    }
    if (noFollow) {
        BY_HANDLE_FILE_INFORMATION data{};
        // With FILE_FLAG_OPEN_REPARSE_POINT, a link at the path was opened itself. A reparse point
        // that is not a symbolic link stays open.
        if (::GetFileInformationByHandle(h, &data) &&
            (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsSymbolicLink(wide)) {
            ::CloseHandle(h);
            return ELOOP;
        }
    }
    const int flags = _O_BINARY | ((access & GENERIC_WRITE) != 0 ? _O_RDWR : _O_RDONLY);
    // On success the descriptor owns the handle and _close releases both. On failure the handle is
    // still ours and is closed here, and every such failure is reported as EMFILE.
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
    if (descriptor < 0) {
        ::CloseHandle(h);
        return EMFILE;
    }
    fd = descriptor;
    return 0;
}

}  // namespace

// Steps in order: empty path, device name, attributes, and an unfollowed link, none of which open
// the file. Then a handle is opened for the link count and final attributes. If that open fails,
// the attributes read earlier are used with one link, unless a followed reparse point is involved:
// then the failure means the link's target is missing.
int PathInfo(const std::string& path, bool followLinks, FileInfo& info) {
    if (path.empty())
        return ENOENT;
    const std::wstring wide = Widen(path);
    if (IsDeviceName(wide)) {
        info = FileInfo{};
        info.kind = FileKind::Other;
        info.mode = 0666;
        return 0;
    }
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
        return LastErrno();
    if (!followLinks && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        IsSymbolicLink(wide)) {
        info = FileInfo{};
        info.kind = FileKind::Link;
        info.mode = 0777;
        return 0;
    }
    const HANDLE h = OpenForQuery(wide, FILE_READ_ATTRIBUTES, followLinks);
    if (h == INVALID_HANDLE_VALUE) {
        if (followLinks && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            return LastErrno();  // a link whose target is missing
        info = FromAttributes(data.dwFileAttributes,
                              (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow, 1,
                              data.ftLastWriteTime);
        return 0;
    }
    const int error = HandleInfo(h, info);
    ::CloseHandle(h);
    return error;
}

int ReadLink(const std::string& path, std::string& target) {
    // The handle follows links, so the result is the fully resolved path of the final target (a
    // link to a link gives the last target's path), not the text stored in the link.
    const HANDLE h = OpenForQuery(Widen(path), FILE_READ_ATTRIBUTES, true);
    if (h == INVALID_HANDLE_VALUE)
        return LastErrno();
    const int error = FinalPath(h, target);
    ::CloseHandle(h);
    return error;
}

bool MayWrite(const std::string& path, const FileInfo& info) {
    // No write bit among the mode bits (the 0444 of a read-only file) answers at once; otherwise
    // the file's access rules are asked.
    if ((info.mode & 0222) == 0)
        return false;
    return WriteAllowed(path);
}

bool WriteAllowed(const std::string& path) {
    const std::wstring wide = Widen(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || IsDeviceName(wide))
        return false;
    // Opening for the access wanted asks the file's access rules; it changes nothing.
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // For a folder the question is whether files may be created in it, which needs backup
    // semantics to open the folder. For a file the question is whether its data may be written.
    const HANDLE h =
        ::CreateFileW(wide.c_str(), folder ? FILE_ADD_FILE : FILE_WRITE_DATA, kShareAll, nullptr,
                      OPEN_EXISTING, folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_SHARING_VIOLATION;  // allowed, only in use right now
    ::CloseHandle(h);
    return true;
}

int CanonicalPath(const std::string& path, std::string& canonical) {
    // Works like ReadLink: links and relative parts are resolved by opening the file, so the path
    // must exist.
    const HANDLE h = OpenForQuery(Widen(path), FILE_READ_ATTRIBUTES, true);
    if (h == INVALID_HANDLE_VALUE)
        return LastErrno();
    const int error = FinalPath(h, canonical);
    ::CloseHandle(h);
    return error;
}

std::FILE* OpenStream(const std::string& path, const char* mode) {
    // The mode is widened as well, so a text such as "rb" works with _wfopen; a failure gives a
    // null stream.
    return ::_wfopen(Widen(path).c_str(), Widen(mode).c_str());
}

int RenameOver(const std::string& from, const std::string& to) {
    // An existing target is replaced, and write-through makes the call return only after the move
    // has been written to disk. No copy is allowed, so a move to another volume fails with EXDEV.
    return ::MoveFileExW(Widen(from).c_str(), Widen(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : LastErrno();
}

int RemoveFile(const std::string& path) {
    return ::DeleteFileW(Widen(path).c_str()) ? 0 : LastErrno();
}

// Makes no system call and reports success for any folder.
int SyncFolder(const std::string& /*folder*/) {
    return 0;
}

int MakeFolder(const std::string& path) {
    return ::CreateDirectoryW(Widen(path).c_str(), nullptr) ? 0 : LastErrno();
}

int ChangeFolder(const std::string& path) {
    return ::SetCurrentDirectoryW(Widen(path).c_str()) ? 0 : LastErrno();
}

bool IsPathSeparator(char c) {
    return c == '/' || c == '\\';
}

char PathSeparator() {
    return '\\';
}

// "\a" and "\\server\share" count as absolute, and so does "C:\a"; "C:a" does not, because it is
// relative to drive C's current folder.
bool IsAbsolutePath(const std::string& path) {
    if (!path.empty() && IsPathSeparator(path.front()))
        return true;  // \\server\share, or the root of the current drive
    return path.size() >= 3 && path[1] == ':' && IsPathSeparator(path[2]);
}

std::string FolderOf(const std::string& path) {
    // Examples: "a.txt" gives "."; "C:a.txt" gives "C:."; "\a" gives "\"; "C:\a" gives "C:\";
    // "C:\a\b" gives "C:\a". Roots keep their separator so that they still name the root.
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) + "." : ".";
    if (slash == 0)
        return path.substr(0, 1);
    if (slash == 2 && path[1] == ':')
        return path.substr(0, 3);
    return path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
    // Examples: "C:\a\b.txt" gives "b.txt", "C:b.txt" gives "b.txt", and "a\" gives an empty name.
    const std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos)
        return path.substr(slash + 1);
    return path.size() >= 2 && path[1] == ':' ? path.substr(2) : path;
}

int File::OpenRead(const std::string& path) {
    // Every open closes first, so a File holds at most one descriptor, and after a failed open fd_
    // is -1.
    Close();
    return OpenHandle(path, GENERIC_READ, OPEN_EXISTING, false, fd_);
}

int File::OpenReadNoFollow(const std::string& path) {
    Close();
    return OpenHandle(path, GENERIC_READ, OPEN_EXISTING, true, fd_);
}

int File::OpenExisting(const std::string& path) {
    Close();
    // Opened for reading and writing; a symbolic link at the path is refused with ELOOP instead of
    // being followed.
    return OpenHandle(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, true, fd_);
}

int File::CreateNew(const std::string& path, std::uint32_t /*mode*/) {
    Close();
    // The mode is not used. CREATE_NEW fails with EEXIST when the name already exists, so an
    // existing file is never reused.
    return OpenHandle(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, true, fd_);
}

int File::CreateEmpty(const std::string& path) {
    Close();
    // A link at the name is replaced, never followed: it goes first.
    FileInfo info;
    if (PathInfo(path, false, info) == 0 && info.kind == FileKind::Link)
        RemoveFile(path);
    // CREATE_ALWAYS cuts an existing file to zero length, or creates it.
    return OpenHandle(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, true, fd_);
}

int File::CreateUnique(const std::string& prefix, std::string& path) {
    Close();
    // sizeof kLetters - 1 leaves out the terminator, so each of the six characters is one of 36.
    // The seed mixes the clock with the process id, so two processes that start together still get
    // different names.
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uint64_t seed =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (std::uint64_t{::GetCurrentProcessId()} << 32);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            name += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
        }
        // Only EEXIST leads to another name; any other error is returned at once. After 100 names
        // that all exist, the result is EEXIST.
        const int error = OpenHandle(name, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, true, fd_);
        if (error == 0) {
            path = std::move(name);
            return 0;
        }
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

int File::ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) const {
    return quorlan::ReadAt(fd_, offset, buffer, count, got);
}

int File::Read(void* buffer, std::size_t count, std::size_t& got) {
    got = 0;
    DWORD n = 0;
    // One call asks for at most 1<<30 bytes (1073741824). got may be less than count; end of file
    // and a closed pipe give success with got 0.
    const auto ask = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    if (!::ReadFile(Handle(fd_), buffer, ask, &n, nullptr)) {
        const DWORD error = ::GetLastError();
        return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE ? 0 : ErrnoFrom(error);
    }
    got = n;
    return 0;
}

// Each chunk names its own offset through OVERLAPPED, and the loop goes on after short writes. A
// write of 0 bytes stops the loop with EIO, so it cannot go on forever. Example: offset
// 0x100000010 gives Offset 0x10 and OffsetHigh 1.
int File::WriteAt(std::uint64_t offset, const void* data, std::size_t count) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < count) {
        OVERLAPPED at{};
        const std::uint64_t where = offset + done;
        at.Offset = static_cast<DWORD>(where);
        at.OffsetHigh = static_cast<DWORD>(where >> 32);
        DWORD n = 0;
        const auto ask = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
        if (!::WriteFile(Handle(fd_), bytes + done, ask, &n, &at))
            return LastErrno();
        if (n == 0)
            return EIO;
        done += n;
    }
    return 0;
}

int File::Write(const void* data, std::size_t count) {
    return WriteToDescriptor(fd_, data, count);
}

// Writes at the descriptor's current position and loops until every byte is written.
int WriteToDescriptor(int descriptor, const void* data, std::size_t count) {
    const auto* bytes = static_cast<const char*>(data);
    while (count > 0) {
        DWORD n = 0;
        const auto ask = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
        if (!::WriteFile(Handle(descriptor), bytes, ask, &n, nullptr))
            return LastErrno();
        if (n == 0)
            return EIO;
        bytes += n;
        count -= n;
    }
    return 0;
}

int File::Truncate(std::uint64_t length) {
    // Moves the file position to `length` and ends the file there, which also lengthens a shorter
    // file. Writes through Write then carry on from `length`.
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(length);
    const HANDLE h = Handle(fd_);
    if (!::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !::SetEndOfFile(h))
        return LastErrno();
    return 0;
}

int File::Sync() {
    return ::FlushFileBuffers(Handle(fd_)) ? 0 : LastErrno();
}

int File::Info(FileInfo& info) const {
    return DescriptorInfo(fd_, info);
}

// Makes no system call: the mode is not used and success is reported.
int File::SetMode(std::uint32_t /*mode*/) {
    return 0;
}

int File::Close() {
    // Closing twice is harmless. fd_ is reset even when _close fails, so the descriptor is never
    // closed again.
    if (fd_ < 0)
        return 0;
    const int error = ::_close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    return error;
}

// Makes one positioned read and does not loop, so callers that need `count` bytes must repeat
// until got is 0. An unknown descriptor is EBADF.
int ReadAt(int descriptor, std::uint64_t offset, void* buffer, std::size_t count,
           std::size_t& got) {
    got = 0;
    const HANDLE h = Handle(descriptor);
    if (h == INVALID_HANDLE_VALUE)
        return EBADF;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const auto ask = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    if (!::ReadFile(h, buffer, ask, &n, &at)) {
        const DWORD error = ::GetLastError();
        return error == ERROR_HANDLE_EOF ? 0 : ErrnoFrom(error);
    }
    got = n;
    return 0;
}

int DescriptorInfo(int descriptor, FileInfo& info) {
    const HANDLE h = Handle(descriptor);
    if (h == INVALID_HANDLE_VALUE)
        return EBADF;
    return HandleInfo(h, info);
}

}  // namespace quorlan
