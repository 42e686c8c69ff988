#pragma once
// The modal dialogs the main window opens: Options (103), About (142) and the warning (132).
#include <windows.h>

#include <string>
#include <vector>

#include "Win32Ui.h"
#include "devices/SerialDevices.h"

namespace quorlan::winui {

// Options: the COM port, the line speed and the block size as three radio groups, and below them
// the ports present with their names. Choosing a row checks its COM button; a port above COM8 is
// chosen from the list alone and kept as its number. Ok takes the choices; Escape keeps the ones
// it opened with.
class OptionsDialog final : public Dialog {
public:
    struct Choice {
        int comPort = 1;      // the port's number (COM12: 12)
        int speedIndex = -1;  // ui::OPTION_FASTEST: "Fastest"
        int blockIndex = -1;
    };

    // `fastest`: "Fastest" is checked instead of the speed.
    OptionsDialog(int comPort, int comSpeed, int blockSize, DeviceSource devices,
                  bool fastest = false);

    // Runs it; returns what the main window keeps.
    Choice Run(HWND owner);

    // The port number of a row's device ("COM12" gives 12), 0 for another name.
    static int PortOfPath(const std::string& path);
    // A row of the list: the port and what the system tells of its device.
    static std::string RowText(const SerialDevice& device);

protected:
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void FillList();
    void ShowChosenPort();
    void OnRowChosen();
    void OnPortButton();
    Choice Read() const;

    Choice opening_;
    Choice result_;
    int listPort_ = 0;  // a port chosen in the list that has no button (above COM8)
    DeviceSource source_;
    std::vector<SerialDevice> devices_;
};

// About: the version from this program's version record, the build date and the makers.
class AboutDialog final : public Dialog {
public:
    void Run(HWND owner) { RunModal(owner, 142); }
    // "1.0.5.5" from the version record of the program file; empty when it has none.
    static std::string VersionFromRecord();

protected:
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// The warning: one text of the string table with a Hide box. Closed by Ok with the box ticked,
// that warning is never shown again ([Warning] Hide<id>=1).
class WarningDialog final : public Dialog {
public:
    explicit WarningDialog(int stringId) : stringId_(stringId) {}

    static bool IsHidden(int stringId);
    // Modal; returns at once when the warning is hidden.
    void Run(HWND owner);
    // Modeless: the other windows stay usable while it shows; returns when it is closed (its Ok,
    // Escape, or Close() from the owner). Runs the thread's messages meanwhile.
    void RunModeless(HWND owner);
    // Closes it as its Ok would (a ticked Hide box is kept).
    void Close();

protected:
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Localize();
    void Finish(bool ok);

    int stringId_;
    bool modeless_ = false;
    bool closed_ = false;
};

}  // namespace quorlan::winui
