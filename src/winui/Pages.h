#pragma once
// The Flasher and Dumper pages (templates 102 and 148) and the region selector (147): child
// dialogs that the main window places inside its tab control. Each child carries its template's
// number as its control id, so the main window's tab control finds a page as an item.
#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "Win32Ui.h"
#include "app/Settings.h"

namespace quorlan::winui {

// The three file rows and the start button. The Flasher page adds its options below: a
// read-back after flashing, and a backup of what a flash overwrites into a folder of its own.
class FilePage final : public Dialog {
public:
    using StartRequest =
        std::function<void(const std::string&, const std::string&, const std::string&)>;

    FilePage(bool flasher, StartRequest start) : flasher_(flasher), start_(std::move(start)) {}

    // Created hidden as a child of `parent`.
    HWND Create(HWND parent);

    void LoadFileNames();
    const std::array<std::string, 3>& FileNames() const { return names_; }
    void Localize();
    void SetEnabled(bool on);
    void ApplyRegionMask(std::uint32_t mask);

    // The Flasher page's options.
    bool Verify() const;
    bool BackUpFirst() const;
    const std::string& BackupFolder() const { return backupFolder_; }

    // The browse action of row 0..2 and the start action, as the buttons run them.
    void Browse(int row);
    void Start();

protected:
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void ShowNames();
    void OnBackupClicked();
    bool ChooseBackupFolder();

    bool flasher_;
    StartRequest start_;
    std::array<std::string, 3> names_;
    bool enabled_ = false;
    std::uint32_t mask_ = 0;
    std::string backupFolder_;
};

// The three region boxes; every click reports the mask to the main window.
class RegionSelector final : public Dialog {
public:
    using MaskReport = std::function<void(std::uint32_t)>;
    explicit RegionSelector(MaskReport report) : report_(std::move(report)) {}

    HWND Create(HWND parent);

    // Checks the boxes of the bits set in `mask` (never unchecks), then ReadMask.
    void SetMask(std::uint32_t mask);
    // The mask of the checked boxes, reported and returned.
    std::uint32_t ReadMask();
    void SetEnabled(bool on);
    void Localize();

protected:
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    MaskReport report_;
};

// The file chooser of a page row: an open chooser that needs an existing file (Flasher) or a
// save chooser that asks before a file is replaced (Dumper), with the flags the pages have always
// used. False when the user cancels; `name` is the start and the result.
bool ChooseFile(HWND owner, bool save, std::string& name);

// A path longer than the settings file keeps is refused where it is chosen, with a message that
// says why (true: refused).
bool RefuseLongPath(HWND owner, const std::string& path);

}  // namespace quorlan::winui
