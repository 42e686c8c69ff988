// What a technician sees of a job, from the core that every front end shows: the progress line
// on a fake clock, waiting for the phone, the plan's overwrite and resume questions, the
// summary of a job's end, and backups bounded by the flash sectors the flash writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>

#include "Files.h"
#include "TempDir.h"
#include "app/Texts.h"
#include "jobs/JobPlan.h"
#include "jobs/JobReport.h"
#include "jobs/Progress.h"
#include "jobs/Waiting.h"
#include "jobs/Words.h"
#include "link/DumpFile.h"
#include "link/JobCheck.h"
#include "link/LinkTypes.h"

namespace quorlan {
namespace {

using test::TempDir;

struct FakeClock {
    std::int64_t now = 1000000;
    MillisecondClock Clock() {
        return [this] { return now; };
    }
};

class JobView : public ::testing::Test {
protected:
    void SetUp() override { SetCurrentTextModule(&EnglishTextModule()); }
    void TearDown() override { SetCurrentTextModule(&EnglishTextModule()); }
};

PlanStep Dump(int region, std::string file, std::uint64_t resumeFrom = 0) {
    PlanStep s;
    s.kind = StepKind::Dump;
    s.region = region;
    s.file = std::move(file);
    s.total = RegionTable[static_cast<std::size_t>(region)].dumpSize;
    s.resumeFrom = resumeFrom;
    return s;
}

// A three-region dump at 40 KiB a second, driven as the link reports it: the region, n of m,
// its percent and the job's, the rate and the time left, at a few points.
TEST_F(JobView, ProgressThroughAThreeRegionDump) {
    FakeClock clock;
    JobProgress progress(clock.Clock());
    progress.Start({Dump(0, "s.bin"), Dump(1, "i.bin"), Dump(2, "d.bin")});
    struct Point {
        int region;
        std::uint32_t done;  // of the region
        std::string text;
    };
    // Regions in order; each point after `done` bytes at 40 KiB/s from the region's start.
    const Point points[] = {
        {0, 0, "System, 1 of 3 — 0% — job 0%"},
        {0, 0x400000, "System, 1 of 3 — 50% — 40 KiB/s — 1:42 left — job 25%"},
        {1, 0x1A0000, "Image, 2 of 3 — 32% — 40 KiB/s — 1:26 left — job 60%"},
        {2, 0x300000, "Data, 3 of 3 — 100% — 40 KiB/s — 0:00 left — job 100%"},
    };
    int region = -1;
    for (const Point& p : points) {
        SCOPED_TRACE(p.text);
        if (p.region != region) {
            if (region >= 0) {
                progress.Step(RegionTable[static_cast<std::size_t>(region)].dumpSize);
                EXPECT_EQ(progress.End(false, false, SummaryStyle::Window), "");
            }
            region = p.region;
            progress.RegionStart(region, false);
            progress.Begin(RegionTable[static_cast<std::size_t>(region)].dumpSize);
        }
        // Each region's points come in order from its start, the first at 0 bytes.
        clock.now += static_cast<std::int64_t>(p.done) * 1000 / (40 * 1024);
        progress.Step(p.done);
        const ProgressStatus s = progress.Status();
        EXPECT_EQ(s.text, p.text);
        EXPECT_EQ(s.region, p.region);
        EXPECT_EQ(s.count, 3);
    }
}

// After a resume the kept bytes count as done: the link reads only the rest, and the line says
// how far the region really is.
TEST_F(JobView, ProgressAfterAResumeCountsTheKeptBytes) {
    FakeClock clock;
    JobProgress progress(clock.Clock());
    progress.Start({Dump(2, "d.bin", 0x200000)});
    progress.RegionStart(2, false);
    progress.Begin(0x100000);  // the link continues at 2 MiB of 3
    EXPECT_EQ(progress.Status().text, "Data, 1 of 1 — 66%");
    clock.now += 10000;
    progress.Step(0x80000);  // half of the rest in 10 s
    const ProgressStatus s = progress.Status();
    EXPECT_EQ(s.done, 0x280000u);
    EXPECT_EQ(s.percent, 83);
    EXPECT_EQ(s.jobPercent, 83);
    EXPECT_EQ(s.text, "Data, 1 of 1 — 83% — 51.2 KiB/s — 0:10 left");
    EXPECT_EQ(progress.StopQuestion(),
              "A dump is running (Data, 83%). Stop it? What arrived stays in d.bin.part.");
}

// Once the link has told the line's speed, the line names it after the rate (or the percent while
// the rate is not known) and before the job's share; 0 is a speed not known and shows nothing.
// The speed belongs to the connection: told before the job, it holds for it, and a step down in a
// transfer shows at once.
TEST_F(JobView, ProgressNamesTheLineSpeed) {
    struct Case {
        std::vector<PlanStep> steps;
        std::uint32_t speed;
        std::int64_t ms;  // to the half of the first transfer
        std::string text;
    } cases[] = {
        {{Dump(2, "d.bin")}, 460800, 500, "Data, 1 of 1 — 50% — 460800 bit/s"},
        {{Dump(2, "d.bin")},
         230400,
         38400,
         "Data, 1 of 1 — 50% — 40 KiB/s — 0:38 left — 230400 bit/s"},
        {{Dump(0, "s.bin"), Dump(2, "d.bin")},
         115200,
         102400,
         "System, 1 of 2 — 50% — 40 KiB/s — 1:42 left — 115200 bit/s — job 36%"},
        {{Dump(2, "d.bin")}, 0, 38400, "Data, 1 of 1 — 50% — 40 KiB/s — 0:38 left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FakeClock clock;
        JobProgress progress(clock.Clock());
        progress.SetLineSpeed(c.speed);
        progress.Start(c.steps);
        const PlanStep& first = c.steps.front();
        progress.RegionStart(first.region, false);
        progress.Begin(static_cast<std::uint32_t>(first.total));
        clock.now += c.ms;
        progress.Step(static_cast<std::uint32_t>(first.total / 2));
        const ProgressStatus s = progress.Status();
        EXPECT_EQ(s.text, c.text);
        EXPECT_EQ(s.lineSpeed, c.speed);
    }

    FakeClock clock;
    JobProgress progress(clock.Clock());
    progress.SetLineSpeed(460800);
    progress.Start({Dump(2, "d.bin")});
    progress.RegionStart(2, false);
    progress.Begin(0x300000);
    progress.Step(0x100000);
    EXPECT_EQ(progress.Status().text, "Data, 1 of 1 — 33% — 460800 bit/s");
    // Line errors end the transfer, whose count stays shown; one speed lower the link reads the
    // rest. A speed told within a transfer (a flash steps down without ending it) shows at once.
    EXPECT_EQ(progress.End(false, false, SummaryStyle::Window), "");
    progress.SetLineSpeed(230400);
    EXPECT_EQ(progress.Status().text, "Data, 1 of 1 — 33% — 230400 bit/s");
    progress.Begin(0x200000);
    EXPECT_EQ(progress.Status().text, "Data, 1 of 1 — 33% — 230400 bit/s");
    progress.SetLineSpeed(115200);
    progress.Step(0x100000);
    EXPECT_EQ(progress.Status().text, "Data, 1 of 1 — 66% — 115200 bit/s");
    progress.Finish();
    progress.Start({Dump(1, "i.bin")});
    progress.RegionStart(1, false);
    progress.Begin(0x500000);
    EXPECT_EQ(progress.Status().text, "Image, 1 of 1 — 0% — 115200 bit/s");
}

// A flash with a backup first and a read-back after: five transfers, each named.
TEST_F(JobView, ProgressOfABackupFlashAndReadBack) {
    FakeClock clock;
    JobProgress progress(clock.Clock());
    PlanStep backup{StepKind::Backup, 2, "b/data.bin", 0x80000, 0, false};
    PlanStep flash{StepKind::Flash, 2, "new.bin", 0x7C000, 0, true};
    progress.Start({backup, flash});
    struct Pass {
        bool writes;
        std::uint32_t total;
        const char* text;  // half-way
    } passes[] = {
        {false, 0x80000, "Backup of Data, 1 of 3 — 50% — job 17%"},
        {true, 0x7C000, "Data, 2 of 3 — 50% — job 50%"},
        {false, 0x7C000, "Read-back of Data, 3 of 3 — 50% — job 83%"},
    };
    for (const Pass& p : passes) {
        progress.RegionStart(2, p.writes);
        progress.Begin(p.total);
        progress.Step(p.total / 2);
        EXPECT_EQ(progress.Status().text, p.text);
        if (p.writes) {
            EXPECT_EQ(progress.StopQuestion(),
                      "A flash is running (Data, 50%). Stop it? Data is written to its end first; "
                      "no further region is written.");
        }
        progress.Step(p.total);
        progress.End(false, false, SummaryStyle::Window);
    }
    EXPECT_EQ(progress.Status().jobPercent, 100);
}

// A transfer cut by a stop or a pulled cable ends the job at once: its summary comes right
// under the transfer's end, once; a cut that the job goes on from says nothing yet.
TEST_F(JobView, SummaryRightAfterACutTransfer) {
    struct Case {
        bool stop, lost;
        SummaryStyle style;
        std::string expected;
        int region;
    } cases[] = {
        {true, false, SummaryStyle::Window,
         "Stopped: Image, 148,480 bytes kept in d.bin.part — DUMP continues it", 1},
        {true, false, SummaryStyle::CommandLine,
         "Stopped: Image, 148,480 bytes kept in d.bin.part — the next dump continues it", 1},
        {false, true, SummaryStyle::Window,
         "Failed: Image cut short, 148,480 bytes kept in d.bin.part — DUMP continues it", 1},
        {false, false, SummaryStyle::Window, "", 1},
        // Data is never continued: the phone's own software writes it.
        {true, false, SummaryStyle::Window,
         "Stopped: Data, 148,480 bytes kept in d.bin.part — the next dump starts it over", 2},
        {false, true, SummaryStyle::CommandLine,
         "Failed: Data cut short, 148,480 bytes kept in d.bin.part — the next dump starts it over",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        FakeClock clock;
        JobProgress progress(clock.Clock());
        progress.Start({Dump(c.region, "d.bin")});
        progress.RegionStart(c.region, false);
        progress.Begin(
            static_cast<std::uint32_t>(RegionTable[static_cast<std::size_t>(c.region)].dumpSize));
        progress.Step(148480);
        EXPECT_EQ(progress.End(c.stop, c.lost, c.style), c.expected);
        EXPECT_EQ(progress.SummaryShown(), !c.expected.empty());
        EXPECT_EQ(progress.End(c.stop, c.lost, c.style), "");  // once
    }
}

TEST_F(JobView, WaitingForThePhoneOnAFakeClock) {
    PhoneWait wait;
    wait.Start(0, "COM1", "/dev/ttyUSB0");
    EXPECT_EQ(wait.StatusText(45000),
              "Waiting for the phone… 0:45 — Switch the phone off, connect the cable, then hold "
              "the power button until the phone answers.");
    EXPECT_EQ(wait.StatusText(61000),
              "Waiting for the phone… 1:01 — Nothing has come from the phone for a minute. Check "
              "that COM1 is the port of the cable (/dev/ttyUSB0), that the cable sits firmly in "
              "the phone and the PC, and that the power button is held down.");
    // The command line: the first line at once; on a terminal every 30 s; the hint once.
    struct Tick {
        std::int64_t at;
        bool repeat;
        std::vector<std::string> lines;
    };
    PhoneWait cli;
    cli.Start(0, "COM1", "/dev/ttyUSB0");
    const std::string first =
        "Waiting for the phone… 0:00 — Switch the phone off, connect the cable, then hold the "
        "power button until the phone answers.";
    const Tick ticks[] = {
        {0, true, {first}},
        {29000, true, {}},
        {30000, true, {"Waiting for the phone… 0:30"}},
        {59000, true, {}},
        {60000, true, {"Waiting for the phone… 1:00", cli.HintText()}},
        {95000, true, {"Waiting for the phone… 1:35"}},
        {100000, true, {}},
    };
    for (const Tick& t : ticks) {
        SCOPED_TRACE(t.at);
        EXPECT_EQ(cli.Due(t.at, t.repeat), t.lines);
    }
    EXPECT_EQ(cli.NextDueMs(true), 120000);
    // Piped: the first line and the hint only.
    PhoneWait piped;
    piped.Start(0, "COM1", "/dev/ttyUSB0");
    EXPECT_EQ(piped.Due(0, false).size(), 1u);
    EXPECT_EQ(piped.NextDueMs(false), 60000);
    EXPECT_TRUE(piped.Due(30000, false).empty());
    EXPECT_EQ(piped.Due(60000, false), std::vector<std::string>{piped.HintText()});
    EXPECT_EQ(piped.NextDueMs(false), -1);
}

// A dump's target that already holds a file is asked about first (default No, refused where
// nobody can answer); a cut dump's question defaults to Yes, and the command line continues it.
TEST_F(JobView, OverwriteAndResumeQuestions) {
    TempDir dir;
    test::WriteFile(dir / "dump3.bin", std::string(3 * 1024 * 1024, 'x'));
    std::tm local{};
    local.tm_year = 2025 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 12;
    local.tm_hour = 14;
    local.tm_min = 5;
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    utimbuf times{when, when};
    ASSERT_EQ(::utime((dir / "dump3.bin").c_str(), &times), 0);
    // A cut dump of the System region.
    {
        DumpFile cut;
        ASSERT_TRUE(cut.Start(dir / "dump1.bin", {0, 0x1000000, 0x800000, 1024}).Ok());
        std::vector<std::uint8_t> block(1024, 7);
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(cut.Append(block.data(), block.size()).Ok());
        cut.Abandon();
    }
    JobRequest r;
    r.kind = JobKind::Dump;
    r.regionMask = 0b101;
    r.files = {dir / "dump1.bin", "", dir / "dump3.bin"};
    JobPlan plan = PlanJob(r);
    ASSERT_FALSE(plan.Refused());
    ASSERT_EQ(plan.questions.size(), 2u);
    const JobQuestion* resume = plan.Find(QuestionKind::Resume, 0);
    const JobQuestion* overwrite = plan.Find(QuestionKind::Overwrite, 2);
    ASSERT_NE(resume, nullptr);
    ASSERT_NE(overwrite, nullptr);
    EXPECT_TRUE(resume->defaultButton);
    EXPECT_TRUE(resume->answer);  // nobody asked: it continues
    EXPECT_FALSE(overwrite->defaultButton);
    EXPECT_FALSE(overwrite->answer);
    EXPECT_EQ(overwrite->question,
              dir / "dump3.bin" + " already holds a 3 MiB dump of 12 Dec 14:05: replace it?");
    EXPECT_EQ(overwrite->statement,
              dir / "dump3.bin" +
                  " already holds a 3 MiB dump of 12 Dec 14:05; dump --overwrite "
                  "replaces it");
    EXPECT_TRUE(plan.Declined());
    EXPECT_TRUE(plan.LinkJob().resume[0]);
    EXPECT_EQ(plan.Steps().front().resumeFrom, 4096u);

    r.unattended.overwrite = true;
    r.unattended.resume = false;
    plan = PlanJob(r);
    EXPECT_FALSE(plan.Declined());
    EXPECT_FALSE(plan.LinkJob().resume[0]);
}

// A backup reads from the region's start to the end of the last sector the flash writes.
TEST_F(JobView, BackupEndsAtTheLastSectorWritten) {
    TempDir dir;
    struct Case {
        const char* name;
        std::uint32_t mask;
        std::uint64_t size;  // of the flash file
        bool overrun;
        std::array<std::uint32_t, 3> sizes;
    } cases[] = {
        {"Data, 512 KiB: eight whole 64 KiB sectors", 4, 512 * 1024, false, {0, 0, 0x80000}},
        {"Data, one byte less: the same sectors", 4, 512 * 1024 - 1, false, {0, 0, 0x80000}},
        {"Data, one byte more: a ninth sector", 4, 512 * 1024 + 1, false, {0, 0, 0x90000}},
        {"System, 9000 bytes: 8 KiB sectors at its start", 1, 9000, false, {0x4000, 0, 0}},
        {"System, 100 KiB: 64 KiB after the first 64 KiB", 1, 100 * 1024, false, {0x20000, 0, 0}},
        {"Image past its region by 100 bytes", 2, 0x500000 + 100, true, {0, 0x500000, 0x10000}},
        {"Data whole", 4, 0x300000, false, {0, 0, 0x300000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir / "flash.bin";
        test::WriteFile(file, std::string(c.size, 'z'));
        Job flash{JobKind::Flash, c.mask, {file, file, file}};
        const Job backup = BackupJob(flash, c.overrun, "/b", 0);
        EXPECT_EQ(backup.backupSizes, c.sizes);
    }
    EXPECT_EQ(SectorSpan(0x2500000, 0), 0u);
    EXPECT_EQ(SectorSpan(0x800000, 10), 0u);  // below the windows
}

// The summary after the job's own lines, from the step reports.
TEST_F(JobView, SummaryOfEachEnding) {
    const Job dump{JobKind::Dump, 0b111, {"s.bin", "i.bin", "d.bin"}};
    auto ok = [](int region, std::uint32_t bytes) {
        StepReport s;
        s.kind = StepKind::Dump;
        s.region = region;
        s.total = s.bytes = bytes;
        s.started = true;
        return s;
    };
    std::vector<StepReport> all = {ok(0, 0x800000), ok(1, 0x500000), ok(2, 0x300000)};
    FoldOptions timed;
    timed.seconds = 372;
    EXPECT_EQ(FoldJob(dump, all, 0, false, timed).summary,
              "Done: 3 regions, 16 MiB in 6:12, SHA-256 beside each file");
    const Job one{JobKind::Dump, 0b100, {"", "", "d.bin"}};
    EXPECT_EQ(FoldJob(one, {ok(2, 0x300000)}, 0, false, timed).summary,
              "Done: Data, 3 MiB in 6:12, SHA-256 beside the file");

    StepReport cut = ok(2, 148480);
    cut.total = 0x300000;
    cut.code = ERR_STOPPED;
    cut.part = "d.bin.part";
    EXPECT_EQ(FoldJob(one, {cut}, ERR_STOPPED, true).summary,
              "Stopped: Data, 148,480 bytes kept in d.bin.part — the next dump starts it over");
    const Job image{JobKind::Dump, 0b010, {"", "i.bin", ""}};
    StepReport imageCut = cut;
    imageCut.region = 1;
    imageCut.part = "i.bin.part";
    EXPECT_EQ(FoldJob(image, {imageCut}, ERR_STOPPED, true).summary,
              "Stopped: Image, 148,480 bytes kept in i.bin.part — DUMP continues it");
    imageCut.code = ERR_LINE_STATUS;
    FoldOptions cli;
    cli.style = SummaryStyle::CommandLine;
    const JobEnd lost = FoldJob(image, {imageCut}, ERR_LINE_STATUS, false, cli);
    EXPECT_EQ(lost.summary,
              "Failed: Image cut short, 148,480 bytes kept in i.bin.part — the next dump "
              "continues it");
    EXPECT_EQ(lost.failure, "not dumped: Image");

    StepReport refused;
    refused.kind = StepKind::Dump;
    refused.region = 2;
    refused.code = ERR_OPEN_FILE;
    refused.started = true;
    EXPECT_EQ(FoldJob(one, {refused}, ERR_OPEN_FILE, false).summary, "Failed: not dumped: Data");

    const Job flash{JobKind::Flash, 0b100, {"", "", "new.bin"}, {}, true};
    StepReport written;
    written.kind = StepKind::Flash;
    written.region = 2;
    written.bytes = written.total = 512 * 1024;
    written.started = true;
    written.verify = VerifyResult::Passed;
    EXPECT_EQ(FoldJob(flash, {written}, 0, false, timed).summary,
              "Done: Data flashed, 512 KiB in 6:12, read back and equal");
}

// Under the Russian module the summary, the fold's lines and the words are Russian.
TEST_F(JobView, RussianWords) {
    if (SelectTextModule(LANGUAGE_RUSSIAN) == nullptr)
        GTEST_SKIP() << "Quorlan.lng is not beside the test program";
    EXPECT_EQ(GroupedCount(148480), "148\u00a0480");
    EXPECT_EQ(SizeWords(3 * 1024 * 1024), "3 МиБ");
    const Job one{JobKind::Dump, 0b100, {"", "", "d.bin"}};
    const JobEnd end = FoldJob(one, {}, ERR_STOPPED, false);
    EXPECT_EQ(end.failure, "дамп не снят: Данные");
    EXPECT_EQ(end.regionLines.front(), "Данные: дамп не снят; d.bin остался прежним");
    EXPECT_EQ(ShortRegionName(2), std::string("Data"));  // scripts read the English names
}

}  // namespace
}  // namespace quorlan
