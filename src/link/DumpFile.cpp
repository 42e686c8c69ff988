/*
 * Resolves a dump's target and checks the target and .part rules, writes and parses the resume
 * record, and runs the DumpFile lifecycle. ResolveDumpTarget follows links to the real file and
 * checks it and its folder. Start then creates an empty .part, or Resume opens an earlier one and
 * KeepFirst settles how much of it is kept; startSettled_ gates Append and Commit until one of
 * these has run. Append hashes each block and gathers it in pending_, and Flush writes pending_ to
 * the .part. WriteRecord flushes before it records, so recorded_ never counts a byte the .part
 * lacks. Commit renames the .part over the file and writes the .sha256, while Abandon flushes and
 * records the last count.
 */
#include "DumpFile.h"

#include "ChecksumFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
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
// The first line of every record. ParseRecord refuses any text whose first line differs.
// RecordText passes data() to %s, which works because a view of a string literal ends in a NUL.
constexpr std::string_view kRecordHeader = "quorlan-part 1";

// Bundles the fault, the errno (0 when a rule was broken) and the path the fault is about.
DumpStatus Fail(DumpFault fault, int error, const std::string& path) {
    return DumpStatus{fault, error, path};
}

// The first rule broken wins. For example, a link that belongs to another user is reported as
// PartIsLink, and a regular file with two names as PartHasLinks.
DumpFault PartRule(const FileInfo& st) {
    if (st.kind == FileKind::Link)
        return DumpFault::PartIsLink;
    if (st.kind != FileKind::Regular)
        return DumpFault::PartNotRegular;
    if (!st.mine)
        return DumpFault::PartNotOwned;
    if (st.links != 1)
        return DumpFault::PartHasLinks;
    return DumpFault::None;
}

// The .part as it is now, by its name: absent (ENOENT in `error`), or checked against the rules.
DumpStatus CheckPartByName(const std::string& part, FileInfo& st, bool& exists) {
    // Reset first, so `exists` stays false on every path that fails before the name is found.
    exists = false;
    // An absent .part is not a fault: the status is Ok and `exists` is false. Any other errno
    // becomes PartOpen.
    if (const int e = PathInfo(part, false, st); e != 0) {
        if (e == ENOENT)
            return {};
        return Fail(DumpFault::PartOpen, e, part);
    }
    exists = true;
    if (const DumpFault f = PartRule(st); f != DumpFault::None)
        return Fail(f, 0, part);
    return {};
}

// Opens an existing .part for reading and writing without following a link and without
// blocking on a FIFO, then checks what was opened (not what the name showed a moment before).
DumpStatus OpenPart(const std::string& part, File& file, FileInfo& st) {
    // ELOOP and non-regular kinds are mapped to the same faults that PartRule gives, so a .part
    // that changed kind after the check by name is reported by that kind and not by an errno.
    if (const int e = file.OpenExisting(part); e != 0) {
        if (e == ELOOP)
            return Fail(DumpFault::PartIsLink, 0, part);
        // A folder cannot be opened for writing; name it by its kind, not by the errno.
        FileInfo named;
        if (e == EISDIR || (PathInfo(part, false, named) == 0 && named.kind != FileKind::Regular))
            return Fail(DumpFault::PartNotRegular, 0, part);
        return Fail(DumpFault::PartOpen, e, part);
    }
    // Info on the open handle checks what was actually opened, so a name swapped after
    // CheckPartByName is still caught. The file is closed on every failure, so nothing stays open.
    if (const int e = file.Info(st); e != 0) {
        file.Close();
        return Fail(DumpFault::PartOpen, e, part);
    }
    if (const DumpFault f = PartRule(st); f != DumpFault::None) {
        file.Close();
        return Fail(f, 0, part);
    }
    return {};
}

