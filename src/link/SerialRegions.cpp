// Module "Serial_XM", its second half: the region operations on top of the block protocol: a
// dump into its file (fresh, or continuing a cut one), a flash from a file, and the read-back that
// compares a flashed region with its file. The block protocol itself is BlockProtocol.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "JobCheck.h"
#include "SerialLink.h"
#include "app/TextIds.h"
#include "app/Texts.h"
#include "system/Files.h"

namespace quorlan {
namespace {

constexpr const char* kModule = "Serial_XM";

// The start of the flash sector that holds `offset` of `window` (the sectors SectorRoom knows).
std::uint32_t SectorStart(std::uint32_t offset, int window) {
    const bool big = window == 1 ? offset >= 0x10000 : offset <= 0x7F0000;
    return offset - offset % (big ? 0x10000u : 0x2000u);
}

}  // namespace

// ---------------------------------------------------------------- regions

SerialLink::RegionResult SerialLink::DumpRegion(const std::string& fileName, std::uint32_t address,
                                                std::uint32_t size, int region, bool resume) {
    RegionResult out;
    auto fail = [&out](LinkError code) {
        out.code = code;
        return out;
    };
    int window = 0;
    std::uint32_t offset = 0;
    if (const auto w = static_cast<LinkError>(CheckWindow(address, size, window, offset));
        w != ERR_NONE) {
        return fail(Report(w, kModule, w == ERR_ADDRESS ? 423 : 428));
    }
    // The region goes into "<name>.part" and replaces <name> only when all of it arrived and
    // is on the disk: an earlier good dump is never lost to a failed one. A .part that cannot be
    // made is refused before the phone is asked for anything.
    DumpFile dump;
    const PartRegion part{region < 0 ? 0 : region, address, size, BlockSize16()};
    std::uint32_t from = 0;
    if (resume && !RegionResumable(region))
        resume = false;  // what was stored cannot be trusted: started over (the front end says so)
    if (resume) {
        if (const LinkError e = ResumeDump(dump, fileName, part, from); e != ERR_NONE) {
            out.part = dump.IsOpen() ? dump.Target().Part() : std::string();
            return fail(e);
        }
    } else if (const DumpStatus started = dump.Start(fileName, part); !started.Ok()) {
        Log(DescribeDumpStatus(started, fileName, region), COLOUR_BLACK);
        return fail(Report(ERR_OPEN_FILE, kModule, 435));
    }
    out.part = dump.Target().Part();
    out.resumedAt = from;
    out.bytes = from;
    bool recordWarned = false;
    const auto store = [&](const std::uint8_t* bytes, std::size_t count) {
        const DumpStatus stored = dump.Append(bytes, count);
        if (stored.fault == DumpFault::Record) {
            // Stored, but a resume would start earlier than it could: say so once, go on.
            if (!recordWarned)
                Log(DescribeDumpStatus(stored, fileName, region), COLOUR_BLACK);
            recordWarned = true;
            return ERR_NONE;
        }
        return stored.Ok() ? ERR_NONE : ERR_WRITE;
    };
    const std::time_t t0 = std::time(nullptr);
    // `at`: what the .part holds. After a step down the read goes on from there, so the blocks
    // stored before it stay as they arrived and nothing is read twice.
    std::uint32_t at = from;
    BlockProtocol::Received received;
    bool onLine = false;  // the transfer failed on the line
    std::uint64_t faults = LineFaults();
    for (;;) {
        if (const LinkError e = SendCommand(CMD_READ, address + at, size - at); e != ERR_NONE)
            return fail(Report(e, kModule, 431));
        received = blocks_.ReceiveBlocks(store, size - at);
        at += received.bytes;
        out.bytes = at;  // what the .part holds, for the stop line
        onLine = FailedOnLine(received.code, faults);
        if (!onLine || !CanStepDown() || LineGone())
            break;
        blocks_.ReadResultAfterCancel();  // the loader's answer to our CAN
        if (!StepDown(MODE_DUMP))
            return fail(Report(received.code, kModule, 443));
        faults = LineFaults();  // after the change of speed, which may itself damage a byte
    }
    received.bytes = at - from;
    if (received.code != ERR_NONE) {
        Report(received.code, kModule, 443);
        if (onLine)
            HintAutoSpeed();
    }
    const std::time_t t1 = std::time(nullptr);
    Log(FormatText(LoadText(TEXT_TIME_ELAPSED), {FormatElapsed(t1 - t0)}), COLOUR_GREY);
    if (LineGone())
        return fail(ERR_LINE_STATUS);  // reported where it was seen; no result will come

    const LoaderAnswer response = blocks_.ReadResult(received);
    if (received.end == BlockProtocol::ReceiveEnd::Stopped)
        return fail(ERR_STOPPED);
    // The phone said it ended the transfer; its result adds nothing to that line.
    if (received.end == BlockProtocol::ReceiveEnd::Aborted)
        return fail(ERR_SENDER_ENDED);
    if (response.code != ERR_NONE)
        return fail(Report(response, kModule, 456));
    // The caller reports a failed region at its own site.
    if (received.code != ERR_NONE)
        return fail(received.code);
    if (received.bytes != size - from)
        return fail(ERR_NOTHING_ARRIVED);  // cut short: not a dump
    const DumpStatus committed = dump.Commit();
    if (committed.fault == DumpFault::FolderSync || committed.fault == DumpFault::Checksum) {
        // The dump is in place; only the flush of its folder or its checksum file failed.
        Log(DescribeDumpStatus(committed, fileName, region), COLOUR_BLACK);
        out.part.clear();
        return out;
    }
    if (!committed.Ok()) {
        Log(DescribeDumpStatus(committed, fileName, region), COLOUR_BLACK);
        return fail(Report(ERR_OPEN_FILE, kModule, 458));
    }
    out.part.clear();
    out.checksum = dump.Checksum();
    return out;
}

LinkError SerialLink::ReadRange(std::uint32_t address, std::uint32_t length,
                                std::vector<std::uint8_t>& out) {
    out.clear();
    if (const LinkError e = SendCommand(CMD_READ, address, length); e != ERR_NONE)
        return Report(e, kModule, 431);
    // Quiet: these few blocks are read to be compared, not a transfer of their own.
    const BlockProtocol::Received received = blocks_.ReceiveBlocks(
        [&out](const std::uint8_t* bytes, std::size_t count) {
            out.insert(out.end(), bytes, bytes + count);
            return ERR_NONE;
        },
        length, true);
    if (LineGone())
        return ERR_LINE_STATUS;
    const LoaderAnswer response = blocks_.ReadResult(received);
    if (received.end == BlockProtocol::ReceiveEnd::Stopped)
        return ERR_STOPPED;
    if (received.end == BlockProtocol::ReceiveEnd::Aborted)
        return ERR_SENDER_ENDED;
    if (received.code != ERR_NONE)
        return received.code;
    if (response.code != ERR_NONE)
        return response.code;
    return out.size() == length ? ERR_NONE : ERR_NOTHING_ARRIVED;
}

LinkError SerialLink::ResumeDump(DumpFile& dump, const std::string& fileName,
                                 const PartRegion& part, std::uint32_t& from) {
    from = 0;
    const std::string name = part.region >= 0 && part.region < 3
                                 ? LoadText(RegionTable[part.region].nameTextId)
                                 : fileName;
    auto startOver = [&](const std::string& why) -> LinkError {
        if (!why.empty())
            Log(why, COLOUR_BLACK);
        dump.Abandon();
        if (const DumpStatus started = dump.Start(fileName, part); !started.Ok()) {
            Log(DescribeDumpStatus(started, fileName, part.region), COLOUR_BLACK);
            return Report(ERR_OPEN_FILE, kModule, 435);
        }
        from = 0;
        return ERR_NONE;
    };
    const ResumeProbe probe = dump.Resume(fileName, part);
    if (!probe.status.Ok()) {
        Log(DescribeDumpStatus(probe.status, fileName, part.region), COLOUR_BLACK);
        return Report(ERR_OPEN_FILE, kModule, 435);
    }
    if (!probe.Resumable()) {
        // Nothing to continue: say why unless there simply is no earlier dump.
        const std::string why =
            probe.refusal == ResumeRefusal::NoPart
                ? std::string()
                : FormatText(LoadText(TEXT_RESUME_NOT),
                             {DescribeResumeRefusal(probe, fileName, part.region)});
        return startOver(why);
    }
    // Continue after the last whole block stored.
    const std::uint32_t block = part.blockSize != 0 ? part.blockSize : 1024;
    const std::uint64_t stored = std::min<std::uint64_t>(probe.record.stored, probe.partLength);
    // A part that holds the whole region (its result was refused) still reads its last block
    // again: the loader then answers for a transfer of the region.
    const auto kept = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(stored, part.size > block ? part.size - 1 : 0) / block * block);
    if (kept == 0)
        return startOver(std::string());
    // Never a spliced dump: the first block, the last stored one and one between must still be
    // what the phone holds, and not all erased flash, which any phone would match.
    std::vector<std::uint32_t> offsets{0, kept / 2 / block * block, kept - block};
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    bool erased = true;
    std::vector<std::uint8_t> phone, storedBytes(block);
    for (const std::uint32_t at : offsets) {
        if (const LinkError e = ReadRange(part.address + at, block, phone); e != ERR_NONE) {
            if (e == ERR_STOPPED || LineGone())
                return e == ERR_STOPPED ? e : ERR_LINE_STATUS;
            return startOver(FormatText(LoadText(TEXT_RESUME_CHANGED), {name}));
        }
        if (!dump.ReadStored(at, storedBytes.data(), block).Ok() || phone != storedBytes)
            return startOver(FormatText(LoadText(TEXT_RESUME_CHANGED), {name}));
        erased = erased &&
                 std::all_of(phone.begin(), phone.end(), [](std::uint8_t b) { return b == 0xFF; });
    }
    if (erased)
        return startOver(FormatText(LoadText(TEXT_RESUME_ERASED), {name}));
    if (const DumpStatus settled = dump.KeepFirst(kept); !settled.Ok()) {
        Log(DescribeDumpStatus(settled, fileName, part.region), COLOUR_BLACK);
        return Report(ERR_OPEN_FILE, kModule, 435);
    }
    from = kept;
    Log(FormatText(LoadText(TEXT_RESUMED), {name, kept, part.size}), COLOUR_BLACK);
    return ERR_NONE;
}

