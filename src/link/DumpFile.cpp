#include "DumpFile.h"

#include "ChecksumFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

namespace quorlan {
namespace {

// More links than this in a row is a loop (the kernel's own limit).
constexpr int kMaxLinks = 40;
// A record is a few short lines; anything longer is not one of ours.
constexpr std::size_t kMaxRecordBytes = 1024;
constexpr std::string_view kRecordHeader = "quorlan-part 1";

DumpStatus Fail(DumpFault fault, int error, const std::string& path) {
    return DumpStatus{fault, error, path};
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writable for this user, and by someone at all: root may write a file with no write
// permission, but such a file is read-only to anyone who looks at it (as the file choosers do).
bool Writable(const std::string& path, const struct stat& st, int how) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
           ::faccessat(AT_FDCWD, path.c_str(), how, AT_EACCESS) == 0;
}

DumpFault PartRule(const struct stat& st) {
    if (S_ISLNK(st.st_mode))
        return DumpFault::PartIsLink;
    if (!S_ISREG(st.st_mode))
        return DumpFault::PartNotRegular;
    if (st.st_uid != ::geteuid())
        return DumpFault::PartNotOwned;
    if (st.st_nlink != 1)
        return DumpFault::PartHasLinks;
    return DumpFault::None;
}

// The .part as it is now, by its name: absent (ENOENT in `error`), or checked against the rules.
DumpStatus CheckPartByName(const std::string& part, struct stat& st, bool& exists) {
    exists = false;
    if (::lstat(part.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return {};
        return Fail(DumpFault::PartOpen, errno, part);
    }
    exists = true;
    if (const DumpFault f = PartRule(st); f != DumpFault::None)
        return Fail(f, 0, part);
    return {};
}

// Opens an existing .part for reading and writing without following a link and without
// blocking on a FIFO, then checks what was opened (not what the name showed a moment before).
DumpStatus OpenPart(const std::string& part, int& fd, struct stat& st) {
    fd = ::open(part.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == ELOOP)
            return Fail(DumpFault::PartIsLink, 0, part);
        // A folder cannot be opened for writing; name it by its kind, not by the errno.
        struct stat named {};
        if (e == EISDIR || (::lstat(part.c_str(), &named) == 0 && !S_ISREG(named.st_mode)))
            return Fail(DumpFault::PartNotRegular, 0, part);
        return Fail(DumpFault::PartOpen, e, part);
    }
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        fd = -1;
        return Fail(DumpFault::PartOpen, e, part);
    }
    if (const DumpFault f = PartRule(st); f != DumpFault::None) {
        ::close(fd);
        fd = -1;
        return Fail(f, 0, part);
    }
    // Regular files never block; the flag only guarded the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return {};
}

bool WriteAll(int fd, const char* data, std::size_t count) {
    while (count > 0) {
        const ssize_t r = ::write(fd, data, count);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            if (r == 0)
                errno = EIO;
            return false;
        }
        data += r;
        count -= static_cast<std::size_t>(r);
    }
    return true;
}

// Writes `text` to `path` through "<path>.new" and a rename, so a reader sees the old text or
// the new one, never half of one. A link at either name is replaced, never followed.
int ReplaceSmallFile(const std::string& path, const std::string& text) {
    const std::string temp = path + ".new";
    const int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    int error = 0;
    if (!WriteAll(fd, text.data(), text.size()))
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temp.c_str());
    return error;
}

