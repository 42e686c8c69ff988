// An unplugged adapter: the phone's line closes mid-boot, mid-dump and mid-flash. The link
// reports the failure and ends the connection within a bound, without spinning while it does,
// and a new connection (the adapter plugged in again: a new device) works.
#include <time.h>

#include <chrono>

#include "SimFixture.h"

namespace quorlan::test {
namespace {

using Clock = std::chrono::steady_clock;

struct HangUpCase {
    const char* name;
    std::uint8_t countFrom;
    std::uint64_t after;
    std::int32_t job;  // 0: the hang-up comes in the boot
};

class HangUp : public SimFixture, public ::testing::WithParamInterface<HangUpCase> {};

double ProcessCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

TEST_P(HangUp, EndsWithinABoundWithoutSpinningAndReconnects) {
    const HangUpCase c = GetParam();
    sim::SimConfig cfg;
    cfg.faults.countFrom = c.countFrom;
    cfg.faults.hangUpAfter = c.after;
    StartPhone(cfg);
    const std::string image = Path("system.bin");
    WriteFile(image, Pattern(20000, 5));
    const std::string dump = Path("data.bin");
    if (c.job == 0) {
        LinkSettings settings = SettingsFor(phone->DevicePath(), 1024);
        settings.loaderFile = loaderFd;
        ASSERT_EQ(link->Open(settings), 0);
        ASSERT_EQ(link->StartWorker(), 0);
    } else {
        ASSERT_EQ(Boot(115200, 1024), 0);
        const bool dumping = c.job == STATE_DUMP;
        ASSERT_TRUE(link->Submit(
            Job{dumping ? JobKind::Dump : JobKind::Flash, dumping ? 4u : 1u, {image, "", dump}}));
    }
    ASSERT_TRUE(phone->WaitForKind(sim::EventKind::HangUp, std::chrono::seconds(20)));
    // From the hang-up to the closed port: the time the link needs to notice and give up, and
    // the processor time it spends meanwhile (the phone's thread has ended by then).
    const auto wall0 = Clock::now();
    const double cpu0 = ProcessCpuSeconds();
    ASSERT_TRUE(obs.WaitFor(
        [](const std::vector<Event>& ev) {
            return !ev.empty() && ev.back().kind == Event::Log &&
                   ev.back().text == "Com port closed";
        },
        std::chrono::seconds(10)))
        << "the link did not end the connection";
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    const double cpu = ProcessCpuSeconds() - cpu0;
    link->JoinWorker();
    EXPECT_LT(wall, 5.0);
    EXPECT_LT(cpu, 0.5 * wall + 0.05) << "busy while waiting: " << cpu << " s of " << wall;
    EXPECT_FALSE(link->PortOpen());

    // The failure reached the user as the port's failed status, in red.
    bool reported = false;
    for (const auto& l : obs.Lines())
        reported = reported || l == "red:Error (19) (Serial:766)";
    EXPECT_TRUE(reported);
    if (c.job == STATE_DUMP) {
        EXPECT_FALSE(std::filesystem::exists(dump)) << "a cut dump became the dump file";
    }

    // Plugged in again: a new device, a new connection on the same link.
    phone.reset();
    ::close(loaderFd);
    loaderFd = -1;
    obs.Clear();
    StartPhone();
    ASSERT_EQ(Boot(115200, 1024), 0);
    RunJob(STATE_DUMP, 4, "", "", dump);
    EXPECT_EQ(RegionResults(), (std::vector<std::pair<int, int>>{{2, 0}}));
    EXPECT_TRUE(ReadFile(dump) == phone->ReadFlash(0x2500000, 0x300000));
    Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Line, HangUp,
                         ::testing::Values(HangUpCase{"boot", 0, 50, 0},
                                           HangUpCase{"dump", sim::OP_READ, 100000, STATE_DUMP},
                                           HangUpCase{"flash", sim::OP_WRITE, 3, STATE_FLASH}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorlan::test
