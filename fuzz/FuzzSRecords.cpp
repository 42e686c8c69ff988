// EncodeSRecords checked by a decoder written here, apart from the encoder: every record well
// formed, addresses rising from 0x400000, checksums right, the bytes back as they went in.
#include <cstdlib>
#include <string>
#include <vector>

#include "LinkCodec.h"

using namespace quorlan;

namespace {

int Hex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;  // lower case is not what the encoder writes
}

// Aborts when the pair would run past the record, so a count that claims more bytes than are
// present is caught.
int Byte(const std::string& s, std::size_t at) {
    if (at + 1 >= s.size())
        std::abort();
    const int hi = Hex(s[at]), lo = Hex(s[at + 1]);
    if (hi < 0 || lo < 0)
        std::abort();
    return hi * 16 + lo;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65535)
        return 0;
    const std::size_t length = SRecordLength(size);
    // Sixteen '#' guard bytes sit past the predicted length; if the first is still '#', the
    // encoder stopped where SRecordLength said.
    std::string text(length + 16, '#');
    const std::size_t written = EncodeSRecords(data, size, text.data());
    if (written != length || text[length] != '#')
        std::abort();
    text.resize(length);
    std::vector<std::uint8_t> decoded;
    std::uint32_t next = 0x400000;
    std::size_t pos = 0;
    bool end = false;
    while (pos < text.size()) {
        const std::size_t eol = text.find("\r\n", pos);
        if (eol == std::string::npos || end)
            std::abort();
        const std::string rec = text.substr(pos, eol - pos);
        pos = eol + 2;
        if (rec.size() < 4 || rec[0] != 'S')
            std::abort();
        const int count = Byte(rec, 2);
        // The count byte covers the address, data and checksum bytes, so a record is 4 + 2 * count
        // characters long.
        if (rec.size() != 4 + 2 * static_cast<std::size_t>(count))
            std::abort();
        unsigned sum = 0;
        // The sum runs from the count byte through the last data byte, and its inverted low byte
        // must equal the checksum; the end record sums 04+40+00+00 = 0x44, which gives BB.
        for (int i = 0; i < count; ++i)
            sum += static_cast<unsigned>(Byte(rec, 2 + 2 * i));
        if (((~sum) & 0xFF) != static_cast<unsigned>(Byte(rec, 2 + 2 * count)))
            std::abort();
        const std::uint32_t address = Byte(rec, 4) << 16 | Byte(rec, 6) << 8 | Byte(rec, 8);
        if (rec[1] == '8') {
            if (rec != "S804400000BB")
                std::abort();
            end = true;
            continue;
        }
        // A count of 4 to 36 allows 0 to 32 data bytes. next steps by 32 per data record whatever
        // it holds, so the third data record must start at 0x400040.
        if (rec[1] != '2' || address != next || count < 4 || count > 36)
            std::abort();
        for (int i = 0; i < count - 4; ++i)
            decoded.push_back(static_cast<std::uint8_t>(Byte(rec, 10 + 2 * i)));
        next += 32;
    }
    if (!end || decoded.size() != size)
        std::abort();
    for (std::size_t i = 0; i < size; ++i) {
        if (decoded[i] != data[i])
            std::abort();
    }
    return 0;
}
