#pragma once
// The file a dump writes, from the first check to the rename.
//
// A dump of one region never writes its target directly. The bytes go into "<file>.part" beside
// the real file; only when every byte arrived and is on the disk does the .part replace the file,
// so an earlier good dump is never lost to a failed one. What arrived of a dump that failed stays
// in the .part, with a small record beside it ("<file>.part.info") that lets a later dump of the
// same region continue where this one stopped. A finished dump leaves "<file>.sha256" beside the
// file, in the format `sha256sum -c` reads.
//
// Target rules, checked before the phone is touched and again when the dump starts:
//   - a symbolic link is followed: the .part goes beside the file it points to and replaces that
//     file; the link stays a link (a dangling link gets its file created where it points);
//   - a target that exists and is not a regular file (folder, FIFO, device, socket) is refused;
//   - a read-only target is refused: one this user may not write, or one with no write
//     permission for anyone (so root, who may write anything, is refused it too);
//   - the real file's folder must exist and be writable by the same rule.
// The .part is used only when it is a regular file of this user with no other name, never through
// a symbolic link; a .part that breaks these rules is refused, neither followed nor deleted.
//
// Nothing here logs: every call returns a DumpStatus with the reason, the errno and the path.
// The files themselves go through the system's file seam (system/Files.h), which says what the
// rules mean on Windows.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ChecksumFile.h"
#include "Sha256.h"
#include "system/Files.h"

namespace quorlan {

enum class DumpFault {
    None,
    // The target and its folder.
    FolderMissing,      // path: the folder (absent, or not a folder)
    FolderNotWritable,  // path: the folder
    TargetIsFolder,     // path: the target (a folder, or a link to one)
    TargetNotRegular,   // path: the real file (a FIFO, a device, a socket)
    TargetReadOnly,     // path: the real file
    TargetUnchecked,    // path: the file or link that could not be examined (errno: why)
    // The partial file.
    PartIsLink,      // a symbolic link (never followed)
    PartNotRegular,  // a folder, FIFO, device or socket
    PartNotOwned,    // belongs to another user
    PartHasLinks,    // has another name (a hard link)
    PartOpen,        // could not be created or opened (errno)
    // Storing and committing.
    Write,       // appending to, truncating or reading the .part failed (errno)
    Sync,        // the .part could not be flushed to the disk (errno); nothing was replaced
    Rename,      // the .part could not replace the file (errno); both are as they were
    FolderSync,  // the file was replaced, but its folder could not be flushed (errno)
    Checksum,    // the file was replaced, but its .sha256 could not be written (errno)
    Record,      // the bytes are stored, but the resume record could not be written (errno)
    NotOpen,     // the call needs an open dump (or, for Append, one whose start is settled)
};

struct DumpStatus {
    DumpFault fault = DumpFault::None;
    int error = 0;     // errno of the call that failed; 0 when a rule was broken
    std::string path;  // the file or folder it is about
    bool Ok() const { return fault == DumpFault::None; }
};

// Where a dump of a target lands.
struct DumpTarget {
    std::string given;   // as named by the user
    std::string file;    // the real file, links followed; may not exist yet
    std::string folder;  // the real file's folder
    bool exists = false;
    std::uint32_t mode = 0;  // the existing file's permission bits
    std::string Part() const { return file + ".part"; }
    std::string Record() const { return file + ".part.info"; }
    std::string Sum() const { return file + ".sha256"; }
};

// Resolves `target` and checks the target rules; creates and changes nothing.
DumpStatus ResolveDumpTarget(const std::string& target, DumpTarget& resolved);
// The whole check before the phone is touched: the target rules and the .part rules.
DumpStatus CheckDumpTarget(const std::string& target);

// The region a .part belongs to.
struct PartRegion {
    int region = 0;  // index into RegionTable
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    std::uint32_t blockSize = 0;
};

// What the resume record says.
struct PartRecord {
    PartRegion region;
    std::uint64_t stored = 0;  // bytes stored, at a block boundary
    std::int64_t time = 0;     // when it was written, seconds since 1970
};

// Why a .part cannot be continued.
enum class ResumeRefusal {
    None,
    NoPart,         // there is no .part
    NoRecord,       // the .part has no record beside it
    RecordDamaged,  // the record cannot be read as one
    OtherRegion,    // the record is of another region, address or size
    PartShorter,    // the .part holds fewer bytes than the record says
};

struct ResumeProbe {
    DumpStatus status;  // a refused .part or target (then refusal is None)
    ResumeRefusal refusal = ResumeRefusal::None;
    std::string part;              // the .part looked at (beside the real file)
    PartRecord record;             // when the record could be read
    std::uint64_t partLength = 0;  // when there is a .part
    bool Resumable() const { return status.Ok() && refusal == ResumeRefusal::None; }
};

// Whether a dump of `region` into `target` could continue an earlier one; reads, changes nothing.
ResumeProbe ProbeResume(const std::string& target, const PartRegion& region);

// How often Append rewrites the resume record. Rewriting it replaces a small file by a rename,
// which costs a disk write each time (about 0.6 to 2.3 ms on ext4, a tenth of a block's 22 ms on
// the line at 460800 bit/s); once a second costs next to nothing. A dump that fails or is stopped
// records its exact count when it is abandoned; only a crash of the program or the machine leaves
// an older count, and a resume then reads at most a second's worth of blocks again.
inline constexpr std::chrono::milliseconds kRecordInterval{1000};

// How many appended bytes wait in memory before they go to the .part in one write: a write per
// block cost more processor time than the rest of the block's handling and delayed its ACK. The
// bytes are written before each record, so a record never counts more than the .part holds, and
// a program that dies loses only bytes that a resume would read again anyway.
inline constexpr std::size_t kWriteBehind = 256 * 1024;

class DumpFile {
public:
    explicit DumpFile(std::chrono::milliseconds recordEvery = kRecordInterval)
        : recordEvery_(recordEvery) {}
    ~DumpFile();  // abandons an open dump
    DumpFile(const DumpFile&) = delete;
    DumpFile& operator=(const DumpFile&) = delete;

