// Seeded line noise on the simulated line (flipped bits and dropped bytes in both directions):
// every damaged block is caught by its CRC or by the protocol, and no dump that reports success
// differs from the flash. A flash that reports success left exactly the file in the flash.
#include "SimFixture.h"

namespace quorlan::test {
namespace {

class Noise : public SimFixture, public ::testing::WithParamInterface<std::uint64_t> {};

TEST_P(Noise, NoSuccessWithDamagedData) {
    sim::SimConfig cfg;
    cfg.byteTimeoutMs = 50;  // a frame cut by a dropped byte is answered soon
    cfg.transferTimeoutMs = 2000;
    cfg.faults.lineNoise = sim::LineNoise{GetParam(), 3, 1, true, true};
    StartPhone(cfg);
    const int boot = Boot(115200, 8192);
    if (boot != 0) {
        // Noise on the resource upload or a command: reported, never taken for success.
        EXPECT_FALSE(obs.Lines().empty());
        return;
    }
    const std::string dump = Path("data.bin");
    const std::string image = Path("system.bin");
    const Bytes file = Pattern(200000, static_cast<unsigned>(GetParam()));
    WriteFile(image, file);
    const Bytes systemBefore = phone->ReadFlash(0x1000000, 200000);
    for (int round = 0; round < 2 && link->PortOpen(); ++round) {
        RunJob(STATE_DUMP, 4, "", "", dump);
        const auto results = RegionResults();
        ASSERT_FALSE(results.empty());
        if (results.back().second == 0) {
            EXPECT_TRUE(ReadFile(dump) == phone->ReadFlash(0x2500000, 0x300000))
                << "a dump reported as good differs from the flash";
        }
        if (!link->PortOpen())
            break;
        RunJob(STATE_FLASH, 1, image);
        const auto after = RegionResults();
        if (after.back().second == 0) {
            EXPECT_TRUE(phone->ReadFlash(0x1000000, 200000) == file)
                << "a flash reported as good left other data";
        }
    }
    std::size_t damage = 0;
    for (const auto& e : phone->Events()) {
        if (e.kind == sim::EventKind::Fault && e.text.rfind("noise_", 0) == 0)
            ++damage;
    }
    EXPECT_GT(damage, 0u) << "the noise never hit";
    if (link->PortOpen()) {
        link->RequestStop();
        WaitEnded();
    } else {
        WaitEnded();
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, Noise, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

}  // namespace
}  // namespace quorlan::test
