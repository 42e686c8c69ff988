#pragma once
// Constants shared by the link engine and its front ends.
#include <array>
#include <cstdint>

namespace quorlan {

// WorkerState values: what the worker does on its next pass.
inline constexpr std::int32_t STATE_BOOT = 1;
inline constexpr std::int32_t STATE_DUMP = 2;
inline constexpr std::int32_t STATE_FLASH = 3;
inline constexpr std::int32_t STATE_STOP = 6;
inline constexpr std::int32_t STATE_IDLE = 7;

// Loader opcodes (the byte after the length byte of a frame).
inline constexpr std::uint8_t CMD_EXIT = 0x13;
inline constexpr std::uint8_t CMD_UPLOAD = 0x14;
inline constexpr std::uint8_t CMD_SET_SPEED = 0x29;
inline constexpr std::uint8_t CMD_MODE = 0x31;
inline constexpr std::uint8_t CMD_READ = 0x34;
inline constexpr std::uint8_t CMD_WRITE = 0x35;
inline constexpr std::uint8_t CMD_SET_BLOCK = 0x36;
// Selector codes that stand for AT texts to the boot ROM, not frames.
inline constexpr int CMD_AT = 250;
inline constexpr int CMD_AT_DOWNLOAD = 251;

// Arguments of CMD_MODE.
inline constexpr std::uint32_t MODE_IDLE = 0x36;
inline constexpr std::uint32_t MODE_DUMP = 0x18;
inline constexpr std::uint32_t MODE_FLASH = 0x12;

// Lone control bytes on the line.
inline constexpr std::uint8_t BOOT_HELLO = 0x81;   // boot ROM offers the serial download
inline constexpr std::uint8_t BOOT_ACCEPT = 0x7E;  // we take the offer
inline constexpr std::uint8_t LINE_TAKEN = 0x2E;   // boot ROM took one S-record line
inline constexpr std::uint8_t XM_STX = 0x02;       // block lead
inline constexpr std::uint8_t XM_ACK = 0x06;
inline constexpr std::uint8_t XM_ABORT = 0x14;
inline constexpr std::uint8_t XM_NAK = 0x15;
inline constexpr std::uint8_t XM_NAK_CRC = 0x16;
inline constexpr std::uint8_t XM_NAK_NOCRC = 0x17;
inline constexpr std::uint8_t XM_CAN = 0x18;

// Speeds the link and the Options dialog use.
inline constexpr std::uint32_t SPEED_BOOT = 38400;
inline constexpr std::uint32_t SPEED_LOADER = 115200;
// The line speeds a user chooses among (the loader runs at the chosen one after the boot), and
// the block sizes: the one list that the command line's options and the Options dialog offer.
inline constexpr std::array<std::uint32_t, 3> LINK_SPEEDS{115200, 230400, 460800};
inline constexpr std::array<std::uint32_t, 4> BLOCK_SIZES{1024, 2048, 4096, 8192};

// The three flash regions, in the order the jobs process them.
struct Region {
    std::uint32_t maskBit;
    std::uint32_t address;
    std::uint32_t dumpSize;
    int nameTextId;  // "System BIN (8 Mb)", ...
};
inline constexpr std::array<Region, 3> RegionTable{{
    {1, 0x1000000, 0x800000, 29},
    {2, 0x2000000, 0x500000, 30},
    {4, 0x2500000, 0x300000, 31},
}};

// Whether a cut dump of the region (0..2) may be continued rather than started over.
inline constexpr bool RegionResumable(int /*region*/) {
    return true;
}

// The two flash address windows.
inline constexpr std::uint32_t WINDOW1_BASE = 0x1000000;
inline constexpr std::uint32_t WINDOW2_BASE = 0x2000000;
inline constexpr std::uint32_t WINDOW_SIZE = 0x800000;

// Sizes of the link's buffers.
inline constexpr std::size_t DATA_BUFFER_SIZE = 131072;

// Longest single wait of a worker with nothing to do. Bytes, a hang-up and every write of the
// worker's flags end it at once; the bound only keeps a wake-up nobody sent from costing more.
inline constexpr std::uint32_t IDLE_STEP_MS = 50;
inline constexpr std::size_t FILE_NAME_CAPACITY = 20480;
// The smallest user-space input queue the port keeps: a whole 65,535-byte block frame fits.
inline constexpr std::size_t MIN_INPUT_QUEUE = 65558;

}  // namespace quorlan
