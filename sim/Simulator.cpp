// The simulator's public face: sets a phone up from its configuration, runs it on a thread of
// its own, and answers the test process's questions from what the phone stored and recorded.
#include "Simulator.h"

#include <sys/prctl.h>

#include "EventLog.h"
#include "Phone.h"
#include "PhoneStore.h"

namespace quorlan::sim {

// The phone lives inside Impl, so it exists only from a successful Start until Stop.
struct Simulator::Impl {
    Impl(const SimConfig& config, PhoneStore& store, EventLog& log) : phone(config, store, log) {}
    Phone phone;
};

Simulator::Simulator(SimConfig config)
    : config_(std::move(config)),
      store_(std::make_unique<PhoneStore>()),
      log_(std::make_unique<EventLog>()) {}

Simulator::~Simulator() {
    Stop();
}

bool Simulator::Start(std::string* error) {
    // A failed Start drops any phone built so far, so Start may be called again. The store and log
    // are kept.
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        impl_.reset();
        return false;
    };
    // Rejects a second Start while a phone thread or phone exists.
    if (thread_.joinable() || impl_)
        return fail("already started");
    // The log and the line's latency ticks share one start time, so event times and delivery ticks
    // line up.
    const auto started = std::chrono::steady_clock::now();
    log_->SetStart(started);
    std::string why;
    // Each Start reloads the flash from the seed and the image files before the phone is built.
    if (!store_->LoadFlash(config_.seed, config_.flashImage1, config_.flashImage2, &why))
        return fail(why);
    impl_ = std::make_unique<Impl>(config_, *store_, *log_);
    Phone& phone = impl_->phone;
    if (!config_.resourceFile.empty()) {
        LoaderResource res;
        if (!ReadResourceFile(config_.resourceFile, res, &why))
            return fail(why);
        phone.resource = std::move(res);
    }
    if (!config_.eventLog.empty() && !log_->OpenFile(config_.eventLog))
        return fail("cannot create event log " + config_.eventLog);
    // The line opens last, and devicePath_ receives the PC's side of the pty.
    if (!phone.line.Open(&devicePath_, &why))
        return fail(why);
    phone.line.SetStart(started);
    // running_ is set before the thread starts, so Running reports true as soon as Start returns.
    running_ = true;
    Event e;
    e.kind = EventKind::Started;
    e.text = devicePath_;
    log_->Record(std::move(e));
    thread_ = std::thread([this] {
        // A phone answers within microseconds. The default timer slack (50 us) would make each
        // paced byte and each answer late by that much, and the PC would be blamed for it.
        ::prctl(PR_SET_TIMERSLACK, 1UL);
        impl_->phone.Run();
        // Phone::Run returns only after a stop or a hang-up. running_ is cleared before the
        // Stopped event is logged.
        running_ = false;
        Event stopped;
        stopped.kind = EventKind::Stopped;
        log_->Record(std::move(stopped));
    });
    return true;
}

void Simulator::Stop() {
    if (thread_.joinable()) {
        // RequestStop makes the phone's next wait throw Unwind::Stop, and join waits for the
        // thread to finish. Only then is the phone destroyed, since the thread uses it until the
        // end.
        impl_->phone.line.RequestStop();
        thread_.join();
    }
    impl_.reset();
    running_ = false;
    // The log file is closed on every Stop, including the one the destructor makes, whether or not
    // a thread ran.
    log_->CloseFile();
}

bool Simulator::Running() const {
    return running_;
}

std::vector<uint8_t> Simulator::ReadFlash(uint32_t address, uint32_t length) const {
    return store_->ReadFlash(address, length);
}

void Simulator::WriteFlash(uint32_t address, const std::vector<uint8_t>& data) {
    // The data's size is narrowed to the store's 32-bit length.
    store_->WriteFlash(address, data.data(), static_cast<uint32_t>(data.size()));
}

bool Simulator::SaveFlash(int window, const std::string& path, std::string* error) const {
    return store_->SaveFlash(window, path, error);
}

std::vector<uint8_t> Simulator::LoaderImage() const {
    return store_->LoaderImage();
}

std::vector<std::vector<uint8_t>> Simulator::Uploads() const {
    return store_->Uploads();
}

std::vector<SectorViolation> Simulator::Violations() const {
    return store_->Violations();
}

std::vector<SpeedMismatch> Simulator::SpeedMismatches() const {
    return store_->Mismatches();
}

uint32_t Simulator::PhoneSpeed() const {
    return store_->phoneSpeed.load();
}

std::vector<Event> Simulator::Events() const {
    return log_->Events();
}

size_t Simulator::EventCount() const {
    return log_->Count();
}

std::optional<Event> Simulator::WaitFor(const std::function<bool(const Event&)>& match,
                                        std::chrono::milliseconds timeout, size_t from) const {
    return log_->WaitFor(match, timeout, from);
}

std::optional<Event> Simulator::WaitForKind(EventKind kind, std::chrono::milliseconds timeout,
                                            size_t from) const {
    return WaitFor([kind](const Event& e) { return e.kind == kind; }, timeout, from);
}

}  // namespace quorlan::sim