// Accepts only unsigned decimal digits that fill the whole text. A sign, a space or a trailing "x"
// makes it fail, and so does a value above 2^64−1, which gives result_out_of_range. Leading zeros
// are accepted, so "007" gives 7.
bool ParseNumber(std::string_view text, std::uint64_t& value) {
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Seven lines, each ending in '\n', which ParseRecord requires. For example, region 1, address 0,
// size 4096, block 512 and stored 1024 give
// "region=1\naddress=0\nsize=4096\nblock=512\nstored=1024\ntime=…". The time comes from the wall
// clock. A negative snprintf result gives an empty text.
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
    // The header must be the whole first line; a header followed by spaces fails.
    const std::size_t firstEnd = text.find('\n');
    if (firstEnd == std::string_view::npos || text.substr(0, firstEnd) != kRecordHeader)
        return false;
    text.remove_prefix(firstEnd + 1);
    // The index of each key is also its slot in values[] and in `seen`, and the assignments below
    // rely on that order.
    static constexpr std::string_view kKeys[] = {"region", "address", "size",
                                                 "block",  "stored",  "time"};
    std::uint64_t values[6] = {};
    bool seen[6] = {};
    // Lines may come in any order. A line without '=' or with an unknown key fails the whole
    // record.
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
                // A second line with the same key fails, so a record cannot carry two different
                // counts.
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
    // Region is at most 2, the 32-bit fields must fit, and time must fit in int64_t. Stored may
    // not exceed size: stored=5000 with size=4096 is refused.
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

// Only a missing record is NoRecord. Any other failure to open, including ELOOP from a link,
// counts as RecordDamaged.
ResumeRefusal ReadRecord(const std::string& path, PartRecord& record) {
    File file;
    if (const int e = file.OpenReadNoFollow(path); e != 0)
        return e == ENOENT ? ResumeRefusal::NoRecord : ResumeRefusal::RecordDamaged;
    FileInfo st;
    std::string text;
    bool ok = file.Info(st) == 0 && st.kind == FileKind::Regular && st.size <= kMaxRecordBytes;
    if (ok) {
        // The buffer is one byte larger than the limit, so a file that grew after Info shows up as
        // n > kMaxRecordBytes and is refused.
        text.resize(kMaxRecordBytes + 1);
        std::size_t n = 0;
        ok = file.ReadAt(0, text.data(), text.size(), n) == 0 && n <= kMaxRecordBytes;
        // On a failed read the text is emptied, so ParseRecord fails and the record counts as
        // damaged.
        text.resize(ok ? n : 0);
    }
    file.Close();
    return ok && ParseRecord(text, record) ? ResumeRefusal::None : ResumeRefusal::RecordDamaged;
}

// The record against the region asked for and the .part's real length.
ResumeRefusal MatchRecord(const std::string& recordPath, const PartRegion& region,
                          std::uint64_t partLength, PartRecord& record) {
    // Compares the region index, address and size, but not blockSize.
    if (const ResumeRefusal r = ReadRecord(recordPath, record); r != ResumeRefusal::None)
        return r;
    if (record.region.region != region.region || record.region.address != region.address ||
        record.region.size != region.size) {
        return ResumeRefusal::OtherRegion;
    }
    // A .part longer than the record is accepted, because KeepFirst truncates it. A shorter one
    // cannot hold the bytes the record counts.
    if (partLength < record.stored)
        return ResumeRefusal::PartShorter;
    return ResumeRefusal::None;
}

}  // namespace

DumpStatus ResolveDumpTarget(const std::string& target, DumpTarget& resolved) {
    // Reset first, so a failure leaves no fields from an earlier target.
    resolved = DumpTarget{};
    resolved.given = target;
    // An empty name is refused as if it did not exist. This also keeps path.back() below from
    // being called on an empty string.
    if (target.empty())
        return Fail(DumpFault::TargetUnchecked, ENOENT, target);
    std::string path = target;
    FileInfo st;
    bool exists = false;
    // Follows the links one hop at a time, so that a dangling link still yields the path where the
    // file will be created. A hops count of 0 checks the name itself, so up to kMaxLinks links are
    // followed and the next one fails with ELOOP.
    for (int hops = 0;; ++hops) {
        if (hops > kMaxLinks)
            return Fail(DumpFault::TargetUnchecked, ELOOP, target);
        if (const int e = PathInfo(path, false, st); e != 0) {
            if (e == ENOTDIR)  // a part of the path is a file, not a folder
                return Fail(DumpFault::FolderMissing, 0, FolderOf(path));
            if (e != ENOENT)
                return Fail(DumpFault::TargetUnchecked, e, path);
            // A name that ends in a separator can only be a folder, and there is none.
            if (IsPathSeparator(path.back()))
                return Fail(DumpFault::FolderMissing, 0, path);
            break;
        }
        if (st.kind != FileKind::Link) {
            exists = true;
            break;
        }
        std::string link;
        if (const int e = ReadLink(path, link); e != 0)
            return Fail(DumpFault::TargetUnchecked, e, path);
        // A relative link is taken from the link's own folder, not from the working folder.
        path = IsAbsolutePath(link) ? link : JoinPath(FolderOf(path), link);
    }
    resolved.file = path;
    resolved.folder = FolderOf(path);
    resolved.exists = exists;
    if (exists) {
        // A folder is reported under the name the user gave, while other faults name the real
        // file.
        if (st.kind == FileKind::Folder)
            return Fail(DumpFault::TargetIsFolder, 0, target);
        if (st.kind != FileKind::Regular)
            return Fail(DumpFault::TargetNotRegular, 0, path);
        if (!MayWrite(path, st))
            return Fail(DumpFault::TargetReadOnly, 0, path);
        resolved.mode = st.mode;
    }
    FileInfo folder;
    // The folder is checked even for a new file, because the .part, the record and the .sha256 are
    // all created in it.
    if (const int e = PathInfo(resolved.folder, true, folder); e != 0) {
        if (e == ENOENT || e == ENOTDIR)
            return Fail(DumpFault::FolderMissing, 0, resolved.folder);
        return Fail(DumpFault::TargetUnchecked, e, resolved.folder);
    }
    if (folder.kind != FileKind::Folder)
        return Fail(DumpFault::FolderMissing, 0, resolved.folder);
    if (!MayWrite(resolved.folder, folder))
        return Fail(DumpFault::FolderNotWritable, 0, resolved.folder);
    return {};
}

