#pragma once
// Desktop event sounds. The window plays the alert of a failed operation and the success sound
// of a ready loader; each starts without waiting, and nothing happens without a sound service.
#include <memory>

#include "link/LinkObserver.h"

namespace quorlan::ui {

inline constexpr const char* SOUND_ALERT = "dialog-error";  // a failure report
inline constexpr const char* SOUND_SUCCESS = "complete";    // the loader is up

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Starts the named sound of the freedesktop sound theme and returns at once.
    virtual void Play(const char* eventId) = 0;
};

// libcanberra. Opening the context fails quietly when no sound service runs; then every Play
// does nothing.
std::unique_ptr<SoundPlayer> MakeDesktopSound();

// The link's alert through a SoundPlayer.
class AlertThroughPlayer final : public AlertSound {
public:
    explicit AlertThroughPlayer(SoundPlayer& player) : player_(player) {}
    void PlayAlert() override { player_.Play(SOUND_ALERT); }

private:
    SoundPlayer& player_;
};

}  // namespace quorlan::ui
