#include "Sound.h"

#include <canberra.h>

#include <mutex>

namespace quorlan::ui {

namespace {

class CanberraSound final : public SoundPlayer {
public:
    CanberraSound() {
        if (ca_context_create(&context_) != CA_SUCCESS) {
            context_ = nullptr;
            return;
        }
        ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Quorlan", nullptr);
    }
    ~CanberraSound() override {
        if (context_ != nullptr) {
            ca_context_destroy(context_);
        }
    }
    CanberraSound(const CanberraSound&) = delete;
    CanberraSound& operator=(const CanberraSound&) = delete;

    void Play(const char* eventId) override {
        // The alert can come from the link's worker thread; one context, one caller at a time.
        std::lock_guard lock(mutex_);
        if (context_ == nullptr || broken_) {
            return;
        }
        // ca_context_play returns before the sound ends. A context that cannot reach a sound
        // service is given up for the rest of the run.
        const int rc = ca_context_play(context_, 0, CA_PROP_EVENT_ID, eventId, nullptr);
        if (rc == CA_ERROR_NOTAVAILABLE || rc == CA_ERROR_NODRIVER || rc == CA_ERROR_DISCONNECTED) {
            broken_ = true;
        }
    }

private:
    std::mutex mutex_;
    ca_context* context_ = nullptr;
    bool broken_ = false;
};

}  // namespace

std::unique_ptr<SoundPlayer> MakeDesktopSound() {
    return std::make_unique<CanberraSound>();
}

}  // namespace quorlan::ui
