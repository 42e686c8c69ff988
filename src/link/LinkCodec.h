#pragma once
// Pure byte and text codecs of the link: no I/O, no state.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace quorlan {

// CRC-16/XMODEM (polynomial 0x1021, initial 0, not reflected, no final XOR). A count of 0 gives 0.
std::uint16_t Crc16(const std::uint8_t* bytes, std::size_t count);

// Characters EncodeSRecords writes for n loader bytes: 14 * ceil(n / 32) + 2n + 14 (14 for n 0).
std::size_t SRecordLength(std::size_t n);
// The loader image as S2 records at 0x400000, 32 bytes per record, CR LF after each, then the end
// record "S804400000BB\r\n". `text` must hold SRecordLength(n) characters; no closing zero.
// Returns the number of characters written.
std::size_t EncodeSRecords(const std::uint8_t* bytes, std::size_t n, char* text);

// Bytes from `offset` to the next sector boundary of flash window 1 or 2; 0 for other windows.
std::uint32_t SectorRoom(std::uint32_t offset, int window);

// The window check of the region transfers: 0 with window and offset set, 57 for an address below
// the windows, 56 when offset + length runs past the window's 8 MiB.
int CheckWindow(std::uint32_t address, std::uint64_t length, int& window, std::uint32_t& offset);

// "[MM:SS]" of a span in whole seconds (minutes modulo 60; hours are not shown).
std::string FormatElapsed(std::int64_t seconds);

// printf-style formatting of a text that comes from a string table (possibly a language module):
// %d, %u, %x, %s and %% take the arguments in order; a conversion that does not fit its argument
// or has none left is formatted safely (numbers as text, strings as numbers are never read).
struct FormatArg {
    FormatArg(long long v) : isText(false), number(v) {}
    FormatArg(int v) : isText(false), number(v) {}
    FormatArg(unsigned v) : isText(false), number(v) {}
    FormatArg(unsigned long v) : isText(false), number(static_cast<long long>(v)) {}
    FormatArg(const char* s) : isText(true), text(s != nullptr ? s : "") {}
    FormatArg(const std::string& s) : isText(true), text(s) {}
    bool isText;
    long long number = 0;
    std::string_view text;
};
std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args);

}  // namespace quorlan
