#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Bytes.h"
#include "Files.h"
#include "LinkTestSupport.h"
#include "Pty.h"
#include "SerialLink.h"

namespace quorlan::test {

// A link on a fast fake clock, wired to a recording observer and sound, whose port is a real
// POSIX port that fails only the steps a test names.
class LinkFixture : public ::testing::Test {
protected:
    LinkFixture() {
        link = std::make_unique<TestLink>(std::make_unique<FaultPortFactory>(faults), &clock);
        settings = SettingsFor(pty.SlavePath());
        link->SetObserver(&obs);
        link->SetAlertSound(&sound);
    }
    int OpenPty() { return link->Open(settings); }
    // Opens the port and forgets the lines of the opening.
    void OpenQuiet() {
        ASSERT_EQ(OpenPty(), 0);
        obs.Clear();
        sound.alerts = 0;
    }
    std::vector<std::string> Lines() const { return obs.Lines(); }

    std::shared_ptr<FaultConfig> faults = std::make_shared<FaultConfig>();
    FakeClock clock;
    RecordingObserver obs;
    RecordingSound sound;
    Pty pty;
    LinkSettings settings;           // what OpenPty hands the link (the pty, 1024-byte blocks)
    std::unique_ptr<TestLink> link;  // last: destroyed first
};

}  // namespace quorlan::test
