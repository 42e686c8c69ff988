#pragma once
// Checks of a job's files before the phone is touched, and their messages.
//
// A dump that cannot store its file, or a flash of a file that cannot be read, is found here,
// before the port is opened or the boot starts: a failure after the loader upload costs the user
// a reconnect and a minute, and a flash stopped half-way is worse. Each problem names its file
// and region; a size problem gives both sizes.
//
// Nothing here opens the port or changes a file. The checks read: they stat, open without
// blocking (a FIFO never hangs them) and read the loader file's length fields.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "DumpFile.h"
#include "SerialLink.h"

namespace quorlan {

enum class JobProblemKind {
    NoFileName,  // a selected region has no file
    // Dump targets (see DumpFile.h for the rules).
    FolderMissing,      // path: the target; other: the folder
    FolderNotWritable,  // path: the target; other: the folder
    TargetIsFolder,
    TargetNotRegular,
    TargetReadOnly,
    TargetUnchecked,  // error: why
    PartIsLink,       // path: the .part
    PartNotRegular,
    PartNotOwned,
    PartHasLinks,
    SameTarget,  // path: the file; otherRegion: the region that writes it too
    // Flash files.
    FileMissing,
    FileIsFolder,
    FileNotRegular,
    FileUnreadable,  // error: why
    FileEmpty,
    FileTooBig,  // size: the file's; limit: the most its region's window takes
    // Not an error: an Image file longer than the Image region but within its window. Flashing
    // it overwrites the start of the Data region (bytes: how much); the user must agree first.
    ImageOverrun,  // size: the file's; limit: the region's size; bytes: of Data overwritten
    // The loader resource file.
    LoaderMissing,
    LoaderUnreadable,  // error: why
    LoaderTooShort,    // size: the file's; limit: where the image length field is
    LoaderFieldCut,    // a length field cut by the end; limit: its offset; size: the file's
    LoaderBlockCut,    // a block runs past the end; limit: its offset; bytes: its length
    // The backup before a flash.
    BackupNoFolder,        // no folder chosen for the backups
    BackupFolderUnusable,  // path: the folder, which is none or cannot be written
};

struct JobProblem {
    JobProblemKind kind = JobProblemKind::NoFileName;
    int region = -1;  // index into RegionTable; -1 for the loader file
    std::string path;
    std::string other;
    int otherRegion = -1;
    std::uint64_t size = 0;
    std::uint64_t limit = 0;
    std::uint64_t bytes = 0;
    int error = 0;
    // Every problem but an overrun forbids the job.
    bool Blocking() const { return kind != JobProblemKind::ImageOverrun; }
};

// The selected regions' files of a job.
std::vector<JobProblem> CheckJobFiles(const Job& job);

// The dump that saves what `flash` will overwrite before it runs: each region it writes, and the
// Data region when an allowed Image overrun runs into it, into `folder` as
// <folder>/<region>-YYYYmmdd-HHMMSS.bin (region "system", "image" or "data"; local time of `when`).
// Each backup reads from its region's start to the end of the last flash sector the flash writes
// there (the returned job's backupSizes; 0 where a file could not be looked at: the whole region).
Job BackupJob(const Job& flash, bool overrun, const std::string& folder, std::time_t when);

// The bytes from `address` to the end of the flash sector that holds byte address + length - 1:
// what writing `length` bytes at `address` erases and rewrites. 0 for a length of 0 or an
// address outside the windows.
std::uint64_t SectorSpan(std::uint32_t address, std::uint64_t length);

// The loader resource file, by name or as an open descriptor (read with pread: its offset is
// left alone). `name` is what the messages call it.
std::vector<JobProblem> CheckLoaderFile(const std::string& path);
std::vector<JobProblem> CheckLoaderFile(int fd, const std::string& name);

// Both: everything to look at before a job starts.
std::vector<JobProblem> CheckJob(const Job& job, const std::string& loaderPath);
std::vector<JobProblem> CheckJob(const Job& job, int loaderFd, const std::string& loaderName);

// True when any problem forbids the job.
bool AnyBlocking(const std::vector<JobProblem>& problems);

// ---- Messages, in the current language ----

// One line for the user, e.g. "Image BIN (5 Mb): /tmp/a.bin is empty".
std::string DescribeProblem(const JobProblem& problem);
// A dump file's fault as one line; `target` is the file as the user named it, `region` the
// RegionTable index (-1: none named). Empty for no fault.
std::string DescribeDumpStatus(const DumpStatus& status, const std::string& target,
                               int region = -1);
// Why an earlier dump cannot be continued; empty when it can.
std::string DescribeResumeRefusal(const ResumeProbe& probe, const std::string& target,
                                  int region = -1);
// A flash file against its checksum; empty for a match or no checksum file.
std::string DescribeSumCheck(const SumCheck& check, const std::string& file);

}  // namespace quorlan
