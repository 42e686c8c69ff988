/*
 * Holds the link's stateless encoders and checks, with no I/O. It computes the XMODEM block
 * checksum from table-driven CRC-16, writes the loader image as S-records sized beforehand by
 * SRecordLength, and maps flash addresses to a window, offset and sector room. It also renders
 * elapsed time and fills printf-like patterns from string tables without trusting their
 * conversions. A caller must size the S-record buffer with SRecordLength before calling
 * EncodeSRecords.
 */
#include "LinkCodec.h"

#include <array>
#include <cstdio>
#include <vector>

#include "LinkTypes.h"

namespace quorlan {
namespace {

// Each entry is the plain bitwise CRC of one byte shifted in at the top and run through eight
// shift-and-XOR steps.
constexpr std::array<std::uint16_t, 256> MakeCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        table[i] = crc;
    }
    return table;
}
// kCrcTables[k][x]: the checksum of byte x followed by k zero bytes, so that eight bytes are
// taken at once (the checksum so far folded into the first two): a dump checks 3 to 8 MiB.
constexpr std::array<std::array<std::uint16_t, 256>, 8> MakeCrcTables() {
    std::array<std::array<std::uint16_t, 256>, 8> tables{};
    tables[0] = MakeCrcTable();
    // Each level runs the previous level's value through one more zero byte, so level k adds k
    // trailing zero bytes.
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            const std::uint16_t before = tables[k - 1][i];
            tables[k][i] =
                static_cast<std::uint16_t>((before << 8) ^ tables[0][(before >> 8) & 0xFF]);
        }
    }
    return tables;
}
constexpr auto kCrcTables = MakeCrcTables();

constexpr char kHex[] = "0123456789ABCDEF";

void PutHex(char*& out, unsigned byte) {
    *out++ = kHex[(byte >> 4) & 0xF];
    *out++ = kHex[byte & 0xF];
}

constexpr char kEndRecord[] = "S804400000BB\r\n";
constexpr std::uint32_t kLoaderAddress = 0x400000;

}  // namespace

std::uint16_t Crc16(const std::uint8_t* bytes, std::size_t count) {
    const auto& t = kCrcTables;
    std::uint16_t crc = 0;
    std::size_t i = 0;
    // Eight bytes are handled per step. The running CRC is XORed into the first two bytes, and
    // each byte looks up the level matching how many bytes follow it in the group.
    for (; i + 8 <= count; i += 8) {
        const std::uint8_t* b = bytes + i;
        crc = static_cast<std::uint16_t>(t[7][(crc >> 8) ^ b[0]] ^ t[6][(crc & 0xFF) ^ b[1]] ^
                                         t[5][b[2]] ^ t[4][b[3]] ^ t[3][b[4]] ^ t[2][b[5]] ^
                                         t[1][b[6]] ^ t[0][b[7]]);
    }
    // Whatever remains is handled one byte at a time; for example, 13 bytes take one eight-byte
    // step and five single steps.
    for (; i < count; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ bytes[i]) & 0xFF]);
    return crc;
}

std::size_t SRecordLength(std::size_t n) {
    // Each record costs 14 characters beyond its data: S2, the count, the address, the checksum
    // and CR LF. For n = 40 that is 2 records, so 28 + 80 + 14 = 122.
    return 14 * ((n + 31) / 32) + 2 * n + (sizeof kEndRecord - 1);
}

