#pragma once
// One table of job requests, run through the job plan itself (JobPlanTest), through quorlan-cli
// (tests/cli/CliPlanTest) and through the window (tests/ui/WindowPlanTests): each front end must
// show the problems and questions the plan gives, and end the job as the plan says it goes.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Files.h"
#include "jobs/JobPlan.h"
#include "link/DumpFile.h"
#include "link/LinkTypes.h"

namespace quorlan::test {

struct PlanCase {
    const char* name;
    JobKind kind;
    std::uint32_t mask;
    std::array<const char*, 3> files;  // names inside the case's folder; "" for none
    bool verify;
    const char* backupFolder;  // a name inside the case's folder; "" for no backup
    // Makes what the case needs in `dir`.
    std::function<void(const std::filesystem::path& dir)> setup;
    std::vector<JobProblemKind> problems;
    std::vector<QuestionKind> questions;
    std::vector<StepKind> steps;  // with every question answered Yes
};

inline std::string RandomText(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// A dump of the System region cut after three blocks of 1024 bytes, with its resume record: what
// a dump stopped there leaves. The bytes are those of `phone` (the region as the phone holds it).
inline void CutSystemDump(const std::filesystem::path& dir, const std::string& phone) {
    DumpFile dump;
    const Region& r = RegionTable[0];
    dump.Start((dir / "system.bin").string(), PartRegion{0, r.address, r.dumpSize, 1024});
    dump.Append(reinterpret_cast<const std::uint8_t*>(phone.data()), 3 * 1024);
    dump.Abandon();
}

// `phone`: the System region's first bytes as the phone holds them (for the cut dump).
inline std::vector<PlanCase> PlanCases(const std::string& phoneSystem = std::string(3072, '\xA5')) {
    using P = JobProblemKind;
    using Q = QuestionKind;
    using S = StepKind;
    namespace fs = std::filesystem;
    return {
        {"missing_file",
         JobKind::Flash,
         1,
         {"missing.bin", "", ""},
         false,
         "",
         [](const fs::path&) {},
         {P::FileMissing},
         {},
         {}},
        {"empty_file",
         JobKind::Flash,
         1,
         {"empty.bin", "", ""},
         false,
         "",
         [](const fs::path& dir) { WriteFile((dir / "empty.bin").string(), std::string()); },
         {P::FileEmpty},
         {},
         {}},
        {"image_overrun",
         JobKind::Flash,
         2,
         {"", "image.bin", ""},
         false,
         "",
         [](const fs::path& dir) {
             WriteFile((dir / "image.bin").string(), RandomText(RegionTable[1].dumpSize + 4096, 2));
         },
         {},
         {Q::ImageOverrun},
         {S::Flash}},
        {"checksum_mismatch",
         JobKind::Flash,
         4,
         {"", "", "data.bin"},
         false,
         "",
         [](const fs::path& dir) {
             WriteFile((dir / "data.bin").string(), RandomText(20000, 3));
             WriteFile((dir / "data.bin.sha256").string(), std::string(64, '0') + "  data.bin\n");
         },
         {},
         {Q::ChangedFile},
         {S::Flash}},
        {"resume_offer",
         JobKind::Dump,
         1,
         {"system.bin", "", ""},
         false,
         "",
         [phoneSystem](const fs::path& dir) { CutSystemDump(dir, phoneSystem); },
         {},
         {Q::Resume},
         {S::Dump}},
        {"backup_flash_verify",
         JobKind::Flash,
         4,
         {"", "", "data.bin"},
         true,
         "backups",
         [](const fs::path& dir) {
             WriteFile((dir / "data.bin").string(), RandomText(20000, 5));
             fs::create_directory(dir / "backups");
         },
         {},
         {},
         {S::Backup, S::Flash}},
        {"two_regions_one_file",
         JobKind::Dump,
         3,
         {"same.bin", "same.bin", ""},
         false,
         "",
         [](const fs::path&) {},
         {P::SameTarget},
         {},
         {}},
    };
}

// The request of a case in `dir`, with absolute names (as the window's choosers give them).
inline JobRequest RequestOf(const PlanCase& c, const std::filesystem::path& dir) {
    JobRequest r;
    r.kind = c.kind;
    r.regionMask = c.mask;
    for (std::size_t i = 0; i < 3; ++i) {
        if (c.files[i][0] != '\0')
            r.files[i] = (dir / c.files[i]).string();
    }
    r.verify = c.verify;
    r.backup = c.backupFolder[0] != '\0';
    if (r.backup)
        r.backupFolder = (dir / c.backupFolder).string();
    return r;
}

}  // namespace quorlan::test
