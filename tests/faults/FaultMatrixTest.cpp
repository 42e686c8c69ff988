// The fault matrix: every fault the phone simulator can inject, in every phase where it can
// happen (boot, loader upload, dump, flash), at 115200 and 460800 bit/s and with 1024- and
// 8192-byte blocks. Each row says which report lines (module:site) the user sees, whether the
// connection ends, and what the files and the phone's flash hold afterwards. Every case has a
// time bound: a case that hangs fails instead of stalling the suite.
//
// Seeded line noise has a test of its own (NoiseTest.cpp): its report lines depend on where the
// noise lands, so it cannot be one row here.
#include <chrono>
#include <functional>

#include "SimFixture.h"

namespace quorlan::test {
namespace {

using Clock = std::chrono::steady_clock;
using Sites = std::vector<std::string>;

enum class Phase { Boot, Upload, Dump, Flash };

// What the files and the flash model hold after the case.
enum class After {
    Untouched,       // no job ran: no file written, flash as it was
    DumpWritten,     // the dump file holds the flash, no .part left
    EarlierKept,     // the earlier good dump is intact; the partial data (a prefix) is in .part
    Flashed,         // the System region holds the whole file
    FlashedPartly,   // the flash holds a prefix of the file, the rest as it was
    FlashUntouched,  // nothing written to the flash
};

struct Row {
    const char* name;
    Phase phase;
    std::function<void(sim::SimFaults&)> inject;
    Sites reports;  // red lines as "module:site", in order
    bool workerEnds;
    After after;
    int bootResult = 0;         // OnBootResult; -1: not checked
    bool onlyFastLink = false;  // the fault needs CMD_SET_SPEED, sent only when not at 115200
    bool realTime = false;      // the phone's delays are longer than the fake clock allows for
    bool bootsAgain = false;    // after it, the phone boots again: PC and phone are in step
};

constexpr std::uint32_t kData = 0x2500000, kDataSize = 0x300000;
constexpr std::uint32_t kSystem = 0x1000000, kFlashFile = 20000;

// Bytes the phone sends from the 0x7E on: "AT\r\r\nOK\r\n" (9), "AT**3\r\r\nDownload
// Initiated\r\n" (28), then one full stop per S-record line. 20 falls inside the download
// answer, 50 among the S-record full stops.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        // ---- boot
        {"noise_before_boot_rom",
         Phase::Boot,
         [](sim::SimFaults& f) { f.noise = {0x00, 0xFF, 0x55, 0x7E, 0x0D, 0x0A}; },
         {},
         false,
         After::Untouched},
        {"no_ok",
         Phase::Boot,
         [](sim::SimFaults& f) { f.noOk.enabled = true; },
         {"Serial:358", "Serial:428", "Serial:983", "Serial:955", "Serial_Base:86"},
         true,
         After::Untouched,
         2},
        {"silence_in_at_commands",
         Phase::Boot,
         [](sim::SimFaults& f) {
             f.silenceAfter = 20;
             f.silenceMs = 0;
         },
         {"Serial:358", "Serial:428", "Serial:987", "Serial:955", "Serial_Base:86"},
         true,
         After::Untouched,
         2},
        {"silence_in_s_records",
         Phase::Boot,
         [](sim::SimFaults& f) {
             f.silenceAfter = 50;
             f.silenceMs = 0;
         },
         {"Serial:1019", "Serial:955", "Serial_Base:86"},
         true,
         After::Untouched,
         2},
        {"hang_up_in_s_records",
         Phase::Boot,
         [](sim::SimFaults& f) { f.hangUpAfter = 50; },
         // A hang-up shows once, as the port's failed status (766), where it is first seen;
         // what it makes fail after it is its consequence and not shown.
         {"Serial:766"},
         true,
         After::Untouched,
         19},
        {"speed_refused",
         Phase::Boot,
         [](sim::SimFaults& f) { f.refuseSpeed = sim::RESULT_SPEED_REFUSED; },
         {},
         false,
         After::Untouched,
         0,
         true},
        {"block_size_refused",
         Phase::Boot,
         [](sim::SimFaults& f) {
             // Every size refused, 1024 too: the boot cannot go on.
             f.results.push_back({sim::OP_SET_BLOCK, 0x40, true, {}});
         },
         {"Serial_Base:104"},
         false,
         After::Untouched,
         64},
        {"idle_mode_refused",
         Phase::Boot,
         [](sim::SimFaults& f) {
             f.results.push_back({sim::OP_MODE, 0x40, false, 0x36});
         },
         {"Serial_Base:108"},
         false,
         After::Untouched,
         64},
        // ---- loader upload (the resource blocks after the boot)
        {"upload_naks",
         Phase::Upload,
         [](sim::SimFaults& f) {
             f.nakBlock = {true, 1, sim::OP_UPLOAD, false};
             f.nakCount = 3;
             f.nakByte = 0x17;
         },
         {},
         false,
         After::Untouched},
        {"upload_abort",
         Phase::Upload,
         [](sim::SimFaults& f) {
             f.abortBlock = {true, 1, sim::OP_UPLOAD, false};
         },
         {"Serial_XM:173", "Serial_XM:354", "Serial_XM:356", "Serial:1086", "Serial_Base:106"},
         true,
         After::Untouched,
         69},
        {"upload_result",
         Phase::Upload,
         [](sim::SimFaults& f) {
             f.results.push_back({sim::OP_UPLOAD, 0x40, false, {}});
         },
         {"Serial_XM:356", "Serial:1086", "Serial_Base:106"},
         true,
         After::Untouched,
         64},
        {"upload_silence",
         Phase::Upload,
         [](sim::SimFaults& f) {
             f.countFrom = sim::OP_UPLOAD;
             f.silenceAfter = 1;  // the ACK that opens the upload, then nothing
             f.silenceMs = 0;
         },
         {"Serial_XM:180", "Serial_XM:180", "Serial_XM:180", "Serial_XM:180", "Serial_XM:180",
          "Serial_XM:354", "Serial:450", "Serial_XM:356", "Serial:1086", "Serial_Base:106"},
         true,
         After::Untouched,
         2},
        // The phone opens the upload 8.5 s late, after the PC gave up on it (four waits of 2 s):
        // cancelled there, so the next boot finds the boot ROM, not a transfer in progress.
        {"upload_late_ack",
         Phase::Upload,
         [](sim::SimFaults& f) {
             f.lateAck = {true, 8500, sim::OP_UPLOAD, false};
         },
         {"Serial_XM:98", "Serial_XM:98", "Serial_XM:98", "Serial_XM:98", "Serial_XM:199",
          "Serial_XM:354", "Serial:1086", "Serial_Base:106"},
         true,
         After::Untouched,
         50,
         false,
         true,
         true},
        {"upload_hang_up",
         Phase::Upload,
         [](sim::SimFaults& f) {
             f.countFrom = sim::OP_UPLOAD;
             f.hangUpAfter = 1;
         },
         {"Serial:766"},
         true,
         After::Untouched,
         19},
        // ---- dump (the Data region)
        {"dump_crc_once",
         Phase::Dump,
         [](sim::SimFaults& f) {
             f.corruptCrc = {true, 2, sim::OP_READ, false};
         },
         {"Serial_XM:312"},
         false,
         After::DumpWritten},
        {"dump_duplicate",
         Phase::Dump,
         [](sim::SimFaults& f) {
             f.duplicateBlock = {true, 2, sim::OP_READ, false};
         },
         {},
         false,
         After::DumpWritten},
        {"dump_abort",
         Phase::Dump,
         [](sim::SimFaults& f) {
             f.abortBlock = {true, 2, sim::OP_READ, false};
         },
         // The phone's abort is said once; its result and the region add nothing to it.
         {"Serial_XM:326"},
         false,
         After::EarlierKept},
        {"dump_result",
         Phase::Dump,
         [](sim::SimFaults& f) {
             f.results.push_back({sim::OP_READ, 0x40, false, {}});
         },
         {"Serial_XM:456", "Serial_Base:151"},
         false,
         After::EarlierKept},
        {"dump_mode_refused",
         Phase::Dump,
         [](sim::SimFaults& f) {
             f.results.push_back({sim::OP_MODE, 0x40, false, 0x18});
         },
         {"Serial_Base:128"},
         false,
         After::DumpWritten},
        {"dump_silence",
         Phase::Dump,
         [](sim::SimFaults& f) {
             f.countFrom = sim::OP_READ;
             f.silenceAfter = 20000;
             f.silenceMs = 0;
         },
         // The silence starts inside a block: the cut block is asked for again, then no lead.
         {"Serial_XM:289", "Serial_XM:319", "Serial_XM:281", "Serial_XM:443", "Serial:450",
          "Serial_XM:456", "Serial_Base:151", "Serial:450", "Serial_Base:154"},
         false,
         After::EarlierKept},
        {"dump_hang_up",
         Phase::Dump,
         [](sim::SimFaults& f) {
             f.countFrom = sim::OP_READ;
             f.hangUpAfter = 20000;
         },
         // Seen at once, also with part of a block already queued: no time-out first.
         {"Serial:766"},
         true,
         After::EarlierKept},
        // ---- flash (a 20000-byte System file)
        {"flash_naks",
         Phase::Flash,
         [](sim::SimFaults& f) {
             f.nakBlock = {true, 2, sim::OP_WRITE, false};
             f.nakCount = 10;
             f.nakByte = 0x16;
         },
         {},
         false,
         After::Flashed},
        {"flash_abort",
         Phase::Flash,
         [](sim::SimFaults& f) {
             f.abortBlock = {true, 2, sim::OP_WRITE, false};
         },
         {"Serial_XM:173", "Serial_XM:591", "Serial_Base:184"},
         true,
         After::FlashedPartly},
        {"flash_result",
         Phase::Flash,
         [](sim::SimFaults& f) {
             f.results.push_back({sim::OP_WRITE, 0x42, false, {}});
         },
         {"Serial_XM:591", "Serial_Base:184"},
         true,
         After::Flashed},
        // Block 2 answered with bytes the PC does not know, and the CAN that follows answered by
        // the loader at once, 30 ms or 500 ms later: its own answer (0x43) is the result.
        {"flash_unknown_answer_5_at_once",
         Phase::Flash,
         [](sim::SimFaults& f) { f.unknownAnswer = {true, 2, sim::OP_WRITE, 5, 0xFF, false}; },
         {"Serial_XM:591", "Serial_Base:184"},
         true,
         After::FlashedPartly,
         0,
         false,
         true,
         true},
        {"flash_unknown_answer_9_after_30_ms",
         Phase::Flash,
         [](sim::SimFaults& f) {
             f.unknownAnswer = {true, 2, sim::OP_WRITE, 9, 0xFF, false};
             f.cancelAnswerMs = 30;
         },
         {"Serial_XM:591", "Serial_Base:184"},
         true,
         After::FlashedPartly,
         0,
         false,
         true,
         true},
        {"flash_unknown_answer_20_after_500_ms",
         Phase::Flash,
         [](sim::SimFaults& f) {
             f.unknownAnswer = {true, 2, sim::OP_WRITE, 20, 0xFF, false};
             f.cancelAnswerMs = 500;
         },
         {"Serial_XM:591", "Serial_Base:184"},
         true,
         After::FlashedPartly,
         0,
         false,
         true,
         true},
        {"flash_mode_refused",
         Phase::Flash,
         [](sim::SimFaults& f) {
             f.results.push_back({sim::OP_MODE, 0x40, false, 0x12});
         },
         {"Serial_Base:177"},
         false,
         After::FlashUntouched},
        {"flash_sector_check",
         Phase::Flash,
         [](sim::SimFaults& f) { f.failOnSectorViolation = true; },
         {},
         false,
         After::Flashed},
        {"flash_silence",
         Phase::Flash,
         [](sim::SimFaults& f) {
             f.countFrom = sim::OP_WRITE;
             f.silenceAfter = 2;  // the ACK after CMD_WRITE and the first block's ACK
             f.silenceMs = 0;
         },
         {"Serial_XM:180", "Serial_XM:180", "Serial_XM:180", "Serial_XM:180", "Serial_XM:180",
          "Serial:450", "Serial_XM:591", "Serial_Base:184"},
         true,
         After::FlashedPartly},
        {"flash_hang_up",
         Phase::Flash,
         [](sim::SimFaults& f) {
             f.countFrom = sim::OP_WRITE;
             f.hangUpAfter = 2;
         },
         {"Serial:766"},
         true,
         After::FlashedPartly},
    };
    return rows;
}

