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
