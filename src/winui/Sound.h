#pragma once
// The program's two sounds through PlaySound: the alert of a failure report ("chord") and the
// success of a ready loader ("tada"). Each starts without waiting; where the system has no sound
// device, or no such sound, nothing is heard and nothing else happens.
#include "link/LinkObserver.h"

namespace quorlan::winui {

enum class ProgramSound { Alert, Success };

void PlayProgramSound(ProgramSound sound);

// The link's alert, played from whichever thread reports the failure.
class WindowAlert final : public AlertSound {
public:
    void PlayAlert() override { PlayProgramSound(ProgramSound::Alert); }
};

}  // namespace quorlan::winui
