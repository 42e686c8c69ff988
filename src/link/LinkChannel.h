#pragma once
// What the block protocol needs of the link around it: the port channel (writes, all-or-nothing
// reads with a time limit, dropping a broken frame), the link's reports, log and hints, its stop
// flags and the front end's observer. SerialLink implements it; a test may put its own in place.
#include <cstdint>
#include <string>

#include "LinkError.h"
#include "LinkObserver.h"

namespace quorlan {

// A result byte the loader sent, or the failure that kept one from being read. `refused` is set
// when the loader itself answered nonzero: a report of that answer adds the hint that the loader
// refused a command (a failed read earns none).
struct LoaderAnswer {
    LinkError code = ERR_NONE;
    bool refused = false;
    operator LinkError() const { return code; }
};

class LinkChannel {
public:
    virtual ~LinkChannel() = default;

    virtual LinkError Write(const void* bytes, std::uint32_t count,
                            std::uint32_t* written = nullptr) = 0;
    virtual LinkError WriteByte(std::uint8_t value) = 0;
    // Exactly `count` bytes within `limitMs`, or none: ERR_TIMEOUT, ERR_STOPPED (a stop ended the
    // wait), ERR_LINE_STATUS (the port hung up). `wakeAt` (at least count): the bytes the wait
    // may let arrive before it wakes (the rest of a frame that follows at once).
    virtual LinkError ReadExact(void* buffer, std::uint32_t count, std::uint32_t limitMs,
                                std::uint32_t wakeAt = 0) = 0;
    // Drops what the input queue holds (the rest of a frame that failed).
    virtual void DiscardInput() = 0;

    // A red report line "<text> (<module>:<site>)" with the alert; returns `code`.
    virtual LinkError Report(LinkError code, const char* module, int site) = 0;
    // The same for a loader's answer: a refusal is followed by the hint that says what it means.
    virtual LinkError Report(const LoaderAnswer& answer, const char* module, int site) = 0;
    virtual void Log(const std::string& text, Colour colour) = 0;
    // One hint line, at most once per text and connection.
    virtual void Hint(int textId) = 0;
    virtual LinkObserver& Observer() = 0;

    // The user asked to stop, or the worker is ending.
    virtual bool StopAsked() const = 0;
    // The worker is ending (a stopping report, or the stop reached the worker's loop).
    virtual bool StopRequested() const = 0;
    // The port has hung up: nothing more will arrive in this connection.
    virtual bool LineGone() const = 0;

    // The block size of the connection, as the frames carry it (never 0).
    virtual std::uint16_t BlockSize16() const = 0;
    // How long the line must be silent to count as quiet.
    virtual std::uint32_t QuietMs() const = 0;
    virtual std::uint32_t TickMs() = 0;
};

}  // namespace quorlan
