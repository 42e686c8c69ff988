// Module "Serial": the boot ROM handshake and the loader upload.
//
// Loader resource file: 9 bytes the link skips, a 16-bit little-endian length L0 and the loader
// image, then resource blocks (16-bit little-endian length, that many bytes) up to the end.
#include <cstring>
#include <vector>

#include "SerialLink.h"
#include "app/TextIds.h"
#include "app/Texts.h"
#include "system/Files.h"

namespace quorlan {
namespace {

constexpr const char* kModule = "Serial";
constexpr std::uint64_t kImageLengthAt = 9;

// Reads up to `count` bytes at `offset`; returns the bytes read, or -1 when the read failed.
long ReadAt(int fd, void* buffer, std::size_t count, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < count) {
        std::size_t r = 0;
        if (quorlan::ReadAt(fd, offset + done, static_cast<char*>(buffer) + done, count - done,
                            r) != 0)
            return -1;
        if (r == 0)
            break;
        done += r;
    }
    return static_cast<long>(done);
}

// A 16-bit little-endian length at `offset`: 2 bytes read, 0/1 at the end of the file, -1 error.
long ReadLength(int fd, std::uint64_t offset, std::uint16_t& value) {
    std::uint8_t b[2] = {0, 0};
    long n = ReadAt(fd, b, 2, offset);
    value = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    return n;
}

}  // namespace

LinkError SerialLink::BootRomFailed(LinkError code) {
    // The hint follows the boot's last report, where the user's eye lands.
    if (code != ERR_STOPPED)
        bootHintPending_ = true;
    return code;
}

LinkError SerialLink::UploadLoader(int loaderFile) {
    if (loaderFile < 0)
        return ReportAndStop(ERR_NO_LOADER_FILE, kModule, 926);
    std::uint16_t length = 0;
    if (ReadLength(loaderFile, kImageLengthAt, length) != 2)
        return ReportAndStop(ERR_LOADER_FILE, kModule, 936);
    std::vector<std::uint8_t> image(length, 0);
    // A file that ends inside the image is refused: the phone would run zeros as code.
    if (ReadAt(loaderFile, image.data(), length, kImageLengthAt + 2) != length)
        return ReportAndStop(ERR_LOADER_FILE, kModule, 946);
    std::vector<char> text(SRecordLength(length));
    const std::size_t total = EncodeSRecords(image.data(), length, text.data());
    image.clear();
    if (const LinkError e = RunBootSequence(text.data(), static_cast<std::uint32_t>(total));
        e != ERR_NONE) {
        return ReportAndStop(e, kModule, 955);
    }
    return ERR_NONE;
}

LinkError SerialLink::RunBootSequence(const char* text, std::uint32_t length) {
    std::uint8_t* buf = dataBuffer_.data();
    do {
        if (const LinkError e = ReadExact(buf, 1, 2000); e != ERR_NONE)
            return BootRomFailed(Report(e, kModule, 971));
    } while (buf[0] != BOOT_HELLO);  // noise while the phone powers up is dropped
    Observer().OnBootRomAnswered();

    if (const LinkError e = WriteByte(BOOT_ACCEPT); e != ERR_NONE)
        return Report(e, kModule, 977);
    SetSpeed(SPEED_BOOT, 8, 0, 0);

    if (const LinkError e = SendCommand(CMD_AT); e != ERR_NONE)
        return ReportAndStop(e, kModule, 981);
    if (const LinkError e = WaitForToken(CMD_AT, '\r'); e != ERR_NONE)
        return BootRomFailed(ReportAndStop(e, kModule, 983));
    if (const LinkError e = SendCommand(CMD_AT_DOWNLOAD); e != ERR_NONE)
        return ReportAndStop(e, kModule, 985);
    if (const LinkError e = WaitForToken(CMD_AT_DOWNLOAD, '\r'); e != ERR_NONE)
        return BootRomFailed(ReportAndStop(e, kModule, 987));

    SleepMs(50);  // the boot ROM changes its speed after its answer
    SetSpeed(SPEED_LOADER, 8, 0, 0);

    std::uint32_t sent = 0;
    const std::string caption = LoadText(TEXT_SENDING);
    Observer().OnProgressBegin(nullptr, caption.c_str(), length, 4, COLOUR_BLACK);
    std::uint32_t queued = 0;
    QueueStatus(queued);  // clears what the speed change left behind

    while (sent < length) {
        const char* line = text + sent;
        const void* lf = std::memchr(line, '\n', length - sent);
        const std::uint32_t m =
            lf != nullptr ? static_cast<std::uint32_t>(static_cast<const char*>(lf) - line) + 1
                          : length - sent;
        // The boot ROM wants each line ended by a single line feed.
        std::uint32_t out = m;
        std::memcpy(buf, line, m);
        if (m >= 2 && buf[m - 2] == '\r' && buf[m - 1] == '\n') {
            buf[m - 2] = '\n';
            out = m - 1;
        }
        Write(buf, out);  // a line that did not go out shows as a missing full stop
        do {
            if (const LinkError e = ReadExact(buf, 1, 2000); e != ERR_NONE)
                return BootRomFailed(Report(e, kModule, 1019));
        } while (buf[0] != LINE_TAKEN);
        sent += m;  // the carriage return counts, although it is not sent
        Observer().OnProgressStep(sent, 4);
    }

    if (const LoaderAnswer e = ReadResponse(); e.code != ERR_NONE)
        return ReportAndStop(e, kModule, 1034);
    Observer().OnProgressEnd(nullptr, COLOUR_BLACK);
    return ERR_NONE;
}