bool ParseNumber(std::string_view text, std::uint64_t& value) {
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

std::string RecordText(const PartRegion& region, std::uint64_t stored) {
    char text[256];
    const int n = std::snprintf(text, sizeof text,
                                "%s\nregion=%d\naddress=%u\nsize=%u\nblock=%u\nstored=%llu\n"
                                "time=%lld\n",
                                kRecordHeader.data(), region.region, region.address, region.size,
                                region.blockSize, static_cast<unsigned long long>(stored),
                                static_cast<long long>(std::time(nullptr)));
    return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Every key once, every value a decimal number in range, nothing else.
bool ParseRecord(std::string_view text, PartRecord& record) {
    const std::size_t firstEnd = text.find('\n');
    if (firstEnd == std::string_view::npos || text.substr(0, firstEnd) != kRecordHeader)
        return false;
    text.remove_prefix(firstEnd + 1);
    static constexpr std::string_view kKeys[] = {"region", "address", "size",
                                                 "block",  "stored",  "time"};
    std::uint64_t values[6] = {};
    bool seen[6] = {};
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return false;  // cut off inside a line
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return false;
        bool known = false;
        for (int i = 0; i < 6; ++i) {
            if (line.substr(0, eq) == kKeys[i]) {
                if (seen[i] || !ParseNumber(line.substr(eq + 1), values[i]))
                    return false;
                seen[i] = known = true;
            }
        }
        if (!known)
            return false;
    }
    for (bool s : seen) {
        if (!s)
            return false;
    }
    if (values[0] > 2 || values[1] > 0xFFFFFFFFu || values[2] > 0xFFFFFFFFu ||
        values[3] > 0xFFFFFFFFu || values[4] > values[2] || values[5] > 0x7FFFFFFFFFFFFFFFull) {
        return false;
    }
    record.region.region = static_cast<int>(values[0]);
    record.region.address = static_cast<std::uint32_t>(values[1]);
    record.region.size = static_cast<std::uint32_t>(values[2]);
    record.region.blockSize = static_cast<std::uint32_t>(values[3]);
    record.stored = values[4];
    record.time = static_cast<std::int64_t>(values[5]);
    return true;
}

ResumeRefusal ReadRecord(const std::string& path, PartRecord& record) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ResumeRefusal::NoRecord : ResumeRefusal::RecordDamaged;
    struct stat st {};
    std::string text;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<std::uint64_t>(st.st_size) <= kMaxRecordBytes;
    if (ok) {
        text.resize(kMaxRecordBytes + 1);
        const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
        ok = n >= 0 && static_cast<std::size_t>(n) <= kMaxRecordBytes;
        text.resize(ok ? static_cast<std::size_t>(n) : 0);
    }
    ::close(fd);
    return ok && ParseRecord(text, record) ? ResumeRefusal::None : ResumeRefusal::RecordDamaged;
}

// The record against the region asked for and the .part's real length.
ResumeRefusal MatchRecord(const std::string& recordPath, const PartRegion& region,
                          std::uint64_t partLength, PartRecord& record) {
    if (const ResumeRefusal r = ReadRecord(recordPath, record); r != ResumeRefusal::None)
        return r;
    if (record.region.region != region.region || record.region.address != region.address ||
        record.region.size != region.size) {
        return ResumeRefusal::OtherRegion;
    }
    if (partLength < record.stored)
        return ResumeRefusal::PartShorter;
    return ResumeRefusal::None;
}

}  // namespace

DumpStatus ResolveDumpTarget(const std::string& target, DumpTarget& resolved) {
    resolved = DumpTarget{};
    resolved.given = target;
    if (target.empty())
        return Fail(DumpFault::TargetUnchecked, ENOENT, target);
    std::string path = target;
    struct stat st {};
    bool exists = false;
    for (int hops = 0;; ++hops) {
        if (hops > kMaxLinks)
            return Fail(DumpFault::TargetUnchecked, ELOOP, target);
        if (::lstat(path.c_str(), &st) != 0) {
            const int e = errno;
            if (e == ENOTDIR)  // a part of the path is a file, not a folder
                return Fail(DumpFault::FolderMissing, 0, FolderOf(path));
            if (e != ENOENT)
                return Fail(DumpFault::TargetUnchecked, e, path);
            // A name that ends in a slash can only be a folder, and there is none.
            if (path.back() == '/')
                return Fail(DumpFault::FolderMissing, 0, path);
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            break;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size())
            return Fail(DumpFault::TargetUnchecked, n < 0 ? errno : ENAMETOOLONG, path);
        link.resize(static_cast<std::size_t>(n));
        path = !link.empty() && link.front() == '/' ? link : FolderOf(path) + "/" + link;
    }
    resolved.file = path;
    resolved.folder = FolderOf(path);
    resolved.exists = exists;
    if (exists) {
        if (S_ISDIR(st.st_mode))
            return Fail(DumpFault::TargetIsFolder, 0, target);
        if (!S_ISREG(st.st_mode))
            return Fail(DumpFault::TargetNotRegular, 0, path);
        if (!Writable(path, st, W_OK))
            return Fail(DumpFault::TargetReadOnly, 0, path);
        resolved.mode = st.st_mode & 07777;
    }
    struct stat folder {};
    if (::stat(resolved.folder.c_str(), &folder) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Fail(DumpFault::FolderMissing, 0, resolved.folder);
        return Fail(DumpFault::TargetUnchecked, errno, resolved.folder);
    }
    if (!S_ISDIR(folder.st_mode))
        return Fail(DumpFault::FolderMissing, 0, resolved.folder);
    if (!Writable(resolved.folder, folder, W_OK | X_OK))
        return Fail(DumpFault::FolderNotWritable, 0, resolved.folder);
    return {};
}

