#pragma once
// What a front end hands the link for one job, and what the link hands back for each step of it.
#include <array>
#include <cstdint>
#include <string>

#include "LinkError.h"

namespace quorlan {

enum class JobKind { Dump, Flash };

// One dump or flash, handed over in one call. Front ends build it from a job plan (src/jobs),
// which has checked its files and asked the user what needed asking.
struct Job {
    JobKind kind = JobKind::Dump;
    std::uint32_t regionMask = 0;      // bit 0 System, bit 1 Image, bit 2 Data
    std::array<std::string, 3> files;  // one per region, in region order; only selected ones used
    // Dump: continue an earlier dump of the region that was cut short ("<file>.part"), after
    // checking that the phone still holds what was stored; otherwise start over.
    std::array<bool, 3> resume{};
    // Flash: read every flashed region back and compare it with its file.
    bool verify = false;
    // Flash: first dump these regions into these files (a backup of what the flash overwrites)
    // and flash only when every one of them is saved. `backupFolder` names the folder in the log.
    std::uint32_t backupMask = 0;
    std::array<std::string, 3> backupFiles{};
    // The bytes of each backup, from the region's start (0: the whole region): up to the end of
    // the last flash sector the flash writes, so flashing the backup back restores what it
    // overwrote.
    std::array<std::uint32_t, 3> backupSizes{};
    std::string backupFolder{};
};

// One step of a job: a region dumped, saved before a flash, or flashed (and read back).
enum class StepKind { Dump, Backup, Flash };

// The read-back of a flashed region.
enum class VerifyResult {
    NotAsked,  // the job asked for none
    Passed,    // every byte read back equals the file
    Differs,   // a byte differs (the report's code is ERR_VERIFY)
    Failed,    // the read-back did not complete
    NotRun,    // not read back: the region was not written whole, or the user stopped
};

// What one step did, reported once when it has ended (on every path, also when it was skipped).
struct StepReport {
    StepKind kind = StepKind::Dump;
    int region = 0;           // 0 System, 1 Image, 2 Data
    std::string file;         // the dump target or the flash file, as the job named it
    std::uint32_t total = 0;  // the bytes dumped (the region's, or a backup's) or flashed
    // Bytes the step accounts for: a dump's bytes stored (resumed ones included), a flash's bytes
    // written.
    std::uint32_t bytes = 0;
    LinkError code = ERR_NONE;    // ERR_NONE, ERR_STOPPED, or what failed
    bool started = false;         // false: skipped before anything of it reached the phone
    std::uint32_t resumedAt = 0;  // a dump continued from here (0: from the start)
    std::string checksum;         // a committed dump's SHA-256 (hex), written beside it
    std::string part;             // a dump not committed: where its bytes are kept; "" if none
    VerifyResult verify = VerifyResult::NotAsked;
    bool Ok() const { return code == ERR_NONE; }
};

}  // namespace quorlan