struct Case {
    const Row* row;
    std::uint32_t speed;
    std::uint32_t block;
};

std::vector<Case> Cases() {
    std::vector<Case> out;
    for (const Row& r : Rows()) {
        for (std::uint32_t speed : {115200u, 460800u}) {
            if (r.onlyFastLink && speed == 115200)
                continue;
            for (std::uint32_t block : {1024u, 8192u})
                out.push_back({&r, speed, block});
        }
    }
    return out;
}

class FaultMatrix : public SimFixture, public ::testing::WithParamInterface<Case> {
public:
    // Red report lines as "module:site".
    Sites Reports() const {
        Sites out;
        for (const auto& e : obs.Events()) {
            if (e.kind != Event::Log || e.colour != COLOUR_RED)
                continue;
            const auto open = e.text.rfind('(');
            const auto close = e.text.rfind(')');
            if (open != std::string::npos && close != std::string::npos && close > open)
                out.push_back(e.text.substr(open + 1, close - open - 1));
        }
        return out;
    }
    bool Ended() const {
        for (const auto& e : obs.Events()) {
            if (e.kind == Event::Log && e.text == "Com port closed")
                return true;
        }
        return false;
    }
    // Waits for the end of the connection within `limit`.
    bool WaitClosed(std::chrono::milliseconds limit) {
        return obs.WaitFor(
            [](const std::vector<Event>& ev) {
                for (const auto& e : ev) {
                    if (e.kind == Event::Log && e.text == "Com port closed")
                        return true;
                }
                return false;
            },
            limit);
    }
    bool WaitJobOver(std::chrono::milliseconds limit) {
        const std::size_t from = jobFrom;
        return obs.WaitFor(
            [from](const std::vector<Event>& ev) {
                for (std::size_t i = from; i < ev.size(); ++i) {
                    if (ev[i].kind == Event::JobResult || ev[i].kind == Event::WorkerEnded)
                        return true;
                }
                return false;
            },
            limit);
    }
};