DumpStatus CheckDumpTarget(const std::string& target) {
    DumpTarget resolved;
    if (DumpStatus s = ResolveDumpTarget(target, resolved); !s.Ok())
        return s;
    struct stat st {};
    bool exists = false;
    return CheckPartByName(resolved.Part(), st, exists);
}

ResumeProbe ProbeResume(const std::string& target, const PartRegion& region) {
    ResumeProbe probe;
    DumpTarget resolved;
    probe.status = ResolveDumpTarget(target, resolved);
    if (!probe.status.Ok())
        return probe;
    probe.part = resolved.Part();
    struct stat st {};
    bool exists = false;
    probe.status = CheckPartByName(resolved.Part(), st, exists);
    if (!probe.status.Ok())
        return probe;
    if (!exists) {
        probe.refusal = ResumeRefusal::NoPart;
        return probe;
    }
    probe.partLength = static_cast<std::uint64_t>(st.st_size);
    probe.refusal = MatchRecord(resolved.Record(), region, probe.partLength, probe.record);
    return probe;
}

DumpFile::~DumpFile() {
    Abandon();
}

void DumpFile::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    startSettled_ = false;
}

DumpStatus DumpFile::Start(const std::string& target, const PartRegion& region) {
    Abandon();
    checksum_.clear();
    if (DumpStatus s = ResolveDumpTarget(target, target_); !s.Ok())
        return s;
    region_ = region;
    const std::string part = target_.Part();
    struct stat st {};
    bool exists = false;
    if (DumpStatus s = CheckPartByName(part, st, exists); !s.Ok())
        return s;
    if (exists && ::unlink(part.c_str()) != 0 && errno != ENOENT)
        return Fail(DumpFault::PartOpen, errno, part);
    // O_EXCL: a link or file planted since the check makes this fail instead of being used. The
    // bytes of a file the user keeps private are private while they arrive, too.
    const mode_t mode = target_.exists ? (target_.mode & 0777) : 0666;
    fd_ = ::open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ < 0)
        return Fail(DumpFault::PartOpen, errno, part);
    hash_.Reset();
    stored_ = 0;
    startSettled_ = true;
    if (DumpStatus s = WriteRecord(); !s.Ok()) {
        Close();
        ::unlink(part.c_str());
        return s;
    }
    return {};
}

ResumeProbe DumpFile::Resume(const std::string& target, const PartRegion& region) {
    Abandon();
    checksum_.clear();
    ResumeProbe probe;
    probe.status = ResolveDumpTarget(target, target_);
    if (!probe.status.Ok())
        return probe;
    region_ = region;
    const std::string part = target_.Part();
    probe.part = part;
    struct stat st {};
    bool exists = false;
    // By name first, so an absent .part is "nothing to resume", not a failed open.
    probe.status = CheckPartByName(part, st, exists);
    if (!probe.status.Ok())
        return probe;
    if (!exists) {
        probe.refusal = ResumeRefusal::NoPart;
        return probe;
    }
    int fd = -1;
    probe.status = OpenPart(part, fd, st);
    if (!probe.status.Ok())
        return probe;
    probe.partLength = static_cast<std::uint64_t>(st.st_size);
    probe.refusal = MatchRecord(target_.Record(), region, probe.partLength, probe.record);
    if (probe.refusal != ResumeRefusal::None) {
        ::close(fd);
        return probe;
    }
    fd_ = fd;
    startSettled_ = false;
    stored_ = probe.record.stored;
    recorded_ = probe.record.stored;
    return probe;
}

DumpStatus DumpFile::KeepFirst(std::uint64_t offset) {
    if (fd_ < 0 || startSettled_)
        return Fail(DumpFault::NotOpen, 0, target_.Part());
    if (offset > recorded_)
        return Fail(DumpFault::Write, EINVAL, target_.Part());
    if (::ftruncate(fd_, static_cast<off_t>(offset)) != 0)
        return Fail(DumpFault::Write, errno, target_.Part());
    hash_.Reset();
    std::vector<std::uint8_t> buffer(1 << 16);
    for (std::uint64_t at = 0; at < offset;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), offset - at));
        const ssize_t n = ::pread(fd_, buffer.data(), want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(DumpFault::Write, n < 0 ? errno : EIO, target_.Part());
        hash_.Update(buffer.data(), static_cast<std::size_t>(n));
        at += static_cast<std::uint64_t>(n);
    }
    stored_ = offset;
    startSettled_ = true;
    return WriteRecord();
}

