// quorlan-sim as a program: the resource file it makes, and a phone reached through --link.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "ProcessRunner.h"
#include "Simulator.h"
#include "TempDir.h"
#include "TestPc.h"

namespace quorlan::simtest {
namespace {

// The program's exit status, or -1 when it did not end within ten seconds.
int WaitExit(test::Process& program) {
    return program.Wait(10s).value_or(-1);
}

// Waits at most 5 s for quorlan-sim to make its link.
bool WaitForLink(const std::string& link) {
    auto deadline = Clock::now() + 5s;
    struct stat st {};
    while (::lstat(link.c_str(), &st) != 0 && Clock::now() < deadline) {
        pollfd none{};
        ::poll(&none, 0, 5);
    }
    return ::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(SimProgram, MakeResWritesALoaderAndTwoBlocks) {
    test::TempDir dir;
    std::string path = dir.File("made.res");
    test::Process program(QUORLAN_SIM_EXE, {"--make-res", path}, dir.Path());
    ASSERT_GT(program.Pid(), 0);
    ASSERT_EQ(WaitExit(program), 0);
    sim::LoaderResource res;
    std::string error;
    ASSERT_TRUE(sim::ReadResourceFile(path, res, &error)) << error;
    EXPECT_FALSE(res.image.empty());
    EXPECT_EQ(res.blocks.size(), 2u);
}

TEST(SimProgram, LinkServesThePhoneUntilTerminated) {
    test::TempDir dir;
    std::string link = dir.File("phone");
    std::string events = dir.File("events.jsonl");
    test::Process program(QUORLAN_SIM_EXE,
                          {"--link", link, "--events", events, "--no-ok", "--repeat-faults"},
                          dir.Path());
    ASSERT_GT(program.Pid(), 0);
    // The link appears once the pty is up.
    ASSERT_TRUE(WaitForLink(link));
    struct stat st {};
    {
        TestPc pc;
        ASSERT_TRUE(pc.Open(link));
        ASSERT_TRUE(pc.WaitFor(0x81));
        pc.WriteByte(0x7E);
        pc.Write("AT\r");
        // An offer sent before the phone took our 0x7E may come first.
        std::string echo = pc.ReadUntil("AT\r");
        echo.erase(0, echo.find_first_not_of('\x81'));
        EXPECT_EQ(echo, "AT\r");
        EXPECT_EQ(pc.ReadUntil("OK\r\n", 300ms), "");  // --no-ok
    }
    program.Signal(SIGTERM);
    EXPECT_EQ(WaitExit(program), 0);
    EXPECT_NE(::lstat(link.c_str(), &st), 0) << "link left behind";
    std::ifstream in(events);
    std::string line;
    bool handshake = false, fault = false;
    while (std::getline(in, line)) {
        auto j = nlohmann::json::parse(line);
        handshake |= j["event"] == "handshake";
        fault |= j["event"] == "fault" && j["text"] == "no_ok";
    }
    EXPECT_TRUE(handshake);
    EXPECT_TRUE(fault);
}

TEST(SimProgram, FailOnSpeedMismatchEndsWithStatus3AndSaysWhere) {
    struct Case {
        const char* name;
        speed_t pcSpeed;  // of the PC's 0x7E and its AT line; the boot ROM is at 38400
        int status;
    } cases[] = {{"PC at the phone's speed", B38400, 0}, {"PC at 115200", B115200, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string link = dir.File("phone");
        test::Process program(QUORLAN_SIM_EXE, {"--link", link, "--fail-on-speed-mismatch"},
                              dir.Path());
        ASSERT_GT(program.Pid(), 0);
        ASSERT_TRUE(WaitForLink(link));
        {
            TestPc pc;
            // The PC keeps its speed until it has the answer: the phone takes the speed of the
            // PC's side as it reads, not as the PC writes.
            ASSERT_TRUE(pc.Open(link, c.pcSpeed));
            ASSERT_TRUE(pc.WaitFor(0x81));
            pc.WriteByte(0x7E);
            pc.Write("AT\r");
            // The echo shows that the phone took the 0x7E.
            EXPECT_NE(pc.ReadUntil("AT\r"), "");
        }
        program.Signal(SIGTERM);
        EXPECT_EQ(WaitExit(program), c.status);
        const std::string text = program.Stderr();
        if (c.status != 0) {
            EXPECT_NE(text.find("speed mismatch: the PC's side was at 115200 bit/s, the phone at "
                                "38400, at byte 1 from the PC (boot offer)"),
                      std::string::npos)
                << text;
        } else {
            EXPECT_EQ(text.find("speed mismatch"), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace quorlan::simtest