    // A fresh dump: checks the target, replaces an earlier .part and record with empty ones.
    DumpStatus Start(const std::string& target, const PartRegion& region);

    // Opens the .part of an earlier dump of the same region. On success the dump is open and
    // `probe` says what the record holds; the caller then settles the start with KeepFirst. A
    // .part that cannot be continued leaves nothing open: probe.refusal says why (the caller
    // then uses Start), probe.status a .part or target that is refused.
    ResumeProbe Resume(const std::string& target, const PartRegion& region);
    // After Resume: keeps the first `offset` bytes of the .part (at most the recorded count) and
    // appends after them; 0 starts the region over. The kept bytes are hashed once, here.
    DumpStatus KeepFirst(std::uint64_t offset);
    // Reads stored bytes back (to compare them with the phone's).
    DumpStatus ReadStored(std::uint64_t offset, std::uint8_t* bytes, std::size_t count);

    // Stores one block after the bytes stored so far (in memory first: see kWriteBehind). The
    // record beside the .part takes the new count when kRecordInterval (or the interval given)
    // has passed since it was last written. A Record fault means the bytes are stored but a
    // resume would start from an older count; a Write fault here may concern earlier blocks
    // still in memory, which stay there for a later try.
    DumpStatus Append(const std::uint8_t* bytes, std::size_t count);

    // Puts the finished dump in place: flushes the .part, gives it the old file's permission
    // bits (a new file keeps 0666 less the umask), renames it over the file, writes the .sha256,
    // flushes the folder and removes the record. A Sync or Rename fault leaves the file, the .part
    // and the record as they were (the dump stays open: Abandon it). FolderSync and Checksum
    // faults come after the file was replaced: the dump is in place and closed.
    DumpStatus Commit();

    // Closes the .part and keeps it with its record, for the user and for a later resume: the
    // .part is flushed to the disk first. A Sync fault: it could not be flushed; a Record
    // fault: the record could not take the last count (a resume would start earlier).
    DumpStatus Abandon();

    bool IsOpen() const { return part_.IsOpen(); }
    std::uint64_t Stored() const { return stored_; }
    const DumpTarget& Target() const { return target_; }
    // The checksum of the committed file (after a Commit that replaced it).
    const std::string& Checksum() const { return checksum_; }

private:
    DumpStatus Flush();  // writes the bytes waiting in memory to the .part
    DumpStatus WriteRecord();
    void Close();

    std::chrono::milliseconds recordEvery_;
    std::chrono::steady_clock::time_point recordedAt_{};
    DumpTarget target_;
    PartRegion region_;
    File part_;
    bool startSettled_ = false;          // false between Resume and KeepFirst
    std::uint64_t stored_ = 0;           // appended, in the .part or in pending_
    std::vector<std::uint8_t> pending_;  // the last bytes appended, not yet in the .part
    std::uint64_t recorded_ = 0;         // the count the record holds
    Sha256 hash_;
    std::string checksum_;
};

}  // namespace quorlan
