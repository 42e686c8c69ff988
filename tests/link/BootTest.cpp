// The boot against the phone simulator: handshake, S-record upload, loader set-up.
#include <cstdint>
#include <mutex>

#include "SimFixture.h"

namespace quorlan::test {
namespace {

using Lines_ = std::vector<std::string>;

class BootTest : public SimFixture {};

// What the link did to its port, at the link's time.
struct PortCall {
    enum Kind { Write, Drain, Speed, Close } kind;
    std::uint32_t value;  // bytes written, or the speed set
    std::uint32_t at;     // the link's clock
};

class RecordingPort final : public ForwardingPort {
public:
    RecordingPort(LinkClock& clock, std::vector<PortCall>& calls, std::mutex& mutex)
        : ForwardingPort(MakePosixPort()), clock_(clock), calls_(calls), mutex_(mutex) {}
    bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) override {
        const bool ok = ForwardingPort::Write(data, count, written);
        Add(PortCall::Write, static_cast<std::uint32_t>(written));
        return ok;
    }
    bool DrainOutput() override {
        Add(PortCall::Drain, 0);
        return ForwardingPort::DrainOutput();
    }
    bool SetLine(std::uint32_t speed, std::uint8_t byteSize, std::uint8_t parity,
                 std::uint8_t stopBits) override {
        Add(PortCall::Speed, speed);
        return ForwardingPort::SetLine(speed, byteSize, parity, stopBits);
    }
    void Close() override {
        Add(PortCall::Close, 0);
        ForwardingPort::Close();
    }

private:
    void Add(PortCall::Kind kind, std::uint32_t value) {
        std::lock_guard lock(mutex_);
        calls_.push_back({kind, value, clock_.TickMs()});
    }
    LinkClock& clock_;
    std::vector<PortCall>& calls_;
    std::mutex& mutex_;
};

class RecordingPortFactory final : public PortFactory {
public:
    RecordingPortFactory(LinkClock& clock, std::vector<PortCall>& calls, std::mutex& mutex)
        : clock_(clock), calls_(calls), mutex_(mutex) {}
    std::unique_ptr<Port> CreatePort() override {
        return std::make_unique<RecordingPort>(clock_, calls_, mutex_);
    }

private:
    LinkClock& clock_;
    std::vector<PortCall>& calls_;
    std::mutex& mutex_;
};

// USB serial drivers report their output drained while the adapter still holds the last bytes:
// before every change of the line's settings that follows a write (each speed switch of the
// boot, and handing the port back on close after the exit frame) the link drains the output and
// then waits the line time of the last write, at the speed it went out at, and 5 ms more. A
// change with nothing written since the last one waits for nothing.
TEST_F(BootTest, LineChangesWaitForTheLastBytesToLeaveTheAdapter) {
    std::vector<PortCall> calls;
    std::mutex mutex;
    link = std::make_unique<TestLink>(std::make_unique<RecordingPortFactory>(clock, calls, mutex),
                                      &clock);
    link->SetObserver(&obs);
    link->SetAlertSound(&sound);
    StartPhone();
    ASSERT_EQ(Boot(460800), 0);
    Disconnect();
    ASSERT_TRUE(phone->WaitForKind(sim::EventKind::Exit, std::chrono::seconds(5)));
    EXPECT_TRUE(phone->SpeedMismatches().empty());

    std::lock_guard lock(mutex);
    std::uint32_t speed = 38400;   // set up raw at 38400 by the open
    std::uint32_t writeSpeed = 0;  // the speed the last write went out at
    constexpr std::size_t kNone = SIZE_MAX;
    std::size_t write = kNone;  // the last write since the last change
    std::size_t drain = kNone;  // the drain after it
    int checked = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const PortCall& c = calls[i];
        switch (c.kind) {
            case PortCall::Write:
                write = i;
                writeSpeed = speed;
                drain = kNone;
                break;
            case PortCall::Drain:
                if (write != kNone)
                    drain = i;
                break;
            case PortCall::Speed:
            case PortCall::Close:
                if (write != kNone) {
                    SCOPED_TRACE("call " + std::to_string(i));
                    ASSERT_NE(drain, kNone) << "no drain after the write";
                    const std::uint32_t bytes = calls[write].value;
                    const std::uint32_t lineMs = (bytes * 10000 + writeSpeed - 1) / writeSpeed;
                    EXPECT_GE(c.at - calls[drain].at, lineMs + 5);
                    ++checked;
                }
                write = kNone;
                drain = kNone;
                if (c.kind == PortCall::Speed)
                    speed = c.value;
                break;
        }
    }
    // 0x7E then 38400; "AT**3" then 115200; the S8 line then the port's try of 460800 (and back
    // to 115200 with nothing written); the speed command then 460800; the exit frame then close.
    EXPECT_EQ(checked, 5);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().kind, PortCall::Close);
}

