/*
 * Checks, before a job starts, the loader resource file and each selected region's file, and
 * collects every problem as a JobProblem instead of stopping at the first. CheckJob runs the
 * loader check first and then appends CheckJobFiles' results, so loader problems come before
 * region problems, which follow region order. Flash files are stat-checked, reopened and sized
 * against their region's window. Dump targets go through CheckDumpTarget and are compared by
 * SameFileKey so that two regions never write one file. BackupJob derives the dump that saves what
 * a flash will overwrite, using SectorSpan, and the Describe functions turn problems and dump,
 * resume and checksum results into one localized line each.
 */
#include "JobCheck.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "LinkCodec.h"
#include "LinkTypes.h"
#include "app/TextIds.h"
#include "app/Texts.h"
#include "system/Environment.h"
#include "system/Files.h"

namespace quorlan {
namespace {

// The loader resource file: 9 bytes the link skips, then the image length.
constexpr std::uint64_t kImageLengthAt = 9;

// Builds a problem with only kind, region and path set; sizes, error, other and otherRegion keep
// their defaults.
JobProblem Problem(JobProblemKind kind, int region, const std::string& path) {
    JobProblem p;
    p.kind = kind;
    p.region = region;
    p.path = path;
    return p;
}

// Maps a dump target's fault onto a problem kind. It starts as TargetUnchecked carrying the
// status's path and error, so any fault not listed below keeps that kind. For the two folder
// faults, the user's target becomes the path and the folder named by the status moves to other,
// which is what their messages print.
JobProblem FromDumpStatus(const DumpStatus& s, const std::string& target, int region) {
    JobProblem p = Problem(JobProblemKind::TargetUnchecked, region, s.path);
    p.error = s.error;
    switch (s.fault) {
        case DumpFault::FolderMissing:
            p.kind = JobProblemKind::FolderMissing;
            p.path = target;
            p.other = s.path;
            break;
        case DumpFault::FolderNotWritable:
            p.kind = JobProblemKind::FolderNotWritable;
            p.path = target;
            p.other = s.path;
            break;
        case DumpFault::TargetIsFolder:
            p.kind = JobProblemKind::TargetIsFolder;
            break;
        case DumpFault::TargetNotRegular:
            p.kind = JobProblemKind::TargetNotRegular;
            break;
        case DumpFault::TargetReadOnly:
            p.kind = JobProblemKind::TargetReadOnly;
            break;
        case DumpFault::PartIsLink:
            p.kind = JobProblemKind::PartIsLink;
            break;
        case DumpFault::PartNotRegular:
            p.kind = JobProblemKind::PartNotRegular;
            break;
        case DumpFault::PartNotOwned:
            p.kind = JobProblemKind::PartNotOwned;
            break;
        case DumpFault::PartHasLinks:
            p.kind = JobProblemKind::PartHasLinks;
            break;
        default:  // anything else that kept a name from being examined
            break;
    }
    return p;
}

// Where two names of one file meet: the real folder and the real file's own name.
std::string SameFileKey(const DumpTarget& target) {
    // Only the folder is canonicalized, so two spellings of one folder give one key. If that
    // fails, the file name as given is the key, and it then matches only the same spelling.
    std::string folder;
    if (CanonicalPath(target.folder, folder) != 0)
        return target.file;
    return JoinPath(folder, FileNameOf(target.file));
}

void CheckFlashFile(int region, const std::string& name, std::vector<JobProblem>& out) {
    // Looked at before it is opened: opening a FIFO for reading would wait for a writer.
    FileInfo st;
    // ENOENT and ENOTDIR mean the name leads nowhere and report FileMissing without an error code;
    // any other errno is kept on a FileUnreadable problem for its message.
    if (const int e = PathInfo(name, true, st); e != 0) {
        if (e == ENOENT || e == ENOTDIR) {
            out.push_back(Problem(JobProblemKind::FileMissing, region, name));
        } else {
            JobProblem p = Problem(JobProblemKind::FileUnreadable, region, name);
            p.error = e;
            out.push_back(p);
        }
        return;
    }
    if (st.kind == FileKind::Folder) {
        out.push_back(Problem(JobProblemKind::FileIsFolder, region, name));
        return;
    }
    if (st.kind != FileKind::Regular) {
        out.push_back(Problem(JobProblemKind::FileNotRegular, region, name));
        return;
    }
    // A FIFO put in its place since the look does not block the open either.
    File file;
    if (const int e = file.OpenRead(name); e != 0) {
        JobProblem p = Problem(JobProblemKind::FileUnreadable, region, name);
        p.error = e;
        out.push_back(p);
        return;
    }
    // st is refilled from the opened descriptor, so the kind and the size used below belong to the
    // file actually opened, not to whatever the path named at the first look.
    const bool same = file.Info(st) == 0 && st.kind == FileKind::Regular;
    file.Close();
    if (!same) {
        out.push_back(Problem(JobProblemKind::FileNotRegular, region, name));
        return;
    }
    const std::uint64_t size = st.size;
    if (size == 0) {
        out.push_back(Problem(JobProblemKind::FileEmpty, region, name));
        return;
    }
    // region comes from CheckJobFiles' loop over RegionTable, so the index is in range.
    const Region& r = RegionTable[static_cast<std::size_t>(region)];
    int window = 0;
    std::uint32_t offset = 0;
    // A zero-length check finds the window and the offset of the region's start in it, and room is
    // what remains of that window from there. For a region starting 4096 bytes into its window,
    // room is WINDOW_SIZE - 4096, the limit a FileTooBig message reports.
    CheckWindow(r.address, 0, window, offset);
    const std::uint64_t room = WINDOW_SIZE - offset;
    // The same check with the file's size fails when the file would run past the window's end.
    if (CheckWindow(r.address, size, window, offset) != 0) {
        JobProblem p = Problem(JobProblemKind::FileTooBig, region, name);
        p.size = size;
        p.limit = room;
        out.push_back(p);
        return;
    }
    if (size > r.dumpSize) {
        // Within the window but past the region: the bytes land in the region that follows.
        JobProblem p = Problem(JobProblemKind::ImageOverrun, region, name);
        p.size = size;
        p.limit = r.dumpSize;
        // bytes is the excess: a region of 1000 bytes and a file of 1200 give size 1200, limit
        // 1000 and bytes 200. Blocking() is false for this kind, so the problem is listed but does
        // not forbid the job.
        p.bytes = size - r.dumpSize;
        out.push_back(p);
    }
}

// Reads 16-bit little-endian fields of the loader file through a small window, so a file of
// many tiny blocks costs no read call per field.
class FieldReader {
public:
    // The reader keeps a ReadWindow over fd, and every field read goes through it.
    explicit FieldReader(int fd) : window_(fd) {}
    // The field at `at` (at + 2 <= size), or an errno (EIO: shorter than fstat said, changed
    // under us).
    int Read(std::uint64_t at, std::uint16_t& value) {
        const std::uint8_t* p = nullptr;
        if (const int e = window_.Get(at, 2, p); e != 0)
            return e;
        // Low byte first: bytes 0x34 then 0x12 give 0x1234.
        value = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
        return 0;
    }

private:
    ReadWindow window_;
};

// The message of an errno value from the standard generic category, used as the reason in problem
// texts.
std::string ErrorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

std::string Text(int id) {
    return LoadText(id, TEXT_CAPACITY_LONG);
}

std::string RegionName(int region) {
    // An index outside RegionTable, such as the loader's -1, has no name, so WithRegion adds no
    // prefix.
    if (region < 0 || region >= static_cast<int>(RegionTable.size()))
        return {};
    return Text(RegionTable[static_cast<std::size_t>(region)].nameTextId);
}

std::string WithRegion(int region, const std::string& text) {
    const std::string name = RegionName(region);
    // With a name the line reads "<name>: <text>"; without one the text stands alone.
    return name.empty() ? text : name + ": " + text;
}

long long Count(std::uint64_t n) {
    // Counts are handed to FormatText as long long.
    return static_cast<long long>(n);
}

}  // namespace

// Checks each region selected in job.regionMask in RegionTable order; unselected regions add
// nothing. Flash files go through CheckFlashFile, while dump targets go through CheckDumpTarget
// and then the same-file comparison.
std::vector<JobProblem> CheckJobFiles(const Job& job) {
    std::vector<JobProblem> out;
    // keys[i] is set only for a dump region whose target passed its check.
    std::array<std::string, RegionTable.size()> keys;
    for (std::size_t i = 0; i < RegionTable.size(); ++i) {
        if ((job.regionMask & RegionTable[i].maskBit) == 0)
            continue;
        const int region = static_cast<int>(i);
        const std::string& name = job.files[i];
        // A selected region without a file is reported and checked no further; the problem's path
        // is the empty name.
        if (name.empty()) {
            out.push_back(Problem(JobProblemKind::NoFileName, region, name));
            continue;
        }
        // Flash files are only read, so they take no part in the same-file comparison.
        if (job.kind == JobKind::Flash) {
            CheckFlashFile(region, name, out);
            continue;
        }
        // A target that fails its check gets no key, so later regions are not compared with it.
        if (const DumpStatus s = CheckDumpTarget(name); !s.Ok()) {
            out.push_back(FromDumpStatus(s, name, region));
            continue;
        }
        DumpTarget target;
        ResolveDumpTarget(name, target);
        keys[i] = SameFileKey(target);
        // Only earlier regions are compared, so a shared target is reported once, on the later
        // region, naming the first earlier one that matches. System and Data both writing one file
        // give a SameTarget on region 2 with otherRegion 0.
        for (std::size_t j = 0; j < i; ++j) {
            if (keys[j] == keys[i]) {
                JobProblem p = Problem(JobProblemKind::SameTarget, region, name);
                p.otherRegion = static_cast<int>(j);
                out.push_back(p);
                break;
            }
        }
    }
    return out;
}

// Validates the loader resource file through an open descriptor: first the descriptor's own kind
// and size, then the chain of length fields. The first problem found ends the check, so the result
// holds at most one problem, with region -1.
std::vector<JobProblem> CheckLoaderFile(int fd, const std::string& name) {
    auto problem = [&](JobProblemKind kind) {
        return std::vector<JobProblem>{Problem(kind, -1, name)};
    };
    FileInfo st;
    // A negative descriptor is reported as EBADF without calling DescriptorInfo.
    const int looked = fd < 0 ? EBADF : DescriptorInfo(fd, st);
    if (looked != 0) {
        auto p = problem(JobProblemKind::LoaderUnreadable);
        p[0].error = looked;
        return p;
    }
    if (st.kind == FileKind::Folder)
        return problem(JobProblemKind::FileIsFolder);
    if (st.kind != FileKind::Regular)
        return problem(JobProblemKind::FileNotRegular);
    const std::uint64_t size = st.size;
    // The image length field must fit, and 9 skipped bytes plus 2 give a minimum size of 11. limit
    // reports 9, the field's offset.
    if (size < kImageLengthAt + 2) {
        auto p = problem(JobProblemKind::LoaderTooShort);
        p[0].size = size;
        p[0].limit = kImageLengthAt;
        return p;
    }
    FieldReader reader(fd);
    // The image length, then one length field per block: every length must end inside the file,
    // and the file must end right after a block.
    for (std::uint64_t at = kImageLengthAt; at != size;) {
        // In a 17-byte file whose field at 9 holds 5, at becomes 16, and 16 + 2 > 17 gives a
        // LoaderFieldCut with limit 16.
        if (at + 2 > size) {
            auto p = problem(JobProblemKind::LoaderFieldCut);
            p[0].limit = at;
            p[0].size = size;
            return p;
        }
        std::uint16_t length = 0;
        // A read that fails is reported as LoaderUnreadable with the reader's errno.
        if (const int e = reader.Read(at, length); e != 0) {
            auto p = problem(JobProblemKind::LoaderUnreadable);
            p[0].error = e;
            return p;
        }
        // In a 16-byte file, a field at 9 holding 6 needs 9 + 2 + 6 = 17 bytes, which gives a
        // LoaderBlockCut with limit 9 and bytes 6. Holding 5, the block ends exactly at 16 and the
        // loop stops.
        if (at + 2 + length > size) {
            auto p = problem(JobProblemKind::LoaderBlockCut);
            p[0].limit = at;
            p[0].bytes = length;
            p[0].size = size;
            return p;
        }
        // The next field follows its block at once: a field at 9 holding 3 moves at to 14.
        at += 2 + length;
    }
    // An empty list means the last block ended exactly at the file's end.
    return {};
}

std::uint64_t SectorSpan(std::uint32_t address, std::uint64_t length) {
    int window = 0;
    std::uint32_t offset = 0;
    if (length == 0 || CheckWindow(address, 0, window, offset) != 0)
        return 0;
    std::uint64_t at = offset;
    // end is clipped to the window's end, so a length running past the window counts no further
    // than the window.
    const std::uint64_t end = std::min<std::uint64_t>(offset + length, WINDOW_SIZE);
    // Starting from the offset, at advances by SectorRoom for its current position until it
    // reaches or passes end. The span therefore ends where the step covering the last byte ends,
    // not at end itself.
    while (at < end)
        at += SectorRoom(static_cast<std::uint32_t>(at), window);
    // Measured from the offset, so the span starts at address, not at the start of address's
    // sector.
    return at - offset;
}

// Builds a dump job without running it; the mask, names and sizes come from flash's files and
// RegionTable.
Job BackupJob(const Job& flash, bool overrun, const std::string& folder, std::time_t when) {
    static constexpr const char* kNames[3] = {"system", "image", "data"};
    // The backup covers the flashed regions, plus region 2 when an overrun was allowed.
    Job backup{JobKind::Dump, flash.regionMask | (overrun ? RegionTable[2].maskBit : 0u), {}};
    std::tm local{};
    LocalTime(when, local);
    char stamp[32] = {};
    // stamp receives local time ordered year, month, day, hour, minute, second, and every file of
    // one backup shares it.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // How far the flash writes into each region; unknown (a file that cannot be looked at, which
    // the checks refuse anyway) counts as the whole region.
    std::array<std::uint64_t, 3> written{};
    std::array<bool, 3> known{true, true, true};
    for (std::size_t i = 0; i < 3; ++i) {
        if ((flash.regionMask & RegionTable[i].maskBit) == 0)
            continue;
        FileInfo info;
        // A file that cannot be looked at, or is not regular, leaves written at 0 and marks its
        // region unknown.
        if (PathInfo(flash.files[i], true, info) != 0 || info.kind != FileKind::Regular) {
            known[i] = false;
            continue;
        }
        const std::uint64_t size = info.size;
        // What lands in a region is capped at its dumpSize, and the rest of an overrunning Image
        // file goes to region 2. With an Image region of 1000 bytes and a file of 1200, written[1]
        // is 1000 and written[2] is 200. Region 1 is visited before region 2, so std::max keeps
        // the larger of the overrun and a Data file's own size.
        written[i] = std::max(written[i], std::min<std::uint64_t>(size, RegionTable[i].dumpSize));
        if (i == 1 && overrun && size > RegionTable[1].dumpSize)
            written[2] = std::max(written[2], size - RegionTable[1].dumpSize);
    }
    // If the Image file could not be looked at, how far an overrun reaches into Data is unknown
    // too, so Data is backed up whole.
    if (overrun && (flash.regionMask & RegionTable[1].maskBit) != 0 && !known[1])
        known[2] = false;
    for (std::size_t i = 0; i < 3; ++i) {
        const Region& r = RegionTable[i];
        if ((backup.regionMask & r.maskBit) == 0)
            continue;
        backup.files[i] = JoinPath(folder, std::string(kNames[i]) + "-" + stamp + ".bin");
        // A span of 0, from an unknown file, a zero length or an address outside the windows,
        // means the whole region. Otherwise the span is used, capped at dumpSize so the backup
        // never reads past its region.
        const std::uint64_t span = known[i] ? SectorSpan(r.address, written[i]) : 0;
        backup.backupSizes[i] =
            span == 0 ? r.dumpSize
                      : static_cast<std::uint32_t>(std::min<std::uint64_t>(span, r.dumpSize));
    }
    return backup;
}

// Looks at the path before opening it, as CheckFlashFile does, so a non-regular name is refused
// before any open. The descriptor check then repeats the kind test on the file actually opened.
std::vector<JobProblem> CheckLoaderFile(const std::string& path) {
    auto problem = [&](JobProblemKind kind, int error = 0) {
        std::vector<JobProblem> p{Problem(kind, -1, path)};
        p[0].error = error;
        return p;
    };
    FileInfo st;
    if (const int e = PathInfo(path, true, st); e != 0) {
        if (e == ENOENT || e == ENOTDIR)
            return problem(JobProblemKind::LoaderMissing);
        return problem(JobProblemKind::LoaderUnreadable, e);
    }
    if (st.kind == FileKind::Folder)
        return problem(JobProblemKind::FileIsFolder);
    if (st.kind != FileKind::Regular)
        return problem(JobProblemKind::FileNotRegular);
    File file;
    if (const int e = file.OpenRead(path); e != 0)
        return problem(JobProblemKind::LoaderUnreadable, e);
    return CheckLoaderFile(file.Descriptor(), path);
}

std::vector<JobProblem> CheckJob(const Job& job, const std::string& loaderPath) {
    // Loader problems come first, then region problems in region order.
    std::vector<JobProblem> out = CheckLoaderFile(loaderPath);
    for (JobProblem& p : CheckJobFiles(job))
        out.push_back(std::move(p));
    return out;
}

std::vector<JobProblem> CheckJob(const Job& job, int loaderFd, const std::string& loaderName) {
    std::vector<JobProblem> out = CheckLoaderFile(loaderFd, loaderName);
    for (JobProblem& p : CheckJobFiles(job))
        out.push_back(std::move(p));
    return out;
}

// Stops at the first blocking problem; an empty list, or one holding only ImageOverrun problems,
// gives false.
bool AnyBlocking(const std::vector<JobProblem>& problems) {
    for (const JobProblem& p : problems) {
        if (p.Blocking())
            return true;
    }
    return false;
}

// Picks one text per kind and fills it with the fields that kind sets; target and flash-file kinds
// with the same meaning share a text. Each line gets the region prefix, and the loader's -1 gets
// none.
std::string DescribeProblem(const JobProblem& p) {
    using K = JobProblemKind;
    std::string text;
    switch (p.kind) {
        case K::NoFileName:
            text = Text(TEXT_CHECK_NO_FILE);
            break;
        case K::FolderMissing:
            text = FormatText(Text(TEXT_CHECK_FOLDER_MISSING), {p.path, p.other});
            break;
        case K::FolderNotWritable:
            text = FormatText(Text(TEXT_CHECK_FOLDER_NOT_WRITABLE), {p.path, p.other});
            break;
        case K::TargetIsFolder:
        case K::FileIsFolder:
            text = FormatText(Text(TEXT_CHECK_IS_FOLDER), {p.path});
            break;
        case K::TargetNotRegular:
        case K::FileNotRegular:
            text = FormatText(Text(TEXT_CHECK_NOT_REGULAR), {p.path});
            break;
        case K::TargetReadOnly:
            text = FormatText(Text(TEXT_CHECK_READ_ONLY), {p.path});
            break;
        case K::TargetUnchecked:
            text = FormatText(Text(TEXT_CHECK_UNCHECKED), {p.path, ErrorText(p.error)});
            break;
        case K::PartIsLink:
            text = FormatText(Text(TEXT_CHECK_PART_LINK), {p.path});
            break;
        case K::PartNotRegular:
            text = FormatText(Text(TEXT_CHECK_PART_NOT_REGULAR), {p.path});
            break;
        case K::PartNotOwned:
            text = FormatText(Text(TEXT_CHECK_PART_NOT_OWNED), {p.path});
            break;
        case K::PartHasLinks:
            text = FormatText(Text(TEXT_CHECK_PART_LINKS), {p.path});
            break;
        case K::SameTarget:
            // The other region is printed by its name, not its index.
            text = FormatText(Text(TEXT_CHECK_SAME_TARGET), {p.path, RegionName(p.otherRegion)});
            break;
        case K::FileMissing:
            text = FormatText(Text(TEXT_CHECK_FILE_MISSING), {p.path});
            break;
        case K::FileUnreadable:
            text = FormatText(Text(TEXT_CHECK_FILE_UNREADABLE), {p.path, ErrorText(p.error)});
            break;
        case K::FileEmpty:
            text = FormatText(Text(TEXT_CHECK_FILE_EMPTY), {p.path});
            break;
        case K::FileTooBig:
            text =
                FormatText(Text(TEXT_CHECK_FILE_TOO_BIG), {p.path, Count(p.size), Count(p.limit)});
            break;
        case K::ImageOverrun:
            text = FormatText(Text(TEXT_CHECK_IMAGE_OVERRUN),
                              {p.path, Count(p.size), Count(p.limit), Count(p.bytes)});
            break;
        case K::LoaderMissing:
            text = FormatText(Text(TEXT_CHECK_LOADER_MISSING), {p.path});
            break;
        case K::LoaderUnreadable:
            text = FormatText(Text(TEXT_CHECK_LOADER_UNREADABLE), {p.path, ErrorText(p.error)});
            break;
        case K::LoaderTooShort:
            text = FormatText(Text(TEXT_CHECK_LOADER_TOO_SHORT),
                              {p.path, Count(p.size), Count(p.limit)});
            break;
        case K::LoaderFieldCut:
            text = FormatText(Text(TEXT_CHECK_LOADER_FIELD_CUT),
                              {p.path, Count(p.limit), Count(p.size)});
            break;
        case K::LoaderBlockCut:
            text = FormatText(Text(TEXT_CHECK_LOADER_BLOCK_CUT),
                              {p.path, Count(p.bytes), Count(p.limit), Count(p.size)});
            break;
        case K::BackupNoFolder:
            text = Text(TEXT_BACKUP_NO_FOLDER);
            break;
        case K::BackupFolderUnusable:
            text = FormatText(Text(TEXT_BACKUP_UNUSABLE), {p.path});
            break;
    }
    return WithRegion(p.region, text);
}

// Faults that arise while a dump is being written have their own texts here. The rest, found when
// the target is checked, go through FromDumpStatus and DescribeProblem.
std::string DescribeDumpStatus(const DumpStatus& s, const std::string& target, int region) {
    std::string text;
    switch (s.fault) {
        case DumpFault::None:
            // No fault gives an empty line, so callers can test for empty.
            return {};
        case DumpFault::PartOpen:
            text = FormatText(Text(TEXT_DUMP_PART_OPEN), {s.path, ErrorText(s.error)});
            break;
        case DumpFault::Write:
        case DumpFault::NotOpen:
            // NotOpen carries no errno of its own, so it is reported as EBADF.
            text = FormatText(Text(TEXT_DUMP_WRITE),
                              {s.path, ErrorText(s.fault == DumpFault::NotOpen ? EBADF : s.error)});
            break;
        case DumpFault::Sync:
            text = FormatText(Text(TEXT_DUMP_SYNC), {s.path, ErrorText(s.error), target});
            break;
        case DumpFault::Rename:
            text =
                FormatText(Text(TEXT_DUMP_RENAME), {s.path, ErrorText(s.error), s.path + ".part"});
            break;
        case DumpFault::FolderSync:
            text = FormatText(Text(TEXT_DUMP_FOLDER_SYNC), {target, s.path, ErrorText(s.error)});
            break;
        case DumpFault::Checksum:
            text = FormatText(Text(TEXT_DUMP_CHECKSUM), {target, s.path, ErrorText(s.error)});
            break;
        case DumpFault::Record: {
            // The record is "<part>.info".
            const std::string part = s.path.substr(0, s.path.size() - 5);
            text = FormatText(Text(TEXT_DUMP_RECORD), {part, ErrorText(s.error)});
            break;
        }
        default:
            // DescribeProblem adds the region prefix itself, so this returns directly instead of
            // passing through WithRegion a second time.
            return DescribeProblem(FromDumpStatus(s, target, region));
    }
    return WithRegion(region, text);
}

std::string DescribeResumeRefusal(const ResumeProbe& probe, const std::string& target, int region) {
    // A fault found while probing outranks the refusal and is described as a dump fault.
    if (!probe.status.Ok())
        return DescribeDumpStatus(probe.status, target, region);
    // The record name is the part's with ".info" appended, the same suffix DescribeDumpStatus
    // strips.
    const std::string record = probe.part + ".info";
    std::string text;
    switch (probe.refusal) {
        case ResumeRefusal::None:
            return {};
        case ResumeRefusal::NoPart:
            text = FormatText(Text(TEXT_RESUME_NO_PART), {probe.part});
            break;
        case ResumeRefusal::NoRecord:
            text = FormatText(Text(TEXT_RESUME_NO_RECORD), {probe.part, record});
            break;
        case ResumeRefusal::RecordDamaged:
            text = FormatText(Text(TEXT_RESUME_RECORD_DAMAGED), {probe.part, record});
            break;
        case ResumeRefusal::OtherRegion:
            text = FormatText(
                Text(TEXT_RESUME_OTHER_REGION),
                {probe.part, probe.record.region.address, Count(probe.record.region.size)});
            break;
        case ResumeRefusal::PartShorter:
            text = FormatText(Text(TEXT_RESUME_PART_SHORTER),
                              {probe.part, Count(probe.partLength), Count(probe.record.stored)});
            break;
    }
    return WithRegion(region, text);
}

// Lines here carry no region prefix; the file names give the context.
std::string DescribeSumCheck(const SumCheck& check, const std::string& file) {
    switch (check.state) {
        case SumState::Match:
        case SumState::None:
            return {};
        case SumState::Mismatch:
            return FormatText(Text(TEXT_SUM_MISMATCH),
                              {file, check.sumFile, check.actual, check.expected});
        case SumState::Unreadable:
            break;
    }
    if (!check.expected.empty())  // the checksum was read; the file itself was not
        return FormatText(Text(TEXT_CHECK_FILE_UNREADABLE), {file, ErrorText(check.error)});
    // With no expected sum, an errno means the checksum file itself could not be read. Without an
    // errno, the checksum file was read but does not list this file, which is the last case below.
    if (check.error != 0)
        return FormatText(Text(TEXT_SUM_UNREADABLE), {check.sumFile, ErrorText(check.error)});
    return FormatText(Text(TEXT_SUM_NOT_LISTED), {check.sumFile, file});
}

}  // namespace quorlan