// Bounds in real time. With the fake clock a 2000 ms wait takes about 0.2 s, so the slowest
// path (five silent block answers, then a missing result byte) stays within a few seconds.
constexpr auto kPhaseLimit = std::chrono::seconds(20);

TEST_P(FaultMatrix, ReportsFilesAndNoHang) {
    const Case c = GetParam();
    const Row& row = *c.row;
    const auto t0 = Clock::now();

    sim::SimConfig cfg;
    cfg.seed = 3;
    cfg.transferTimeoutMs = 2000;  // a phone left waiting for a gone PC gives up sooner
    row.inject(cfg.faults);
    if (row.realTime)
        UseRealClock();
    StartPhone(cfg);
    const Bytes systemBefore = phone->ReadFlash(kSystem, kFlashFile);
    const Bytes dataBefore = phone->ReadFlash(kData, kDataSize);
    const std::string dump = Path("data.bin");
    const std::string image = Path("system.bin");
    const Bytes earlier = Pattern(4096, 99);  // an earlier good dump of the region
    WriteFile(dump, earlier);
    const Bytes flashFile = Pattern(kFlashFile, 17);
    WriteFile(image, flashFile);

    LinkSettings settings = SettingsFor(phone->DevicePath(), c.block);
    settings.speed = c.speed;
    settings.loaderFile = loaderFd;
    ASSERT_EQ(link->Open(settings), 0);
    ASSERT_EQ(link->StartWorker(), 0);
    ASSERT_TRUE(obs.WaitForKind(Event::BootResult, kPhaseLimit)) << "boot did not end";
    int boot = -1;
    for (const auto& e : obs.Events()) {
        if (e.kind == Event::BootResult)
            boot = static_cast<int>(e.b);
    }
    if (row.phase == Phase::Boot || row.phase == Phase::Upload) {
        if (row.bootResult >= 0) {
            EXPECT_EQ(boot, row.bootResult);
        }
    } else {
        ASSERT_EQ(boot, 0) << "the boot must succeed before a job fault";
        jobFrom = obs.Events().size();
        if (row.phase == Phase::Dump) {
            ASSERT_TRUE(link->Submit(Job{JobKind::Dump, 4, {"", "", dump}}));
        } else {
            ASSERT_TRUE(link->Submit(Job{JobKind::Flash, 1, {image, "", ""}}));
        }
        ASSERT_TRUE(WaitJobOver(kPhaseLimit)) << "job did not end";
    }

    if (row.workerEnds) {
        ASSERT_TRUE(WaitClosed(kPhaseLimit)) << "the connection did not end";
        link->JoinWorker();
        EXPECT_FALSE(link->PortOpen());
    } else {
        EXPECT_FALSE(Ended());
        EXPECT_TRUE(link->PortOpen());
        EXPECT_TRUE(link->WorkerRunning());
    }
    EXPECT_EQ(Reports(), row.reports);
    if (getenv("MATRIX_LOG"))
        for (auto& l : obs.Lines())
            printf("%s\n", l.c_str());

    switch (row.after) {
        case After::Untouched:
            EXPECT_EQ(ReadFile(dump), earlier);
            EXPECT_FALSE(std::filesystem::exists(dump + ".part"));
            EXPECT_EQ(phone->ReadFlash(kSystem, kFlashFile), systemBefore);
            EXPECT_EQ(phone->ReadFlash(kData, kDataSize), dataBefore);
            break;
        case After::DumpWritten:
            EXPECT_TRUE(ReadFile(dump) == dataBefore) << "the dump differs from the flash";
            EXPECT_FALSE(std::filesystem::exists(dump + ".part"));
            break;
        case After::EarlierKept: {
            EXPECT_EQ(ReadFile(dump), earlier) << "an earlier good dump was damaged";
            const Bytes part = ReadFile(dump + ".part");
            EXPECT_LT(part.size(), kDataSize + 1);
            EXPECT_TRUE(std::equal(part.begin(), part.end(), dataBefore.begin()))
                << "the partial dump is not a prefix of the flash";
            break;
        }
        case After::Flashed:
            EXPECT_EQ(phone->ReadFlash(kSystem, kFlashFile), flashFile);
            break;
        case After::FlashedPartly: {
            const Bytes now = phone->ReadFlash(kSystem, kFlashFile);
            std::size_t k = 0;
            while (k < now.size() && now[k] == flashFile[k])
                ++k;
            k -= k % c.block;  // the written part ends on a block
            EXPECT_LT(k, now.size()) << "the whole file arrived";
            EXPECT_TRUE(std::equal(now.begin() + static_cast<std::ptrdiff_t>(k), now.end(),
                                   systemBefore.begin() + static_cast<std::ptrdiff_t>(k)))
                << "the flash holds more than a prefix of the file";
            break;
        }
        case After::FlashUntouched:
            EXPECT_EQ(phone->ReadFlash(kSystem, kFlashFile), systemBefore);
            break;
    }

    // A connection that is still up ends cleanly on request, within the bound.
    if (!row.workerEnds) {
        link->RequestStop();
        ASSERT_TRUE(WaitClosed(kPhaseLimit)) << "disconnect hung";
        link->JoinWorker();
    }
    if (row.bootsAgain) {
        obs.Clear();
        EXPECT_EQ(Boot(c.speed, c.block), 0) << "the phone did not boot again: out of step";
        Disconnect();
    }
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(40));
}

