/*
 * Holds the program's built-in English texts and menu bar as constant tables and hands them out as
 * one QuorlanTextTable through EnglishTextTable. Each text entry pairs a number with its string.
 * The numbers rise but leave gaps (5, 7 and 9 are absent), so an entry's position in the array is
 * not its number. Many strings are printf-style formats, and any caller that formats one must pass
 * arguments matching its %s, %d, %u and %x in order: entry 136 takes a string and then three
 * numbers. Entry 4 carries "\r\n" line breaks inside a single text. All data is constexpr, so
 * nothing is built or allocated at run time.
 */
#include "EnglishTexts.h"

#include <iterator>

namespace quorlan {
namespace {

// clang-format off
constexpr QuorlanTextEntry TEXTS[] = {
    {1, "Options"},
    {2, "About"},
    {3, "Warning!!!"},
    {4, "1. Switch OFF your phone!\r\n2. Connect phone to flash cabel\r\n3. If it's not start "
        "automaticaly, press ON button and HOLD it until MessageBox appear!"},
    {6, "Phone switched to SERIAL mode, now you can flash or dump your data!"},
    {8, "Hide"},
    {11, "Switch to SERIAL"},
    {14, "Speed:"},
    {15, "COM port:"},
    {17, "Flasher"},
    {22, "Disconnect"},
    {23, "Dumper"},
    {24, "Close"},
    {26, "Select bin:"},
    {29, "System BIN (8 Mb)"},
    {30, "Image BIN (5 Mb)"},
    {31, "Data BIN (3 Mb)"},
    {33, "Using %s, speed %d, block %d bytes [%s]"},
    {34, "Com port opened"},
    {35, "Port speed %d"},
    {36, "Thread started"},
    {37, "Thread exit normally"},
    {38, "Com port closed"},
    {40, "Sending..."},
    {41, "Phone switched to serial mode!"},
    {42, "Please switch phone to SERIAL first!"},
    {43, "Brindlemark/Dumper"},
    {44, "DUMP !!!"},
    {45, "Files:"},
    {46, "File = %s, Offset = 0x%x"},
    {47, "FLASH !!!"},
    {48, "Time elapsed %s"},
    {49, "Transmitting started"},
    {50, "Transmitting..."},
    {51, "Transmitting finished!"},
    {53, "Receive started"},
    {54, "Receiving..."},
    {55, "Receive finished!"},
    {56, "Flash started"},
    {57, "Flashing..."},
    {58, "Flash finished!"},
    {59, "Block:"},
    {71, "Error opening quorlan.res!"},
    {72, "File = %s, Offset = 0x%x, Size = 0x%x"},
    {73, "Version:"},
    {74, "Build on:"},
    {75, "Made by:"},
    {76, "Send your thanks via Webmoney:"},
    // Texts of this program's own, numbered from 100 up.
    {100, "The file is expected at %s"},
    {101, "The working folder cannot be used: %s"},
    {110, "%s: no such device (%s). Serial devices present: %s"},
    {111, "%s: no such device (%s), and no serial device was found: is the cable plugged in?"},
    {112, "%s: permission denied (%s). The device belongs to the group %s: join it with "
          "\"sudo usermod -aG %s $USER\", then log out and in again"},
    {113, "%s: permission denied (%s)"},
    {114, "%s: the device is busy (%s), held by %s: close that program and try again"},
    {115, "%s: the device is busy (%s): another program holds it; close that program and try "
          "again"},
    {116, "%s: not a serial device (%s); choose a serial port such as /dev/ttyUSB0"},
    {117, "%s: %s"},
    {118, "%s (pid %d)"},

    {120, "no file chosen"},
    {121, "cannot write %s: the folder %s does not exist"},
    {122, "cannot write %s: the folder %s is not writable"},
    {123, "%s is a folder, not a file"},
    {124, "%s is not a regular file (it is a device, a pipe or a socket)"},
    {125, "%s is read-only; a dump does not replace it"},
    {126, "cannot check %s: %s"},
    {127, "the partial file %s is a symbolic link and is not followed; remove it and start again"},
    {128, "the partial file %s is not a regular file; remove it and start again"},
    {129, "the partial file %s belongs to another user; remove it and start again"},
    {130, "the partial file %s has another name (a hard link); remove it and start again"},
    {131, "%s is also the file of %s; one dump would replace the other"},
    {132, "%s does not exist"},
    {133, "cannot read %s: %s"},
    {134, "%s is empty"},
    {135, "%s has %d bytes; the region takes at most %d bytes"},
    {136, "%s has %d bytes, more than the region's %d bytes: flashing it overwrites the first %d "
        "bytes of the Data region"},
    {137, "The loader file %s does not exist"},
    {138, "Cannot read the loader file %s: %s"},
    {139, "The loader file %s is damaged: it has %d bytes, too few for the length field at byte "
        "%d"},
    {140, "The loader file %s is damaged: it ends inside the length field at byte %d (the file has "
        "%d bytes)"},
    {141, "The loader file %s is damaged: the %d bytes announced at byte %d run past its end (the "
        "file has %d bytes)"},
    {142, "cannot create or open the partial file %s: %s"},
    {143, "cannot store the dump in %s: %s"},
    {144, "cannot flush %s to the disk: %s; %s is unchanged"},
    {145, "cannot replace %s with the dump: %s; what arrived stays in %s"},
    {146, "%s is in place, but its folder %s could not be flushed to the disk: %s"},
    {147, "%s is in place, but its checksum file %s could not be written: %s"},
    {148, "the dump is stored in %s, but the record for continuing it could not be written: %s"},
    {149, "%s cannot be continued: the record of the earlier dump (%s) is missing"},
    {150, "%s cannot be continued: the record of the earlier dump (%s) is damaged"},
    {151, "%s cannot be continued: it holds a dump of another region (0x%x, %d bytes)"},
    {152, "%s cannot be continued: it holds %d bytes, fewer than the %d recorded"},
    {153, "there is no earlier dump in %s"},
    {154, "%s does not match its checksum file %s: the file's SHA-256 is %s, the checksum file "
        "says %s"},
    {155, "Cannot read the checksum file %s: %s"},
    {156, "The checksum file %s holds no checksum of %s"},
    {200, "Stopped as asked: %s, %u of %u bytes received, kept in %s"},
    {201, "Stopped as asked: %s not started"},
    {202, "Stop asked: %s is finished first (about %s left); no further region is written"},
    {203, "The line hung up: the cable or the adapter was unplugged."},
    {204, "The phone did not answer as its boot ROM should: switch it off, check the cable, connect again and hold the power button."},
    {205, "The loader refused the command: try a smaller block size or a lower speed in Options, or switch the phone off and connect again."},
    {206, "Blocks arrived damaged and were asked for again: the line is noisy; try a lower speed or another cable."},
    {207, "The loader refused blocks of %u bytes: using 1024"},
    {208, "The loader could not be set up: disconnect, switch the phone off and connect again."},
    {209, "Receive incomplete: %u of %u bytes arrived (%s)"},
    {210, "Flash incomplete: %u of %u bytes sent (%s)"},
    {211, "the line hung up"},
    {212, "nothing arrived in time"},
    {213, "the phone did not get ready for the data"},
    {214, "the phone aborted the transfer"},
    {215, "a block was not taken after five tries"},
    {216, "no block arrived"},
    {217, "the phone ended the transfer"},
    {218, "blocks kept failing their checksum"},
    {219, "a block's checksum did not arrive"},
    {220, "the file could not be written"},
    {221, "the file could not be read"},
    {222, "stopped as asked"},
    {223, "The port does not hold %u bit/s: using %u"},
    {224, "%s: resumed at %u of %u bytes"},
    {225, "%s: the phone's flash differs from the earlier dump: starting over"},
    {226, "%s: what was stored is all erased flash, which any phone would match: starting over"},
    {227, "%s: the loader refused to read the rest: starting over"},
    {228, "%s; starting over"},
    {229, "Verify: reading the flashed regions back"},
    {230, "Verify %s: OK, %u bytes"},
    {231, "Verify %s: differs at 0x%x (file 0x%x, phone 0x%x)"},
    {232, "Verify %s: the read-back did not complete"},
    {233, "Verify %s: not verified, the region was not written whole"},
    {300, "Device: %s"},
    {301, "Device: %s, %s"},
    {302, "COM%d had no device set and %s is no serial port here: it now uses the one USB serial "
          "adapter present (%s). Options changes that."},
    {303, "COM%d has no device set and %s is no serial port here. Several USB serial adapters are "
          "present (%s): choose the one for COM%d in Options."},
    {304, "The settings file %s could not be written: the device of COM%d is not saved."},
    {305, "Cancel"},
    {306, "Serial devices present:"},
    {307, "Default: %s"},
    {308, "serial number %s"},
    {309, "not present"},
    {310, "No COM port chosen"},
};

// The menu is a flat list read in order, with each popup followed by the entries beneath it. The
// second field is 0 for the popups of the bar, 1 for the entries under File, Tools and Help, and 2
// for English and Russian under the Language popup. An entry moved elsewhere therefore needs that
// field changed with it. Only commands carry a nonzero last field: popups and the separator have 0
// there. The separator's label is nullptr rather than an empty string, so anything reading labels
// must check for it.
constexpr QuorlanMenuItem MENU[] = {
    {QUORLAN_MENU_POPUP, 0, "File", 0},
    {QUORLAN_MENU_COMMAND, 1, "Exit", 32774},
    {QUORLAN_MENU_POPUP, 0, "Tools", 0},
    {QUORLAN_MENU_COMMAND, 1, "Options...", 32771},
    {QUORLAN_MENU_SEPARATOR, 1, nullptr, 0},
    {QUORLAN_MENU_POPUP, 1, "Language", 0},
    {QUORLAN_MENU_COMMAND, 2, "English", 32785},
    {QUORLAN_MENU_COMMAND, 2, "Russian", 32779},
    {QUORLAN_MENU_POPUP, 0, "Help", 0},
    {QUORLAN_MENU_COMMAND, 1, "About", 32772},
};
// clang-format on

constexpr QuorlanTextTable TABLE = {
    QUORLAN_TEXT_TABLE_LAYOUT, TEXTS, std::size(TEXTS), 129, MENU, std::size(MENU),
};

}  // namespace

// Returns TABLE, whose counts come from std::size over TEXTS and MENU, so adding or removing an
// entry keeps both counts right without further edits. Its first field is
// QUORLAN_TEXT_TABLE_LAYOUT from TextTable.h, so this built-in table and a table loaded from a
// language module share one layout.
const QuorlanTextTable& EnglishTextTable() {
    // TABLE is constant-initialized with static storage in an unnamed namespace. The returned
    // reference therefore stays valid for the whole run and never needs freeing. It is ready even
    // when this function is called during another file's static initialization.
    return TABLE;
}

}  // namespace quorlan