SerialLink::RegionResult SerialLink::VerifyRegion(const std::string& fileName,
                                                  std::uint32_t address, std::uint32_t size,
                                                  int region) {
    RegionResult out;
    out.total = size;
    out.code = VerifyInto(fileName, address, size, region, out);
    return out;
}

LinkError SerialLink::VerifyInto(const std::string& fileName, std::uint32_t address,
                                 std::uint32_t size, int region, RegionResult& out) {
    const std::string name =
        region >= 0 && region < 3 ? LoadText(RegionTable[region].nameTextId) : fileName;
    File file;
    if (file.OpenRead(fileName) != 0) {
        Log(FormatText(LoadText(TEXT_VERIFY_FAILED), {name}), COLOUR_BLACK);
        return Report(ERR_OPEN_FILE, kModule, 601);
    }
    if (size == 0) {
        file.Close();
        Log(FormatText(LoadText(TEXT_VERIFY_OK), {name, 0u}), COLOUR_BLACK);
        return ERR_NONE;  // nothing was written, nothing to read back
    }
    if (const LinkError e = SendCommand(CMD_READ, address, size); e != ERR_NONE) {
        file.Close();
        return Report(e, kModule, 431);
    }
    // Compared as the blocks arrive: nothing is stored, and the first difference ends the read.
    std::uint64_t at = 0;
    ReadWindow reader(file.Descriptor(), size);
    std::uint64_t differsAt = 0;
    int fileByte = 0, phoneByte = 0;
    const auto compare = [&](const std::uint8_t* bytes, std::size_t count) {
        const std::uint8_t* expected = nullptr;
        if (reader.Get(at, count, expected) != 0)
            return ERR_LOADER_FILE;  // the file changed under us: it cannot be compared
        for (std::size_t i = 0; i < count; ++i) {
            if (bytes[i] != expected[i]) {
                differsAt = at + i;
                fileByte = expected[i];
                phoneByte = bytes[i];
                return ERR_VERIFY;
            }
        }
        at += count;
        return ERR_NONE;
    };
    const BlockProtocol::Received received = blocks_.ReceiveBlocks(compare, size);
    file.Close();
    if (LineGone())
        return ERR_LINE_STATUS;
    const LoaderAnswer response = blocks_.ReadResult(received);
    if (received.code == ERR_VERIFY) {
        // The loader refused nothing; the flash differs.
        Log(FormatText(LoadText(TEXT_VERIFY_DIFFERS),
                       {name, static_cast<unsigned long>(address + differsAt),
                        static_cast<unsigned>(fileByte), static_cast<unsigned>(phoneByte)}),
            COLOUR_BLACK);
        return Report(ERR_VERIFY, kModule, 600);
    }
    if (received.end == BlockProtocol::ReceiveEnd::Stopped)
        return ERR_STOPPED;
    if (received.code != ERR_NONE || received.end != BlockProtocol::ReceiveEnd::Complete ||
        response.code != ERR_NONE) {
        Log(FormatText(LoadText(TEXT_VERIFY_FAILED), {name}), COLOUR_BLACK);
        const LinkError code = received.code != ERR_NONE   ? received.code
                               : response.code != ERR_NONE ? response.code
                                                           : ERR_SENDER_ENDED;
        return Report(LoaderAnswer{code, response.refused}, kModule, 601);
    }
    out.bytes = static_cast<std::uint32_t>(at);
    Log(FormatText(LoadText(TEXT_VERIFY_OK), {name, static_cast<unsigned long>(at)}), COLOUR_BLACK);
    return ERR_NONE;
}

