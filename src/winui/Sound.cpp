#include "Sound.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <mmsystem.h>

namespace quorlan::winui {

void PlayProgramSound(ProgramSound sound) {
    // The sound by its old name first: an association in the registry, else the file in the
    // system's media folder. Systems without it still have the event aliases of their own scheme:
    // the critical stop for a failure, the notification for success.
    const bool alert = sound == ProgramSound::Alert;
    const DWORD common = SND_ASYNC | SND_NODEFAULT | SND_NOWAIT;
    if (PlaySoundW(alert ? L"chord.wav" : L"tada.wav", nullptr, common)) {
        return;
    }
    PlaySoundW(alert ? L"SystemHand" : L"SystemAsterisk", nullptr, SND_ALIAS | common);
}

}  // namespace quorlan::winui
