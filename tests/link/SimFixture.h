#pragma once
// The real link against the phone simulator over a pseudo-terminal.
#include <fcntl.h>
#include <unistd.h>

#include <bit>

#include "LinkFixture.h"
#include "Simulator.h"
#include "TempDir.h"

namespace quorlan::test {

class SimFixture : public ::testing::Test {
public:
    SimFixture() {
        resourcePath = dir + "/Quorlan.res";
        resource = sim::MakeSyntheticResource(7, 1000, 3000, 700);
        link = std::make_unique<TestLink>(std::make_unique<PosixPortFactory>(), &clock);
        link->SetObserver(&obs);
        link->SetAlertSound(&sound);
    }
    ~SimFixture() override {
        link.reset();
        phone.reset();
        if (loaderFd >= 0)
            ::close(loaderFd);
    }

    // Writes the resource file (as given, or the synthetic one) and starts the phone.
    void StartPhone(sim::SimConfig cfg = {}, const Bytes* rawResource = nullptr) {
        if (rawResource != nullptr) {
            WriteFile(resourcePath, *rawResource);
        } else {
            std::string error;
            ASSERT_TRUE(sim::WriteResourceFile(resourcePath, resource, &error)) << error;
            cfg.resourceFile = resourcePath;
        }
        loaderFd = ::open(resourcePath.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(loaderFd, 0);

        phone = std::make_unique<sim::Simulator>(cfg);
        std::string error;
        ASSERT_TRUE(phone->Start(&error)) << error;
    }

    // A new phone in place of the running one, and a fresh log.
    void NewPhone(sim::SimConfig cfg) {
        phone.reset();
        if (loaderFd >= 0)
            ::close(loaderFd);
        loaderFd = -1;
        obs.Clear();
        StartPhone(cfg);
    }

    // The link on the real clock: for phones whose delays are real and longer than the fake
    // clock's 2000 ms take in real time.
    void UseRealClock() {
        link = std::make_unique<TestLink>(std::make_unique<PosixPortFactory>(), nullptr);
        link->SetObserver(&obs);
        link->SetAlertSound(&sound);
    }
    // The same with a port that counts the line errors `faults` makes up.
    void UseRealClock(std::shared_ptr<FaultConfig> faults) {
        link = std::make_unique<TestLink>(std::make_unique<FaultPortFactory>(std::move(faults)),
                                          nullptr);
        link->SetObserver(&obs);
        link->SetAlertSound(&sound);
    }

    // Connects as the window does and waits for the boot's outcome.
    int Boot(std::uint32_t speed = 115200, std::uint32_t blockSize = 8192) {
        LinkSettings settings = SettingsFor(phone->DevicePath(), blockSize);
        settings.speed = speed;
        settings.loaderFile = loaderFd;
        settings.autoSpeed = autoSpeed;
        if (link->Open(settings) != 0)
            return -1;
        if (link->StartWorker() != 0)
            return -1;
        if (!obs.WaitForKind(Event::BootResult, std::chrono::seconds(60)))
            return -1;
        for (const auto& e : obs.Events()) {
            if (e.kind == Event::BootResult)
                return static_cast<int>(e.b);
        }
        return -1;
    }

    // Starts a job and waits until the worker is idle again (OnConnected) or has ended.
    void RunJob(std::int32_t state, std::uint32_t mask, const std::string& f1 = "",
                const std::string& f2 = "", const std::string& f3 = "") {
        const JobKind kind = state == STATE_FLASH ? JobKind::Flash : JobKind::Dump;
        RunJob(Job{kind, mask, {f1, f2, f3}});
    }
    void RunJob(const Job& job) {
        jobFrom = obs.Events().size();
        ASSERT_TRUE(link->Submit(job));
        const std::size_t from = jobFrom;
        const std::size_t regions = static_cast<std::size_t>(std::popcount(job.regionMask & 7u));
        // The job is over when it tells its end (on every path), or the connection ended; every
        // selected region has its result by then.
        ASSERT_TRUE(obs.WaitFor(
            [from, regions](const std::vector<Event>& ev) {
                std::size_t results = 0;
                bool end = false;
                for (std::size_t i = from; i < ev.size(); ++i) {
                    if (ev[i].kind == Event::RegionResult)
                        ++results;
                    if (ev[i].kind == Event::JobResult || ev[i].kind == Event::WorkerEnded)
                        end = true;
                }
                return end && results == regions;
            },
            std::chrono::seconds(120)));
    }

    void Disconnect() {
        link->RequestStop();
        WaitEnded();
    }
    void WaitEnded() {
        ASSERT_TRUE(obs.WaitFor(
            [](const std::vector<Event>& ev) {
                return !ev.empty() && ev.back().kind == Event::Log &&
                       ev.back().text == "Com port closed";
            },
            std::chrono::seconds(60)));
        link->JoinWorker();
    }

    // Log lines from event index `from` on, with the elapsed time shown as [mm:ss].
    std::vector<std::string> LinesFrom(std::size_t from) const {
        std::vector<std::string> out;
        const auto ev = obs.Events();
        for (std::size_t i = from; i < ev.size(); ++i) {
            const auto& e = ev[i];
            const bool line =
                e.kind == Event::Log ||
                ((e.kind == Event::ProgressBegin || e.kind == Event::ProgressEnd) && e.hasText);
            if (!line)
                continue;
            out.push_back(Line(ColourName(e.colour), MaskElapsed(e.text)));
        }
        return out;
    }
    static std::string MaskElapsed(std::string text) {
        const std::string key = "Time elapsed [";
        const auto at = text.find(key);
        if (at == std::string::npos || text.size() < at + key.size() + 6)
            return text;
        const std::string t = text.substr(at + key.size(), 6);
        auto digit = [](char c) { return c >= '0' && c <= '9'; };
        if (digit(t[0]) && digit(t[1]) && t[2] == ':' && digit(t[3]) && digit(t[4]) &&
            t[5] == ']') {
            text.replace(at + key.size(), 5, "mm:ss");
        }
        return text;
    }
    std::vector<std::string> JobLines() const { return LinesFrom(jobFrom); }

    std::vector<sim::Event> PhoneEvents(sim::EventKind kind) const {
        std::vector<sim::Event> out;
        for (auto& e : phone->Events()) {
            if (e.kind == kind)
                out.push_back(e);
        }
        return out;
    }
    std::vector<std::uint8_t> FrameOpcodes(std::size_t from = 0) const {
        std::vector<std::uint8_t> out;
        auto frames = PhoneEvents(sim::EventKind::Frame);
        for (std::size_t i = from; i < frames.size(); ++i)
            out.push_back(frames[i].opcode);
        return out;
    }
    std::vector<std::pair<int, int>> RegionResults() const {
        std::vector<std::pair<int, int>> out;
        for (const auto& e : obs.Events()) {
            if (e.kind == Event::RegionResult)
                out.emplace_back(e.a, static_cast<int>(e.b));
        }
        return out;
    }
    std::vector<int> JobResults() const {
        std::vector<int> out;
        for (const auto& e : obs.Events()) {
            if (e.kind == Event::JobResult)
                out.push_back(static_cast<int>(e.b));
        }
        return out;
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    bool autoSpeed = false;  // Boot asks for the fastest speed, and may step down

    TempDir temp;  // first: removed after everything that uses it
    std::string dir = temp.Path().string();
    std::string resourcePath;
    sim::LoaderResource resource;
    int loaderFd = -1;
    std::unique_ptr<sim::Simulator> phone;
    FakeClock clock;
    RecordingObserver obs;
    RecordingSound sound;
    std::unique_ptr<TestLink> link;
    std::size_t jobFrom = 0;
};

}  // namespace quorlan::test
