#pragma once
// The calls through which the link reaches its front end (the window or the command line).
// Every call is synchronous: when it returns, its effect has taken place.
#include <cstdint>

#include "JobTypes.h"

namespace quorlan {

// Log colours as packed values: red in the low byte, then green, then blue.
using Colour = std::uint32_t;
inline constexpr Colour COLOUR_BLACK = 0;
inline constexpr Colour COLOUR_GREY = 0x7F7F7F;   // 127, 127, 127
inline constexpr Colour COLOUR_GREEN = 0x32C832;  // 50, 200, 50
inline constexpr Colour COLOUR_RED = 0x0000FF;    // 255, 0, 0

inline constexpr int COLOUR_R(Colour c) {
    return c & 0xFF;
}
inline constexpr int COLOUR_G(Colour c) {
    return (c >> 8) & 0xFF;
}
inline constexpr int COLOUR_B(Colour c) {
    return (c >> 16) & 0xFF;
}

class LinkObserver {
public:
    virtual ~LinkObserver() = default;

    // One log line in the given colour; the front end adds the time prefix.
    virtual void OnLog(const char* text, Colour colour) = 0;
    // startText may be null; a given start text is logged in `colour`.
    virtual void OnProgressBegin(const char* startText, const char* caption, std::uint32_t total,
                                 std::uint32_t unit, Colour colour) = 0;
    virtual void OnProgressStep(std::uint32_t done, std::uint32_t unit) = 0;
    // endText may be null.
    virtual void OnProgressEnd(const char* endText, Colour colour) = 0;
    virtual void OnConnected() = 0;
    virtual void OnBusy() = 0;
    virtual void OnWorkerEnded() = 0;
    // Returns when the user has closed the warning (or at once when it is hidden).
    virtual void OnShowWarning(int stringId) = 0;

    // A line in the normal colour that tells what a report above it means and what to try (the
    // line hung up, the phone's boot ROM did not answer, ...). A front end that keeps hints apart
    // (the command line prints them to its error output) overrides this.
    virtual void OnHint(const char* text) { OnLog(text, COLOUR_BLACK); }
    // A region's transfer begins (region 0..2: System, Image, Data).
    virtual void OnRegionStart(int /*region*/, bool /*flash*/) {}
    // The phone's boot ROM has answered (its 0x81 was taken): from here the boot runs on its own,
    // and every wait it makes has a limit. Before it, a connection may wait for a phone for good.
    virtual void OnBootRomAnswered() {}
    // The port now runs at `bitsPerSecond`: made each time the link sets the port's speed (the
    // speed a connection opens at, the boot's changes, the loader's speed, a step down on line
    // errors), so that what a front end shows is the speed the bytes travel at. Trial settings
    // that the link takes back at once are not told.
    virtual void OnLineSpeed(std::uint32_t /*bitsPerSecond*/) {}
    // What one step of a job did (a region dumped, saved before a flash, or flashed and read
    // back), once it has ended, on every path: also for a step a stop or a failure kept from
    // starting. Front ends fold these into the job's end (src/jobs/JobReport.h) instead of
    // reading log lines.
    virtual void OnStepResult(const StepReport& /*step*/) {}
    // The boot's work ended: 0 when the loader is up and took its block size and idle mode, else
    // the first error code it met (the loader may still be up: OnConnected tells).
    virtual void OnBootResult(int /*errorCode*/) {}
    // A dump or flash job ended, on every path: 0 when both mode commands and every selected
    // region succeeded, else the first error code the job met. Made after OnConnected when the
    // job calls it.
    virtual void OnJobResult(int /*errorCode*/) {}
    // The line has hung up (the cable or the adapter was pulled): nothing more of the connection
    // will run. Made once per connection, with the report that first saw it.
    virtual void OnLineLost() {}
};

// An observer that shows nothing: the link's stand-in until a front end is set, and a base for
// tools that want only a few of the calls.
class QuietLinkObserver : public LinkObserver {
public:
    void OnLog(const char*, Colour) override {}
    void OnProgressBegin(const char*, const char*, std::uint32_t, std::uint32_t, Colour) override {}
    void OnProgressStep(std::uint32_t, std::uint32_t) override {}
    void OnProgressEnd(const char*, Colour) override {}
    void OnConnected() override {}
    void OnBusy() override {}
    void OnWorkerEnded() override {}
    void OnShowWarning(int) override {}
};

// The link asks for its alert sound through this; the link itself links no sound library.
class AlertSound {
public:
    virtual ~AlertSound() = default;
    virtual void PlayAlert() = 0;
};

}  // namespace quorlan