SerialLink::RegionResult SerialLink::FlashRegion(const std::string& fileName, std::uint32_t address,
                                                 int region) {
    RegionResult out;
    out.code = FlashInto(fileName, address, region, out);
    return out;
}

LinkError SerialLink::FlashInto(const std::string& fileName, std::uint32_t address, int region,
                                RegionResult& out) {
    File file;
    std::uint64_t size = 0xFFFFFFFFull;  // a file that cannot be read is refused as too big
    FileInfo st;
    if (file.OpenRead(fileName) == 0 && file.Info(st) == 0 && st.kind == FileKind::Regular)
        size = st.size;
    int window = 0;
    std::uint32_t offset = 0;
    if (const auto w = static_cast<LinkError>(CheckWindow(address, size, window, offset));
        w != ERR_NONE) {
        file.Close();
        return Report(w, kModule, w == ERR_ADDRESS ? 530 : 535);
    }
    const auto total = static_cast<std::uint32_t>(size);
    out.total = total;
    ReadWindow reader(file.Descriptor(), total);  // a read for many blocks, not one for each
    std::uint32_t block = 1;
    std::uint32_t& sent = out.bytes;
    sent = 0;
    const std::uint32_t chunk = BlockSize16();
    const std::uint32_t offset0 = offset;  // the region's start in its window
    LoaderAnswer afterCancel;              // the answer to a CAN, when read already
    bool answered = false;
    const std::time_t t0 = std::time(nullptr);
    const std::uint32_t tick0 = TickMs();
    if (const LinkError e = SendCommand(CMD_WRITE, address, total); e != ERR_NONE) {
        file.Close();
        return Report(e, kModule, 542);
    }
    if (const LinkError e = blocks_.WaitAck(); e != ERR_NONE) {
        file.Close();
        blocks_.CancelUnopened();
        return Report(e, kModule, 544);
    }
    const std::string start = LoadText(TEXT_FLASH_STARTED), caption = LoadText(TEXT_FLASHING),
                      end = LoadText(TEXT_FLASH_FINISHED);
    Observer().OnProgressBegin(start.c_str(), caption.c_str(), total, 128, COLOUR_BLACK);
    std::uint64_t faults = LineFaults();
    LinkError failure = ERR_NONE;
    std::uint32_t failedBlock = 0;  // the block that was not taken
    bool cancelled = false;
    bool stopNoticed = false;
    for (;;) {
        std::uint32_t n = std::min(total - sent, chunk);
        if (n == 0)
            break;
        if (!stopNoticed && StopAsked()) {
            // A half-written region is worse than either: this one is finished, and said so.
            stopNoticed = true;
            // From the pace so far; before the first block, from the line's speed.
            const std::uint32_t elapsed = TickMs() - tick0;
            const std::uint64_t left =
                sent != 0 && elapsed != 0
                    ? std::uint64_t{total - sent} * elapsed / sent / 1000
                    : std::uint64_t{total - sent} * 10 / (lineSpeed_ != 0 ? lineSpeed_ : 1);
            const std::string name =
                region >= 0 && region < 3 ? LoadText(RegionTable[region].nameTextId) : fileName;
            Log(FormatText(LoadText(TEXT_STOP_AFTER_REGION),
                           {name, FormatElapsed(static_cast<std::int64_t>(left))}),
                COLOUR_BLACK);
        }
        n = std::min(n, SectorRoom(offset, window));  // no block crosses a sector boundary
        const std::uint8_t* data = nullptr;
        if (reader.Get(sent, n, data) != 0) {
            // The file changed under us: never send what was not read.
            blocks_.SendCancel();
            cancelled = true;
            failure = Report(ERR_LOADER_FILE, kModule, 560);
            break;
        }
        const LinkError e = blocks_.SendBlock(data, n, block);
        const bool onLine = FailedOnLine(e, faults);
        if (onLine && CanStepDown() && !LineGone()) {
            // Damaged on the line at this speed (the transfer is cancelled). One speed lower the
            // write starts again at the start of the sector that holds this block: a loader may
            // erase a whole sector when a write enters it, so what it held before this block
            // is written again.
            afterCancel = blocks_.ReadResultAfterCancel();
            answered = true;
            if (StepDown(MODE_FLASH)) {
                answered = false;
                faults = LineFaults();
                const std::uint32_t restart = std::max(offset0, SectorStart(offset, window));
                sent = restart - offset0;
                offset = restart;
                block = 1;
                if (const LinkError w = SendCommand(CMD_WRITE, address + sent, total - sent);
                    w != ERR_NONE) {
                    file.Close();
                    Observer().OnProgressEnd(end.c_str(), COLOUR_BLACK);
                    return Report(w, kModule, 542);
                }
                if (const LinkError w = blocks_.WaitAck(); w != ERR_NONE) {
                    file.Close();
                    Observer().OnProgressEnd(end.c_str(), COLOUR_BLACK);
                    blocks_.CancelUnopened();
                    return Report(w, kModule, 544);
                }
                Observer().OnProgressStep(sent, 128);
                continue;
            }
        }
        if (onLine && !CanStepDown())
            HintAutoSpeed();
        if (e != ERR_NONE) {
            // An abort by the phone is named as such; a block that was never taken cancelled
            // the transfer.
            failure = e == ERR_SEND_ABORTED ? ERR_SEND_ABORTED : ERR_BLOCK_FAILED;
            cancelled = e != ERR_SEND_ABORTED;
            failedBlock = cancelled ? block : 0;
            break;
        }
        ++block;
        sent += n;
        offset += n;
        Observer().OnProgressStep(sent, 128);
    }
    Observer().OnProgressEnd(end.c_str(), COLOUR_BLACK);
    if (failure != ERR_NONE && !LineGone()) {
        Log(FormatText(LoadText(TEXT_FLASH_INCOMPLETE),
                       {sent, total, BlockProtocol::CauseText(failure, failedBlock)}),
            COLOUR_BLACK);
    }
    const std::time_t t1 = std::time(nullptr);
    Log(FormatText(LoadText(TEXT_TIME_ELAPSED), {FormatElapsed(t1 - t0)}), COLOUR_GREY);
    file.Close();
    if (LineGone())
        return ERR_LINE_STATUS;  // reported where it was seen; no result will come

    LoaderAnswer response = answered    ? afterCancel
                            : cancelled ? blocks_.ReadResultAfterCancel()
                                        : ReadResponse();
    if (failure == ERR_SEND_ABORTED)
        response.refused = false;  // the phone gave up on its own: it refused no command
    if (response.code != ERR_NONE)
        return ReportAndStop(response, kModule, 591);
    // A region whose blocks did not all arrive is not flashed, whatever the loader answers.
    return failure;
}

}  // namespace quorlan