DumpStatus DumpFile::ReadStored(std::uint64_t offset, std::uint8_t* bytes, std::size_t count) {
    if (fd_ < 0)
        return Fail(DumpFault::NotOpen, 0, target_.Part());
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::pread(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(DumpFault::Write, n < 0 ? errno : EIO, target_.Part());
        done += static_cast<std::size_t>(n);
    }
    return {};
}

DumpStatus DumpFile::Append(const std::uint8_t* bytes, std::size_t count) {
    if (fd_ < 0 || !startSettled_)
        return Fail(DumpFault::NotOpen, 0, target_.Part());
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::pwrite(fd_, bytes + done, count - done, static_cast<off_t>(stored_ + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(DumpFault::Write, n < 0 ? errno : EIO, target_.Part());
        done += static_cast<std::size_t>(n);
    }
    hash_.Update(bytes, count);
    stored_ += count;
    if (std::chrono::steady_clock::now() - recordedAt_ < recordEvery_)
        return {};
    return WriteRecord();
}

DumpStatus DumpFile::WriteRecord() {
    if (const int e = ReplaceSmallFile(target_.Record(), RecordText(region_, stored_)); e != 0)
        return Fail(DumpFault::Record, e, target_.Record());
    recorded_ = stored_;
    recordedAt_ = std::chrono::steady_clock::now();
    return {};
}

DumpStatus DumpFile::Commit() {
    if (fd_ < 0 || !startSettled_)
        return Fail(DumpFault::NotOpen, 0, target_.Part());
    if (::fsync(fd_) != 0)
        return Fail(DumpFault::Sync, errno, target_.Part());
    // The file as it is now: it may have changed during the dump, and its mode is the one kept.
    struct stat st {};
    if (::lstat(target_.file.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return Fail(DumpFault::TargetIsFolder, 0, target_.file);
        if (!S_ISREG(st.st_mode))
            return Fail(DumpFault::TargetNotRegular, 0, target_.file);
        if (!Writable(target_.file, st, W_OK))
            return Fail(DumpFault::TargetReadOnly, 0, target_.file);
        if (::fchmod(fd_, st.st_mode & 07777) != 0)
            return Fail(DumpFault::Rename, errno, target_.file);
    }
    Sha256 hash = hash_;  // a failed commit may be tried again
    const std::string hex = Sha256::Hex(hash.Finish());
    const std::string sum = target_.Sum();
    const std::string sumTemp = sum + ".new";
    int sumError = 0;
    {
        const int fd =
            ::open(sumTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            sumError = errno;
        } else {
            const std::string line = Sha256SumLine(hex, BaseName(target_.file));
            if (!WriteAll(fd, line.data(), line.size()))
                sumError = errno;
            if (::close(fd) != 0 && sumError == 0)
                sumError = errno;
        }
    }
    if (::rename(target_.Part().c_str(), target_.file.c_str()) != 0) {
        const int e = errno;
        ::unlink(sumTemp.c_str());
        return Fail(DumpFault::Rename, e, target_.file);
    }
    Close();
    checksum_ = hex;
    DumpStatus result;
    if (sumError == 0 && ::rename(sumTemp.c_str(), sum.c_str()) != 0)
        sumError = errno;
    if (sumError != 0) {
        // An older checksum beside the new file would be wrong: none is better.
        ::unlink(sumTemp.c_str());
        ::unlink(sum.c_str());
        result = Fail(DumpFault::Checksum, sumError, sum);
    }
    ::unlink(target_.Record().c_str());
    const int dir = ::open(target_.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0)
        result = Fail(DumpFault::FolderSync, errno, target_.folder);
    if (dir >= 0)
        ::close(dir);
    return result;
}

DumpStatus DumpFile::Abandon() {
    // Kept for a later resume (a stop, a failed transfer, a program that is ending): the bytes
    // reach the disk before the record that counts every block stored since it was last written.
    DumpStatus result;
    if (fd_ >= 0 && startSettled_ && ::fsync(fd_) != 0)
        result = Fail(DumpFault::Sync, errno, target_.Part());
    if (fd_ >= 0 && startSettled_ && recorded_ != stored_) {
        if (const DumpStatus recorded = WriteRecord(); result.Ok())
            result = recorded;
    }
    Close();
    return result;
}

}  // namespace quorlan