TEST_F(BootTest, At115200NoSpeedCommand) {
    StartPhone();
    ASSERT_EQ(Boot(115200), 0);
    EXPECT_EQ(LinesFrom(0),
              (Lines_{"black:Com port opened", "grey:Thread started", "grey:Port speed 115200",
                      "green:Phone switched to serial mode!"}));
    // Warning 6 comes after the green line, and nothing after it but the result.
    auto ev = obs.Events();
    ASSERT_GE(ev.size(), 3u);
    EXPECT_EQ(ev[ev.size() - 3].kind, Event::Log);
    EXPECT_EQ(ev[ev.size() - 2].kind, Event::ShowWarning);
    EXPECT_EQ(ev[ev.size() - 2].a, 6u);
    EXPECT_EQ(obs.Count(Event::Connected), 1u);
    EXPECT_EQ(phone->LoaderImage(), resource.image);
    EXPECT_EQ(phone->Uploads(), resource.blocks);
    EXPECT_EQ(FrameOpcodes(),
              (std::vector<std::uint8_t>{CMD_SET_BLOCK, CMD_UPLOAD, CMD_UPLOAD, CMD_MODE}));
    EXPECT_TRUE(phone->SpeedMismatches().empty());
    EXPECT_TRUE(link->LoaderActive());
    EXPECT_EQ(link->State(), STATE_IDLE);
    EXPECT_TRUE(link->LoaderReady());
    EXPECT_EQ(obs.bootRomAnswered.load(), 1);
    EXPECT_EQ(sound.alerts.load(), 0);

    // The upload's progress counts S-record characters in units of 4.
    for (const auto& e : ev) {
        if (e.kind == Event::ProgressBegin) {
            EXPECT_EQ(e.caption, "Sending...");
            EXPECT_EQ(e.a, SRecordLength(resource.image.size()));
            EXPECT_EQ(e.b, 4u);
            break;
        }
    }
    Disconnect();
    EXPECT_EQ(phone->WaitForKind(sim::EventKind::Exit, std::chrono::seconds(5)).has_value(), true);
}

TEST_F(BootTest, At460800WithSpeedCommand) {
    StartPhone();
    ASSERT_EQ(Boot(460800), 0);
    EXPECT_EQ(LinesFrom(0),
              (Lines_{"black:Com port opened", "grey:Thread started", "grey:Port speed 115200",
                      "grey:Port speed 460800", "green:Phone switched to serial mode!"}));
    auto frames = PhoneEvents(sim::EventKind::Frame);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].bytes, Hex("05 29 00 08 07 00"));
    EXPECT_EQ(phone->PhoneSpeed(), 460800u);
    EXPECT_TRUE(phone->SpeedMismatches().empty());
    Disconnect();
}

// A settings file may hold a speed below the loader's own (57600): the loader is told that speed
// and both ends switch to it, as for any other.
TEST_F(BootTest, SpeedBelowTheLoadersIsToldToTheLoader) {
    StartPhone();
    ASSERT_EQ(Boot(57600), 0);
    EXPECT_EQ(LinesFrom(0),
              (Lines_{"black:Com port opened", "grey:Thread started", "grey:Port speed 115200",
                      "grey:Port speed 57600", "green:Phone switched to serial mode!"}));
    auto frames = PhoneEvents(sim::EventKind::Frame);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].bytes, Hex("05 29 00 e1 00 00"));
    EXPECT_EQ(phone->PhoneSpeed(), 57600u);
    EXPECT_TRUE(phone->SpeedMismatches().empty());
    Disconnect();
}

