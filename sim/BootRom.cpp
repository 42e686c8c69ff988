// The boot ROM: offer, AT lines, S-record upload.
#include "BootRom.h"

#include "Phone.h"

namespace quorlan::sim {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Gives the value of one hex digit in either case, or -1 for any other character, which
// ParseSRecord reports as a bad column.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// One parsed line. When ok is false, why holds the reason, and SRecords logs it as the event's
// detail. The address is the record's 24-bit field.
struct SRecordLine {
    bool ok = false;
    char type = 0;
    uint32_t address = 0;
    std::vector<uint8_t> data;
    std::string why;
};

// Accepts only S2 data records and S8 end records. The checks run in this order: type, even
// length, hex digits, count, minimum size, checksum. For example, "S804400000BB" gives the bytes
// 04 40 00 00 BB. The count 4 matches the four bytes after it, the sum of the first four is 0x44,
// and ~0x44 is 0xBB, so the record is ok with address 0x400000 and no data.
SRecordLine ParseSRecord(const std::string& line) {
    SRecordLine r;
    if (line.size() < 4 || line[0] != 'S' || (line[1] != '2' && line[1] != '8')) {
        r.why = "not an S2 or S8 record";
        return r;
    }
    r.type = line[1];
    // With an even total length, the pairs taken from index 2 never run past the end. The earlier
    // size check of at least 4 ensures bytes[0] exists below.
    if (line.size() % 2 != 0) {
        r.why = "odd number of characters";
        return r;
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 2; i < line.size(); i += 2) {
        int hi = HexDigit(line[i]);
        int lo = HexDigit(line[i + 1]);
        if (hi < 0 || lo < 0) {
            // The column is 1-based: i is the 0-based index of the high digit, so a bad high digit
            // is reported at i + 1 and a bad low digit at i + 2.
            r.why = "not a hexadecimal digit at column " + std::to_string(hi < 0 ? i + 1 : i + 2);
            return r;
        }
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    if (bytes[0] != bytes.size() - 1) {
        r.why = "count " + std::to_string(bytes[0]) + " does not match the " +
                std::to_string(bytes.size() - 1) + " bytes that follow";
        return r;
    }
    // The count check comes first, so a line whose count matches but has fewer than the count,
    // three address bytes and the checksum gets this reason.
    if (bytes.size() < 5) {
        r.why = "too short for an address and a checksum";
        return r;
    }
    // The sum covers everything but the final checksum byte. Only its low byte matters, because of
    // the cast before the comparison.
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        sum += bytes[i];
    if (static_cast<uint8_t>(~sum) != bytes.back()) {
        r.why = "checksum";
        return r;
    }
    r.address = (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
    // The data lies between the address and the checksum and may be empty, as in an S8 record.
    r.data.assign(bytes.begin() + 4, bytes.end() - 1);
    r.ok = true;
    return r;
}

// Strips whitespace from both ends. An empty or all-whitespace line gives an empty string, which
// AtCommands skips.
std::string Trim(const std::string& s) {
    const char* ws = " \t\n\v\f\r";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// A data record carries 32 bytes, except the last one.
constexpr uint32_t kRecordBytes = 32;

}  // namespace

// Runs at 38400 bit/s with a fresh connection until the handshake. Any noise bytes from the fault
// plan go out before the first offer and are logged as one event. Because of &&, the S-records are
// read only when the AT phase ended with "AT**3".
bool BootRom::Run() {
    phone_.SetSpeed(38400);
    phone_.NewConnection();
    phone_.reading = Phone::kBootOffer;
    phone_.faults.Disconnect();
    phone_.line.AllowNextOpen();
    const auto& noise = phone_.faults.Faults().noise;
    if (!noise.empty()) {
        phone_.Send(noise.data(), noise.size());
        Event e;
        e.kind = EventKind::Noise;
        e.bytes = noise;
        phone_.log.Record(std::move(e));
    }
    AwaitHandshake();
    return AtCommands() && SRecords();
}

void BootRom::AwaitHandshake() {
    // Reads for one boot interval after each offer and ignores every byte but the take. When the
    // interval passes without it, the loop offers again.
    for (bool handshake = false; !handshake;) {
        // One offer at a time: a PC that is not reading must not pile them up.
        if (!phone_.line.Sending())
            phone_.SendByte(BYTE_BOOT_OFFER);
        auto next = Clock::now() + std::chrono::milliseconds(phone_.config.bootIntervalMs);
        while (auto b = phone_.line.ReadByte(next)) {
            if (*b == BYTE_BOOT_TAKE) {
                handshake = true;
                break;
            }
        }
    }
    phone_.faults.Connect();
    phone_.log.Note(EventKind::Handshake, "0x7E");
    phone_.Act(phone_.faults.CheckCount());
}

// CR-terminated lines at 38400 bit/s, until "AT**3" switches to the S-record upload.
bool BootRom::AtCommands() {
    phone_.reading = "AT command";
    for (;;) {
        auto line = ReadLine('\r');
        if (!line)
            return false;
        // LF bytes are dropped so CRLF lines work. The echo keeps the untrimmed text, while the
        // comparison uses the trimmed one.
        std::string text;
        for (char c : *line) {
            if (c != '\n')
                text += c;
        }
        std::string trimmed = Trim(text);
        if (trimmed.empty())
            continue;
        std::string echo = text + "\r";
        Event e;
        e.kind = EventKind::AtLine;
        e.text = trimmed;
        // The match is exact and case-sensitive. Under the no-OK fault, the line is only echoed
        // and the event is marked not ok.
        if (trimmed == "AT") {
            if (phone_.faults.FireNoOk()) {
                e.ok = false;
                phone_.Send(echo);
            } else {
                phone_.Send(echo + "\r\nOK\r\n");
            }
            phone_.log.Record(std::move(e));
        } else if (trimmed == "AT**3") {
            phone_.Send(echo + "\r\nDownload Initiated\r\n");
            phone_.log.Record(std::move(e));
            // SetSpeed follows the drain, so the switch to 115200 cannot cut the reply short.
            phone_.line.Drain(2s);  // the reply still goes out at 38400
            phone_.SetSpeed(115200);
            return true;
        } else {
            e.ok = false;
            phone_.Send(echo + "\r\nERROR\r\n");
            phone_.log.Record(std::move(e));
        }
    }
}

// A line up to the terminator (not included); nullopt when the PC went quiet for the boot
// watchdog's time (the boot ROM then starts again).
std::optional<std::string> BootRom::ReadLine(char terminator) {
    // Each byte gets the full watchdog time, so only silence ends the wait, not a long line. Bytes
    // past 4096 are still read but dropped, so an overlong line is truncated yet still ends at its
    // terminator.
    std::string line;
    for (;;) {
        auto b = phone_.line.ReadByteWithin(phone_.config.bootWatchdogMs);
        if (!b) {
            phone_.log.Note(EventKind::Protocol, "boot ROM idle: starting again");
            return std::nullopt;
        }
        if (static_cast<char>(*b) == terminator)
            return line;
        if (line.size() < 4096)
            line += static_cast<char>(*b);
    }
}

// S2 records of 32 bytes from LOADER_BASE on, each answered with '.', then the S8 end record.
// A bad line gets no answer at all: the PC times out on it.
bool BootRom::SRecords() {
    // index counts accepted S2 records, and record k must start at LOADER_BASE + 32·k; for
    // example, index 2 expects LOADER_BASE + 0x40. A rejected line does not advance index, so the
    // PC can send it again.
    phone_.reading = "S-record upload";
    std::vector<uint8_t> image;
    uint32_t index = 0;
    bool shortSeen = false;
    for (;;) {
        auto line = ReadLine('\n');
        if (!line)
            return false;
        if (line->empty())
            continue;  // e.g. the LF after "Download Initiated\r"
        SRecordLine rec = ParseSRecord(*line);
        // Parsing passes only types '2' and '8', so these two branches cover every parsed record.
        if (rec.ok && rec.type == '2') {
            if (rec.address != LOADER_BASE + kRecordBytes * index) {
                rec.ok = false;
                rec.why = "address not 0x" + HexNumber(LOADER_BASE + kRecordBytes * index);
            } else if (rec.data.size() > kRecordBytes) {
                rec.ok = false;
                rec.why = "more than 32 data bytes";
            } else if (shortSeen) {
                rec.ok = false;
                rec.why = "data record after a short one";
            }
        } else if (rec.ok && rec.type == '8') {
            if (!rec.data.empty() || rec.address != LOADER_BASE) {
                rec.ok = false;
                rec.why = "end record must start at 0x400000 and carry no data";
            }
        }
        Event e;
        e.kind = EventKind::SRecord;
        e.number = index;
        e.text = *line;
        e.ok = rec.ok;
        e.detail = rec.why;
        phone_.log.Record(std::move(e));
        // A rejected line has been logged, but the PC gets no reply byte.
        if (!rec.ok)
            continue;
        phone_.SendByte(BYTE_SRECORD_TAKEN);
        if (rec.type == '2') {
            image.insert(image.end(), rec.data.begin(), rec.data.end());
            shortSeen = rec.data.size() < kRecordBytes;
            ++index;
            continue;
        }
        // End record: the loader starts if it is the one expected.
        bool match = !phone_.resource || image == phone_.resource->image;
        phone_.store.SetLoaderImage(image);
        Event li;
        li.kind = EventKind::LoaderImage;
        li.ok = match;
        li.length = static_cast<uint32_t>(image.size());
        li.bytes = image;
        if (!match)
            li.detail = "differs from the resource file's loader image";
        phone_.log.Record(std::move(li));
        uint8_t result = match ? RESULT_OK : RESULT_LOADER_MISMATCH;
        phone_.SendByte(result);
        Event r;
        r.kind = EventKind::Result;
        r.value = result;
        r.text = "loader start";
        phone_.log.Record(std::move(r));
        return match;
    }
}

}  // namespace quorlan::sim
