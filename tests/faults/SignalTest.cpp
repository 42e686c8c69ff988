// quorlan-cli in the middle of a dump when its terminal or SSH session goes away: SIGHUP stops it
// as Ctrl-C does (status 130, the transfer cancelled at the phone and its exit frame sent, what
// arrived kept in .part on the disk), and a --resume then makes the region whole byte for byte.
// A standard output or error whose reader went away (a closed pipe) loses the log, never the
// transfer: with no signal the dump finishes. At both speeds and with two block sizes.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "Files.h"
#include "ProcessRunner.h"
#include "Simulator.h"
#include "TempDir.h"

namespace quorlan::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kImage = 0x2000000, kImageSize = 0x500000;

enum class Gone {
    HangUp,          // SIGHUP alone (kill -HUP): the log files stay
    StdoutThenHup,   // the SSH session: the reader of stdout goes, then SIGHUP comes twice
                     // (the kernel's, and the shell's that passes it on to its jobs)
    OutputsNoSignal  // stdout and stderr closed, no signal: the dump must finish
};

struct Case {
    const char* name;
    Gone gone;
    std::uint32_t speed;
    std::uint32_t block;
};

std::vector<Case> Cases() {
    std::vector<Case> out;
    const std::pair<const char*, Gone> kinds[] = {{"hang_up", Gone::HangUp},
                                                  {"stdout_then_hang_up", Gone::StdoutThenHup},
                                                  {"outputs_closed", Gone::OutputsNoSignal}};
    for (const auto& [name, gone] : kinds) {
        for (std::uint32_t speed : {115200u, 460800u}) {
            for (std::uint32_t block : {1024u, 8192u})
                out.push_back({name, gone, speed, block});
        }
    }
    return out;
}

class DumpWhileTheTerminalGoes : public ::testing::TestWithParam<Case> {};

TEST_P(DumpWhileTheTerminalGoes, PartKeptAndResumedExactly) {
    const Case c = GetParam();
    TempDir dir;
    std::string error;
    ASSERT_TRUE(sim::MakeResourceFile(dir / "Quorlan.res", 1, &error)) << error;
    sim::SimConfig cfg;
    cfg.seed = 7;
    cfg.resourceFile = dir / "Quorlan.res";
    sim::Simulator phone(cfg);
    ASSERT_TRUE(phone.Start(&error)) << error;
    const Bytes flash = phone.ReadFlash(kImage, kImageSize);
    const std::vector<std::string> args = {"--port",   phone.DevicePath(),
                                           "--speed",  std::to_string(c.speed),
                                           "--block",  std::to_string(c.block),
                                           "--wait",   "30",
                                           "dump",     "--image",
                                           "image.bin"};
    const std::string part = dir / "image.bin.part";

    {
        ChildOutput output;
        output.outPipe = c.gone != Gone::HangUp;
        output.errPipe = c.gone == Gone::OutputsNoSignal;
        Process cli(ProgramDir() + "/quorlan-cli", args, dir.Path(), output);
        // Mid-dump: a good way into the region, far from its end.
        const std::uint32_t midBlock = 160u * 1024u / c.block;
        ASSERT_TRUE(phone.WaitFor(
            [midBlock](const sim::Event& e) {
                return e.kind == sim::EventKind::BlockSent && e.opcode == sim::OP_READ &&
                       e.number >= midBlock;
            },
            60s));
        const std::size_t mark = phone.EventCount();
        switch (c.gone) {
            case Gone::HangUp:
                cli.Signal(SIGHUP);
                break;
            case Gone::StdoutThenHup: {
                cli.CloseOutPipe();
                cli.Signal(SIGHUP);
                // The second one once the first was acted on (two at once would be one): the
                // transfer has been cancelled, the connection is being ended.
                const auto cancel = phone.WaitFor(
                    [](const sim::Event& e) {
                        return e.kind == sim::EventKind::BlockSent && e.opcode == sim::OP_READ &&
                               e.value == 0x18;
                    },
                    30s, mark);
                ASSERT_TRUE(cancel) << "the first SIGHUP did not stop the dump";
                cli.Signal(SIGHUP);
                break;
            }
            case Gone::OutputsNoSignal:
                cli.CloseOutPipe();
                cli.CloseErrPipe();
                break;
        }
        const auto status = cli.Wait(120s);
        ASSERT_TRUE(status) << "quorlan-cli did not end";
        if (c.gone == Gone::OutputsNoSignal) {
            // Nobody reads the log any more; the dump is whole all the same.
            EXPECT_EQ(*status, 0);
            EXPECT_TRUE(ReadFile(dir / "image.bin") == flash);
            EXPECT_FALSE(std::filesystem::exists(part));
            EXPECT_TRUE(phone.WaitForKind(sim::EventKind::Exit, 5s, mark));
            return;
        }
        EXPECT_EQ(*status, 130) << "not stopped as after Ctrl-C";
        if (c.gone == Gone::HangUp) {
            EXPECT_NE(cli.Stderr().find("quorlan-cli: stopped as asked"), std::string::npos)
                << cli.Stderr();
            EXPECT_NE(cli.Stdout().find("Stopped as asked: Image BIN (5 Mb), "), std::string::npos)
                << cli.Stdout();
        }
        // Cancelled at the phone (CAN as the answer to a block), and its exit frame sent.
        bool cancelled = false;
        for (const auto& e : phone.Events()) {
            if (e.kind == sim::EventKind::BlockSent && e.opcode == sim::OP_READ && e.value == 0x18)
                cancelled = true;
        }
        EXPECT_TRUE(cancelled) << "the phone was not told";
        EXPECT_TRUE(phone.WaitForKind(sim::EventKind::Exit, 5s, mark));
    }
    // What arrived is kept, with its record: a prefix of the region, never the file itself.
    EXPECT_FALSE(std::filesystem::exists(dir / "image.bin"));
    ASSERT_TRUE(std::filesystem::exists(part));
    EXPECT_TRUE(std::filesystem::exists(part + ".info"));
    const Bytes kept = ReadFile(part);
    ASSERT_GT(kept.size(), 0u);
    ASSERT_LT(kept.size(), flash.size());
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), flash.begin()))
        << "the part is not the start of the region";

    std::vector<std::string> resume = args;
    resume.push_back("--resume");
    const RunResult r = RunCli(resume, dir.Path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Image BIN (5 Mb): resumed at "), std::string::npos) << r.out;
    EXPECT_TRUE(ReadFile(dir / "image.bin") == flash) << "the resumed dump is not the region";
}

INSTANTIATE_TEST_SUITE_P(Signals, DumpWhileTheTerminalGoes, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name) + "_" +
                                    std::to_string(info.param.speed) + "_" +
                                    std::to_string(info.param.block);
                         });

}  // namespace
}  // namespace quorlan::test