INSTANTIATE_TEST_SUITE_P(Matrix, FaultMatrix, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.row->name) + "_" +
                                    std::to_string(info.param.speed) + "_" +
                                    std::to_string(info.param.block);
                         });

// The Data region changed in one early block between a cut dump and a dump asked to continue it
// (the phone's own software ran meanwhile): a block that none of the three a resume compares
// would show. The dump starts over and is the phone's Data exactly, never old bytes and new.
class DataResume : public SimFixture,
                   public ::testing::WithParamInterface<std::pair<std::uint32_t, std::uint32_t>> {};

TEST_P(DataResume, ChangedEarlyBlockIsNeverSpliced) {
    const auto [speed, block] = GetParam();
    const std::string dump = Path("data.bin");
    sim::SimConfig cut;
    cut.seed = 3;
    cut.faults.countFrom = sim::OP_READ;
    cut.faults.hangUpAfter = 12ull * (block + 7) + 10;  // twelve whole blocks, then the line goes
    StartPhone(cut);
    ASSERT_EQ(Boot(speed, block), 0);
    RunJob(Job{JobKind::Dump, 4, {"", "", dump}});
    WaitEnded();
    ASSERT_EQ(ReadFile(dump + ".part").size(), 12u * block);

    sim::SimConfig plain;
    plain.seed = 3;
    NewPhone(plain);
    phone->WriteFlash(kData + block + 7, {0xA5});  // block 2: compared would be 1, 7 and 12
    ASSERT_EQ(Boot(speed, block), 0);
    Job job{JobKind::Dump, 4, {"", "", dump}};
    job.resume = {false, false, true};
    RunJob(job);
    EXPECT_EQ(JobResults(), std::vector<int>{0});
    EXPECT_TRUE(ReadFile(dump) == phone->ReadFlash(kData, kDataSize)) << "not the phone's Data";
    Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Matrix, DataResume,
                         ::testing::Values(std::pair{115200u, 1024u}, std::pair{115200u, 8192u},
                                           std::pair{460800u, 1024u}, std::pair{460800u, 8192u}),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "_" +
                                    std::to_string(info.param.second);
                         });

}  // namespace
}  // namespace quorlan::test