// Also checks the .part by name; an absent .part passes.
DumpStatus CheckDumpTarget(const std::string& target) {
    DumpTarget resolved;
    if (DumpStatus s = ResolveDumpTarget(target, resolved); !s.Ok())
        return s;
    FileInfo st;
    bool exists = false;
    return CheckPartByName(resolved.Part(), st, exists);
}

// Reads only. The length comes from the .part's name, without opening it, and the record is
// matched against that length.
ResumeProbe ProbeResume(const std::string& target, const PartRegion& region) {
    ResumeProbe probe;
    DumpTarget resolved;
    probe.status = ResolveDumpTarget(target, resolved);
    if (!probe.status.Ok())
        return probe;
    probe.part = resolved.Part();
    FileInfo st;
    bool exists = false;
    probe.status = CheckPartByName(resolved.Part(), st, exists);
    if (!probe.status.Ok())
        return probe;
    if (!exists) {
        probe.refusal = ResumeRefusal::NoPart;
        return probe;
    }
    probe.partLength = st.size;
    probe.refusal = MatchRecord(resolved.Record(), region, probe.partLength, probe.record);
    return probe;
}

// The status from Abandon is dropped here; call Abandon directly to see it.
DumpFile::~DumpFile() {
    Abandon();
}

// Drops pending_ unwritten. Commit and Abandon flush before they call it. Clearing startSettled_
// makes Append and Commit refuse until the next Start or KeepFirst.
void DumpFile::Close() {
    part_.Close();
    pending_.clear();
    startSettled_ = false;
}

// pending_ holds the last bytes counted in stored_, so they belong at stored_ − pending_.size().
// For example, stored_ 300000 with 43856 bytes pending writes them at offset 256144. On failure
// the bytes stay in pending_ for a later try.
DumpStatus DumpFile::Flush() {
    if (pending_.empty())
        return {};
    if (const int e = part_.WriteAt(stored_ - pending_.size(), pending_.data(), pending_.size());
        e != 0)
        return Fail(DumpFault::Write, e, target_.Part());  // kept: a later flush tries again
    pending_.clear();
    return {};
}

