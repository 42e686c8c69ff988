#pragma once
// Files and folders as the job checks, the dump files, the loader file and the settings file use
// them, with one side per system (posix/Files.cpp, win32/Files.cpp).
//
// Paths are UTF-8 here; the Windows side hands them to the system as UTF-16, so a folder such as
// C:\Users\Иван\Quorlan works. Every call returns 0 or an errno value on both systems (the
// Windows side maps the system's error to the nearest one), so one table of messages explains a
// failure wherever it happened.
//
// Meanings on Windows, where the POSIX words have none of their own:
//   - a symbolic link is a reparse point of the symbolic-link kind; ReadLink gives its final
//     target, so a chain resolves in one step, and a dangling link cannot be resolved at all;
//   - the permission bits are the read-only attribute: 0444 when it is set, else 0666; a file
//     always belongs to this user; MayWrite asks the file's access rules by opening for writing;
//   - FIFOs, sockets and character devices are the Windows devices (NUL, CON, COM1, ...): Other.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace quorlan {

enum class FileKind { Regular, Folder, Link, Other };

struct FileInfo {
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0;
    std::uint32_t mode = 0;     // permission bits, as POSIX has them (07777)
    bool mine = true;           // belongs to this user (the effective user id)
    std::uint64_t links = 1;    // names of the file (hard links)
    std::int64_t modified = 0;  // last written, in seconds since 1970 (UTC)
};

// What is at `path`: 0, or ENOENT (ENOTDIR where a part of the path is a file), EACCES, ...
// Without `followLinks` a symbolic link is reported as a Link.
int PathInfo(const std::string& path, bool followLinks, FileInfo& info);

// The target of the symbolic link at `path`, as the link holds it (relative to the link's
// folder, or absolute).
int ReadLink(const std::string& path, std::string& target);

// Whether this user may change the file (for a folder: make files in it), and somebody may at
// all: a file with no write permission for anyone is taken as read-only even by root, who may
// write anything, as the file choosers show it.
bool MayWrite(const std::string& path, const FileInfo& info);

// Whether the system lets this user write the file, or make files in the folder (access(2) with
// W_OK; Windows: the access rules, asked by opening for that access), with no rule of our own.
bool WriteAllowed(const std::string& path);

// The path with every link and "." or ".." resolved; fails (ENOENT) when it does not exist.
int CanonicalPath(const std::string& path, std::string& canonical);

// Moves `from` over `to`, which it replaces as one step. On Windows the move is on the disk
// when it returns (MOVEFILE_WRITE_THROUGH).
int RenameOver(const std::string& from, const std::string& to);
// Removes a file (a link itself, never what it points to). ENOENT when there is none.
int RemoveFile(const std::string& path);
// Puts the folder's entries (a rename into it) on the disk. Windows has no such call: its
// rename writes through already.
int SyncFolder(const std::string& folder);
// Makes a folder (its parent must exist); EEXIST when something has the name already.
int MakeFolder(const std::string& path);
// Makes `path` the current folder.
int ChangeFolder(const std::string& path);

// ---- Path names ----

// '/' (and on Windows '\\' as well).
bool IsPathSeparator(char c);
// The separator this system writes: '/' or '\\'.
char PathSeparator();
// An absolute path: "/..." (Windows: "C:\...", "\\server\...").
bool IsAbsolutePath(const std::string& path);
// The folder part ("." for a bare name); the file name part.
std::string FolderOf(const std::string& path);
std::string FileNameOf(const std::string& path);
// `folder` and `name` with one separator between them.
std::string JoinPath(const std::string& folder, const std::string& name);

// ---- Open files ----

// An open file, closed when it goes. It is a descriptor on both systems (on Windows the C
// run-time's, around the file's handle), so code that only reads a file someone else opened (the
// loader file) can take it as an int.
class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // For reading. Never waits for a writer of a FIFO; a terminal does not become this process's.
    int OpenRead(const std::string& path);
    // The same, but a symbolic link at the name is not followed (ELOOP).
    int OpenReadNoFollow(const std::string& path);
    // An existing file, for reading and writing; a symbolic link at the name is not followed
    // (ELOOP). Never waits on a FIFO.
    int OpenExisting(const std::string& path);
    // A new file that must not exist yet (EEXIST, also for a link at the name), for reading and
    // writing, with the permission bits `mode` less the umask (Windows: the folder's rules).
    int CreateNew(const std::string& path, std::uint32_t mode);
    // A file made empty for writing: created when missing; a link at the name is not followed.
    int CreateEmpty(const std::string& path);
    // A new file named `prefix` and six characters of its own; `path` tells the name.
    int CreateUnique(const std::string& prefix, std::string& path);

    // Up to `count` bytes at `offset`; `got` 0 at the end of the file.
    int ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) const;
    // Up to `count` bytes at the current position.
    int Read(void* buffer, std::size_t count, std::size_t& got);
    // Every byte, at `offset` / at the current position.
    int WriteAt(std::uint64_t offset, const void* data, std::size_t count);
    int Write(const void* data, std::size_t count);
    int Truncate(std::uint64_t length);
    // Puts the file's bytes on the disk (fsync, FlushFileBuffers).
    int Sync();
    int Info(FileInfo& info) const;
    // Gives the file these permission bits (Windows: nothing to do).
    int SetMode(std::uint32_t mode);
    // 0, or the error a delayed write reports at the close.
    int Close();

    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }

private:
    int fd_ = -1;
};

// A positioned read on a descriptor that someone else owns: up to `count` bytes.
int ReadAt(int descriptor, std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got);
// Every byte at the descriptor's position (someone else owns the descriptor).
int WriteToDescriptor(int descriptor, const void* data, std::size_t count);
// What the descriptor has open.
int DescriptorInfo(int descriptor, FileInfo& info);

// std::fopen with a UTF-8 name (Windows: _wfopen); nullptr and errno set when it fails.
std::FILE* OpenStream(const std::string& path, const char* mode);

// Replaces `path` with `text` through "<path>.new" and a rename, so a reader sees the old text or
// the new one, never part of one; with `sync` the bytes are on the disk before the rename. A link
// at either name is replaced, never followed. 0, or the error (the temporary file is removed).
int ReplaceWithText(const std::string& path, std::string_view text, bool sync);

// Reads a file through a window of its bytes, so that reads that walk it in small pieces (a
// block, a field) cost one system call for many of them. The descriptor stays its owner's.
class ReadWindow {
public:
    // Each refill reads `window` bytes from the offset asked for: fewer where `end` (the end of
    // the part of the file that is wanted) comes first, more for a piece larger than a window.
    explicit ReadWindow(int descriptor, std::uint64_t end = UINT64_MAX,
                        std::size_t window = 64 * 1024);
    // Points `data` at the `count` bytes at `at`, valid until the next call. EIO when the file
    // has fewer there (it changed under us), or the system's error.
    int Get(std::uint64_t at, std::size_t count, const std::uint8_t*& data);

private:
    int fd_;
    std::uint64_t end_;
    std::size_t window_;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t start_ = 0;  // the file's offset of bytes_[0]
    std::size_t have_ = 0;     // bytes of bytes_ read
};

// The whole of a file (ENOENT when there is none); one larger than `limit` bytes is EFBIG.
int ReadWholeFile(const std::string& path, std::string& content,
                  std::size_t limit = static_cast<std::size_t>(-1));

}  // namespace quorlan