std::size_t EncodeSRecords(const std::uint8_t* bytes, std::size_t n, char* text) {
    char* out = text;
    std::uint32_t address = kLoaderAddress;
    for (std::size_t done = 0; done < n; done += 32, address += 32) {
        std::size_t d = std::min<std::size_t>(32, n - done);
        // The count byte covers the three address bytes, the data and the checksum byte itself.
        unsigned count = static_cast<unsigned>(d + 4);
        unsigned sum =
            count + ((address >> 16) & 0xFF) + ((address >> 8) & 0xFF) + (address & 0xFF);
        *out++ = 'S';
        *out++ = '2';
        PutHex(out, count);
        PutHex(out, (address >> 16) & 0xFF);
        PutHex(out, (address >> 8) & 0xFF);
        PutHex(out, address & 0xFF);
        for (std::size_t i = 0; i < d; ++i) {
            PutHex(out, bytes[done + i]);
            sum += bytes[done + i];
        }
        // The checksum is the ones' complement of the low byte of the sum of the count, address
        // and data bytes.
        PutHex(out, ~sum & 0xFF);
        *out++ = '\r';
        *out++ = '\n';
    }
    for (const char* p = kEndRecord; *p != 0; ++p)
        *out++ = *p;
    return static_cast<std::size_t>(out - text);
}

std::uint32_t SectorRoom(std::uint32_t offset, int window) {
    bool big;
    if (window == 1) {
        big = offset >= 0x10000;
    } else if (window == 2) {
        big = offset <= 0x7F0000;
    } else {
        return 0;
    }
    // Window 1 uses 8 KiB sectors below 0x10000; window 2 uses them above 0x7F0000. For example,
    // window 1 at offset 0x3000 gives 0x2000 - 0x1000 = 0x1000.
    return big ? 0x10000 - (offset % 0x10000) : 0x2000 - (offset % 0x2000);
}

int CheckWindow(std::uint32_t address, std::uint64_t length, int& window, std::uint32_t& offset) {
    if (address >= WINDOW2_BASE) {
        window = 2;
        offset = address - WINDOW2_BASE;
    } else if (address < WINDOW1_BASE) {
        return 57;
    } else {
        window = 1;
        offset = address - WINDOW1_BASE;
    }
    // The sum is done in 64 bits so that a huge length cannot wrap. For example, 0x1700000 with
    // length 0x200000 reaches 0x900000 and gives 56.
    if (static_cast<std::uint64_t>(offset) + length > WINDOW_SIZE)
        return 56;
    return 0;
}

std::string FormatElapsed(std::int64_t seconds) {
    // Negative spans show as [00:00]. A span of 3725 s shows as [02:05], because whole hours are
    // dropped.
    if (seconds < 0)
        seconds = 0;
    char buf[16];
    std::snprintf(buf, sizeof buf, "[%02d:%02d]", static_cast<int>((seconds / 60) % 60),
                  static_cast<int>(seconds % 60));
    return buf;
}

std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args) {
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        std::size_t j = i + 1;
        // Length modifiers are skipped, since every number is already held as long long.
        while (j < format.size() && (format[j] == 'l' || format[j] == 'h'))
            ++j;
        if (j >= format.size()) {
            out.append(format.substr(i));
            break;
        }
        char conv = format[j];
        if (conv == '%') {
            out += '%';
            i = j;
            continue;
        }
        if (conv != 'd' && conv != 'i' && conv != 'u' && conv != 'x' && conv != 'X' &&
            conv != 's') {
            // Only the '%' is emitted here, and the next loop pass copies the letter after it as
            // plain text.
            out += c;  // not a conversion we fill: keep the text as it stands
            continue;
        }
        i = j;
        // The conversion is dropped from the output, but its text is still consumed.
        if (next == args.end())
            continue;  // nothing left to fill it with
        const FormatArg& a = *next++;
        if (a.isText) {
            out.append(a.text);
            continue;
        }
        char buf[32];
        // Hex and %u are shown on the low 32 bits, so -1 with %X prints FFFFFFFF. A number given
        // for %s prints as signed decimal.
        if (conv == 'x' || conv == 'X') {
            std::snprintf(buf, sizeof buf, conv == 'x' ? "%llx" : "%llX",
                          static_cast<unsigned long long>(a.number) & 0xFFFFFFFFull);
        } else if (conv == 'u') {
            std::snprintf(buf, sizeof buf, "%llu",
                          static_cast<unsigned long long>(a.number) & 0xFFFFFFFFull);
        } else {
            std::snprintf(buf, sizeof buf, "%lld", a.number);
        }
        out += buf;
    }
    return out;
}

}  // namespace quorlan