DumpStatus DumpFile::Start(const std::string& target, const PartRegion& region) {
    // Abandon first, so a dump still open keeps its .part and record instead of losing them.
    Abandon();
    checksum_.clear();
    if (DumpStatus s = ResolveDumpTarget(target, target_); !s.Ok())
        return s;
    region_ = region;
    const std::string part = target_.Part();
    FileInfo st;
    bool exists = false;
    if (DumpStatus s = CheckPartByName(part, st, exists); !s.Ok())
        return s;
    if (exists) {
        // Only a .part that passed the rules is removed; one that broke them was refused above.
        if (const int e = RemoveFile(part); e != 0 && e != ENOENT)
            return Fail(DumpFault::PartOpen, e, part);
    }
    // A new file only: a link or file planted since the check makes this fail instead of being
    // used. The bytes of a file the user keeps private are private while they arrive, too.
    const std::uint32_t mode = target_.exists ? (target_.mode & 0777) : 0666;
    // The mode takes the existing file's permission bits, or 0666 for a new file.
    if (const int e = part_.CreateNew(part, mode); e != 0)
        return Fail(DumpFault::PartOpen, e, part);
    hash_.Reset();
    stored_ = 0;
    // A fresh .part is settled at once, with count 0 and an empty hash, so Append may follow
    // without KeepFirst.
    startSettled_ = true;
    // The record is written with stored 0 right away, so the new .part always has a record. If
    // that fails, the new .part is removed again.
    if (DumpStatus s = WriteRecord(); !s.Ok()) {
        Close();
        RemoveFile(part);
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
    FileInfo st;
    bool exists = false;
    // By name first, so an absent .part is "nothing to resume", not a failed open.
    probe.status = CheckPartByName(part, st, exists);
    if (!probe.status.Ok())
        return probe;
    if (!exists) {
        probe.refusal = ResumeRefusal::NoPart;
        return probe;
    }
    // Opened into a local File, so part_ stays closed when the record is refused.
    File file;
    probe.status = OpenPart(part, file, st);
    if (!probe.status.Ok())
        return probe;
    probe.partLength = st.size;
    probe.refusal = MatchRecord(target_.Record(), region, probe.partLength, probe.record);
    if (probe.refusal != ResumeRefusal::None)
        return probe;
    part_ = std::move(file);
    // The start is left unsettled: Append and Commit refuse until KeepFirst has hashed the kept
    // bytes.
    startSettled_ = false;
    stored_ = probe.record.stored;
    recorded_ = probe.record.stored;
    return probe;
}

DumpStatus DumpFile::KeepFirst(std::uint64_t offset) {
    if (!part_.IsOpen() || startSettled_)
        return Fail(DumpFault::NotOpen, 0, target_.Part());
    // The offset cannot exceed recorded_, since only counted bytes are known to be in the .part.
    if (offset > recorded_)
        return Fail(DumpFault::Write, EINVAL, target_.Part());
    if (const int e = part_.Truncate(offset); e != 0)
        return Fail(DumpFault::Write, e, target_.Part());
    hash_.Reset();
    // Rehashes the kept bytes from the start in 64 KiB reads. For example, offset 524288 takes 8
    // reads of 65536 bytes. A read of 0 bytes before the offset is reached gives EIO.
    std::vector<std::uint8_t> buffer(1 << 16);
    for (std::uint64_t at = 0; at < offset;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), offset - at));
        std::size_t n = 0;
        const int e = part_.ReadAt(at, buffer.data(), want, n);
        if (e != 0 || n == 0)
            return Fail(DumpFault::Write, e != 0 ? e : EIO, target_.Part());
        hash_.Update(buffer.data(), n);
        at += n;
    }
    stored_ = offset;
    startSettled_ = true;
    // The record takes the new count at once, so a later resume does not count the truncated
    // bytes.
    return WriteRecord();
}

DumpStatus DumpFile::ReadStored(std::uint64_t offset, std::uint8_t* bytes, std::size_t count) {
    if (!part_.IsOpen())
        return Fail(DumpFault::NotOpen, 0, target_.Part());
    // The requested bytes may still be in pending_, so they are flushed before the .part is read.
    if (DumpStatus s = Flush(); !s.Ok())
        return s;
    std::size_t done = 0;
    while (done < count) {
        std::size_t n = 0;
        const int e = part_.ReadAt(offset + done, bytes + done, count - done, n);
        if (e != 0 || n == 0)
            return Fail(DumpFault::Write, e != 0 ? e : EIO, target_.Part());
        done += n;
    }
    return {};
}

DumpStatus DumpFile::Append(const std::uint8_t* bytes, std::size_t count) {
    if (!part_.IsOpen() || !startSettled_)
        return Fail(DumpFault::NotOpen, 0, target_.Part());
    // Flushes when the new bytes would take pending_ past kWriteBehind. As a result, pending_ is
    // always empty when a block is written directly below, so stored_ is the right offset for it.
    if (pending_.size() + count > kWriteBehind) {
        if (DumpStatus s = Flush(); !s.Ok())
            return s;
    }
    if (count >= kWriteBehind) {
        if (const int e = part_.WriteAt(stored_, bytes, count); e != 0)
            return Fail(DumpFault::Write, e, target_.Part());
    } else {
        pending_.insert(pending_.end(), bytes, bytes + count);
    }
    // Hashed and counted only after the bytes are written or buffered; a failed write leaves
    // stored_ and the hash as they were.
    hash_.Update(bytes, count);
    stored_ += count;
    // Rewrites the record at most once per recordEvery_, measured from the last successful
    // WriteRecord.
    if (std::chrono::steady_clock::now() - recordedAt_ < recordEvery_)
        return {};
    return WriteRecord();
}