// A port that does not hold the speed asked for is found before the phone is told to switch:
// the link takes the fastest speed the port holds, and says so.
TEST_F(BootTest, SpeedThePortDoesNotHoldFallsBack) {
    struct Case {
        std::set<std::uint32_t> notHeld;
        std::uint32_t used;
        Lines_ lines;
    } cases[] = {
        {{460800},
         230400,
         {"black:Com port opened", "grey:Thread started", "grey:Port speed 115200",
          "black:The port does not hold 460800 bit/s: using 230400", "grey:Port speed 230400",
          "green:Phone switched to serial mode!"}},
        {{460800, 230400},
         115200,
         {"black:Com port opened", "grey:Thread started", "grey:Port speed 115200",
          "black:The port does not hold 460800 bit/s: using 115200",
          "green:Phone switched to serial mode!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.used);
        auto faults = std::make_shared<FaultConfig>();
        faults->speedsNotHeld = c.notHeld;
        link = std::make_unique<TestLink>(std::make_unique<FaultPortFactory>(faults), &clock);
        link->SetObserver(&obs);
        obs.Clear();
        phone.reset();
        if (loaderFd >= 0)
            ::close(loaderFd);
        StartPhone();
        ASSERT_EQ(Boot(460800), 0);
        EXPECT_EQ(LinesFrom(0), c.lines);
        EXPECT_EQ(phone->PhoneSpeed(), c.used);
        EXPECT_TRUE(phone->SpeedMismatches().empty());
        for (const auto& e : PhoneEvents(sim::EventKind::Speed))
            EXPECT_LE(e.value, c.used);
        Disconnect();
    }
}

// The front end is told each speed the port is set to, the last one the speed the phone runs at:
// at a fixed speed with or without a change after the boot ROM's, a refused one, and the
// automatic choice.
TEST_F(BootTest, FrontEndIsToldEachSpeedThePortIsSetTo) {
    struct Case {
        std::uint32_t speed;
        bool autoSpeed;
        int refuse;  // the loader's answer to a speed command, 0: taken
        std::vector<std::uint32_t> told;
    } cases[] = {
        {115200, false, 0, {38400, 38400, 115200}},
        {460800, false, 0, {38400, 38400, 115200, 460800}},
        {230400, false, 0x47, {38400, 38400, 115200}},
        {115200, true, 0, {38400, 38400, 115200, 460800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.speed << (c.autoSpeed ? " auto" : ""));
        sim::SimConfig cfg;
        if (c.refuse != 0)
            cfg.faults.refuseSpeed = static_cast<std::uint8_t>(c.refuse);
        NewPhone(cfg);
        LinkSettings settings = SettingsFor(phone->DevicePath(), 8192);
        settings.speed = c.speed;
        settings.autoSpeed = c.autoSpeed;
        settings.loaderFile = loaderFd;
        ASSERT_EQ(link->Open(settings), 0);
        ASSERT_EQ(link->StartWorker(), 0);
        ASSERT_TRUE(obs.WaitForKind(Event::BootResult, std::chrono::seconds(60)));
        EXPECT_EQ(obs.LineSpeeds(), c.told);
        EXPECT_EQ(phone->PhoneSpeed(), c.told.back());
        Disconnect();
    }
}

TEST_F(BootTest, RefusedSpeedStaysAt115200) {
    sim::SimConfig cfg;
    cfg.faults.refuseSpeed = 0x47;
    StartPhone(cfg);
    ASSERT_EQ(Boot(230400), 0);
    EXPECT_EQ(LinesFrom(0),
              (Lines_{"black:Com port opened", "grey:Thread started", "grey:Port speed 115200",
                      "grey:Response [0x47]", "green:Phone switched to serial mode!"}));
    EXPECT_TRUE(phone->SpeedMismatches().empty());
    Disconnect();
}

TEST_F(BootTest, NoiseBeforeTheBootRomIsDropped) {
    sim::SimConfig cfg;
    cfg.faults.noise = Hex("00 FF 55 7E 2E 81 81");  // 0x81 inside noise is still a 0x81
    StartPhone(cfg);
    EXPECT_EQ(Boot(115200), 0);
    EXPECT_EQ(phone->LoaderImage(), resource.image);
    Disconnect();
}

TEST_F(BootTest, ResourceFileEndingAfterTheImageSendsNoUpload) {
    resource.blocks.clear();
    StartPhone();
    ASSERT_EQ(Boot(115200), 0);
    EXPECT_EQ(FrameOpcodes(), (std::vector<std::uint8_t>{CMD_SET_BLOCK, CMD_MODE}));
    EXPECT_TRUE(phone->Uploads().empty());
    Disconnect();
}

struct BrokenResource {
    const char* name;
    int cut;  // bytes the file keeps after the image (-1: cut inside the image)
    Lines_ reports;
    bool loaderActive;
};

// A damaged resource file is reported and ends the connection; nothing is read past its end.
TEST_F(BootTest, DamagedResourceFiles) {
    const BrokenResource cases[] = {
        {"block shorter than its length",
         2 + 60,
         {"red:Error (22) (Serial:1084)", "red:Error (22) (Serial_Base:106)"},
         true},
        {"length field cut short",
         1,
         {"red:Error (22) (Serial:1079)", "red:Error (22) (Serial_Base:106)"},
         true},
        {"image cut short",
         -1,
         {"red:Error (22) (Serial:946)", "red:Error (22) (Serial_Base:86)"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file(resource.header);
        const Bytes& image = resource.image;
        file.push_back(static_cast<std::uint8_t>(image.size()));
        file.push_back(static_cast<std::uint8_t>(image.size() >> 8));
        if (c.cut < 0) {
            file.insert(file.end(), image.begin(), image.begin() + image.size() / 2);
        } else {
            file.insert(file.end(), image.begin(), image.end());
            Bytes block = Pattern(100, 3);
            Bytes tail{100, 0};
            tail.insert(tail.end(), block.begin(), block.end());
            file.insert(file.end(), tail.begin(), tail.begin() + c.cut);
        }
        obs.Clear();
        if (loaderFd >= 0)
            ::close(loaderFd);
        phone.reset();
        StartPhone({}, &file);
        EXPECT_NE(Boot(115200), 0);
        WaitEnded();
        Lines_ expected = {"black:Com port opened", "grey:Thread started"};
        if (c.cut >= 0)
            expected.push_back("grey:Port speed 115200");
        expected.insert(expected.end(), c.reports.begin(), c.reports.end());
        expected.push_back("grey:Thread exit normally");
        expected.push_back("black:Com port closed");
        EXPECT_EQ(LinesFrom(0), expected);
        EXPECT_EQ(obs.Count(Event::Connected), 0u);
        // With the loader running, it is told to exit before the port closes.
        EXPECT_EQ(
            phone->WaitForKind(sim::EventKind::Exit, std::chrono::seconds(c.loaderActive ? 5 : 0))
                .has_value(),
            c.loaderActive);
        EXPECT_TRUE(phone->Uploads().empty());
    }
}

// The window's disconnect during the boot is served once the boot has finished.
TEST_F(BootTest, StopDuringTheBootIsKept) {
    StartPhone();
    obs.SetOnEvent([this](const Event& e) {
        if (e.kind == Event::ProgressBegin)
            link->RequestStop();
    });
    LinkSettings settings = SettingsFor(phone->DevicePath());
    settings.loaderFile = loaderFd;
    ASSERT_EQ(link->Open(settings), 0);
    ASSERT_EQ(link->StartWorker(), 0);
    WaitEnded();
    EXPECT_EQ(LinesFrom(0),
              (Lines_{"black:Com port opened", "grey:Thread started", "grey:Port speed 115200",
                      "green:Phone switched to serial mode!", "grey:Thread exit normally",
                      "black:Com port closed"}));
    EXPECT_TRUE(phone->WaitForKind(sim::EventKind::Exit, std::chrono::seconds(5)).has_value());
}

TEST_F(BootTest, SilentPhoneAfterOffer) {
    sim::SimConfig cfg;
    cfg.faults.noOk.enabled = true;
    StartPhone(cfg);
    EXPECT_EQ(Boot(115200), 2);
    WaitEnded();
    EXPECT_EQ(obs.bootRomAnswered.load(), 1);  // it offered the download, then fell silent
    EXPECT_EQ(LinesFrom(0), (Lines_{"black:Com port opened", "grey:Thread started",
                                    "red:Timeout (2) (Serial:358)", "red:Timeout (2) (Serial:428)",
                                    "red:Timeout (2) (Serial:983)", "red:Timeout (2) (Serial:955)",
                                    "red:Timeout (2) (Serial_Base:86)",
                                    "black:The phone did not answer as its boot ROM should: switch "
                                    "it off, check the cable, connect again and hold the power "
                                    "button.",
                                    "grey:Thread exit normally", "black:Com port closed"}));
}

}  // namespace
}  // namespace quorlan::test