LinkError SerialLink::SendLoaderBlocks(int loaderFile) {
    if (loaderFile < 0)
        return ReportAndStop(ERR_NO_LOADER_FILE, kModule, 1049);
    std::uint16_t imageLength = 0;
    if (ReadLength(loaderFile, kImageLengthAt, imageLength) != 2)
        return ReportAndStop(ERR_LOADER_FILE, kModule, 1059);
    std::uint64_t at = kImageLengthAt + 2 + imageLength;
    std::vector<std::uint8_t> block;
    for (;;) {
        std::uint16_t length = 0;
        const long n = ReadLength(loaderFile, at, length);
        if (n == 0)
            return ERR_NONE;  // the file ends after a block: done
        if (n != 2) {
            // A read error, or a file that ends one byte into a length field.
            return ReportAndStop(ERR_LOADER_FILE, kModule, 1079);
        }
        at += 2;
        block.assign(length, 0);
        const long got = ReadAt(loaderFile, block.data(), length, at);
        if (got < 0)
            return ReportAndStop(ERR_LOADER_FILE, kModule, 1079);
        if (got < length)
            return ReportAndStop(ERR_LOADER_FILE, kModule, 1084);
        at += length;
        if (const LinkError e = UploadBuffer(block.data(), length, true); e != ERR_NONE)
            return Report(e, kModule, 1086);
    }
}

LinkError SerialLink::UploadBuffer(const std::uint8_t* data, std::uint32_t length, bool quiet) {
    constexpr const char* kBlocksModule = "Serial_XM";
    BlockProtocol::Sent sent;
    for (;;) {
        const std::uint64_t faults = LineFaults();
        if (const LinkError e = SendCommand(CMD_UPLOAD, length); e != ERR_NONE)
            return Report(e, kBlocksModule, 352);
        sent = blocks_.SendBuffer(data, length, quiet);
        if (!FailedOnLine(sent.code, faults) || !CanStepDown())
            break;
        // Damaged on the line at this speed: the whole buffer again, one speed lower.
        blocks_.ReadResultAfterCancel();
        if (!StepDown(MODE_IDLE))
            return Report(sent.code, kBlocksModule, 354);
    }
    if (sent.code == ERR_NO_ACK) {
        // As after a flash's unanswered opening: a late ACK would take our next bytes (the next
        // boot's) for the data. The loader's answer to the CAN went with the drain.
        blocks_.CancelUnopened();
        return Report(sent.code, kBlocksModule, 354);
    }
    if (sent.code != ERR_NONE)
        Report(sent.code, kBlocksModule, 354);
    // The result is read in any case, so both sides stay in step. A buffer that did not arrive
    // whole fails the upload even when the loader answers 0: it would run without it.
    const bool cancelled = sent.code == ERR_BLOCK_FAILED || BlockProtocol::LineErrors(sent.code);
    const LoaderAnswer result = cancelled ? blocks_.ReadResultAfterCancel() : ReadResponse();
    if (result.code != ERR_NONE)
        return Report(result, kBlocksModule, 356);
    return sent.code;
}

}  // namespace quorlan