DumpStatus DumpFile::WriteRecord() {
    // The record never counts a byte the .part does not hold yet.
    if (DumpStatus s = Flush(); !s.Ok())
        return s;
    // ReplaceWithText replaces the record as a whole.
    if (const int e = ReplaceWithText(target_.Record(), RecordText(region_, stored_), false);
        e != 0)
        return Fail(DumpFault::Record, e, target_.Record());
    // recorded_ and the time move only on success, so a failed write is retried on the next
    // Append.
    recorded_ = stored_;
    recordedAt_ = std::chrono::steady_clock::now();
    return {};
}

DumpStatus DumpFile::Commit() {
    if (!part_.IsOpen() || !startSettled_)
        return Fail(DumpFault::NotOpen, 0, target_.Part());
    // Flush and Sync both happen before anything is replaced. A failure leaves the dump open and
    // the file untouched.
    if (DumpStatus s = Flush(); !s.Ok())
        return s;
    if (const int e = part_.Sync(); e != 0)
        return Fail(DumpFault::Sync, e, target_.Part());
    // The file as it is now: it may have changed during the dump, and its mode is the one kept.
    FileInfo st;
    // When the target is absent (a new file), the .part keeps its creation mode.
    if (PathInfo(target_.file, false, st) == 0) {
        if (st.kind == FileKind::Folder)
            return Fail(DumpFault::TargetIsFolder, 0, target_.file);
        if (st.kind != FileKind::Regular)
            return Fail(DumpFault::TargetNotRegular, 0, target_.file);
        if (!MayWrite(target_.file, st))
            return Fail(DumpFault::TargetReadOnly, 0, target_.file);
        if (const int e = part_.SetMode(st.mode); e != 0)
            return Fail(DumpFault::Rename, e, target_.file);
    }
    Sha256 hash = hash_;  // a failed commit may be tried again
    const std::string hex = Sha256::Hex(hash.Finish());
    const std::string sum = target_.Sum();
    const std::string sumTemp = sum + ".new";
    int sumError = 0;
    {
        // The checksum goes to a ".new" file first. Its failure is only noted here, so that the
        // dump itself is still put in place.
        File sumFile;
        sumError = sumFile.CreateEmpty(sumTemp);
        if (sumError == 0) {
            const std::string line = Sha256SumLine(hex, FileNameOf(target_.file));
            sumError = sumFile.Write(line.data(), line.size());
            if (const int e = sumFile.Close(); e != 0 && sumError == 0)
                sumError = e;
        }
    }
    // On a failed rename the temporary checksum is removed, and the dump stays open for Abandon.
    if (const int e = RenameOver(target_.Part(), target_.file); e != 0) {
        RemoveFile(sumTemp);
        return Fail(DumpFault::Rename, e, target_.file);
    }
    // pending_ is already empty here, so Close loses nothing. Checksum() is set only once the file
    // has been replaced.
    Close();
    checksum_ = hex;
    DumpStatus result;
    if (sumError == 0)
        sumError = RenameOver(sumTemp, sum);
    if (sumError != 0) {
        // An older checksum beside the new file would be wrong: none is better.
        RemoveFile(sumTemp);
        RemoveFile(sum);
        result = Fail(DumpFault::Checksum, sumError, sum);
    }
    // The record goes after the rename, because the .part it described no longer exists.
    RemoveFile(target_.Record());
    // The folder is flushed so that the renames persist. A FolderSync fault replaces a Checksum
    // fault in the result.
    if (const int e = SyncFolder(target_.folder); e != 0)
        result = Fail(DumpFault::FolderSync, e, target_.folder);
    return result;
}

DumpStatus DumpFile::Abandon() {
    // Kept for a later resume (a stop, a failed transfer, a program that is ending): the bytes
    // reach the disk before the record that counts every block stored since it was last written.
    DumpStatus result;
    // Only a settled dump has anything appended. Between Resume and KeepFirst the record still
    // holds the count that was read.
    if (part_.IsOpen() && startSettled_) {
        if (DumpStatus s = Flush(); !s.Ok()) {
            // The record keeps the count it had, which the .part holds.
            result = s;
            // After a failed flush, the count falls back to what the record already holds. Then
            // recorded_ equals stored_, and the record is not rewritten below.
            stored_ = recorded_;
        }
        if (const int e = part_.Sync(); e != 0 && result.Ok())
            result = Fail(DumpFault::Sync, e, target_.Part());
    }
    if (part_.IsOpen() && startSettled_ && recorded_ != stored_) {
        // The first fault is kept: a Record fault is reported only when the flush and the sync
        // succeeded.
        if (const DumpStatus recorded = WriteRecord(); result.Ok())
            result = recorded;
    }
    // Close drops any bytes that a failed flush left in pending_.
    Close();
    return result;
}

}  // namespace quorlan
