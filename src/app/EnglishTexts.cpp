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
};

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

const QuorlanTextTable& EnglishTextTable() {
    return TABLE;
}

}  // namespace quorlan
