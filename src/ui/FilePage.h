#pragma once
// The Flasher and Dumper pages: three file rows (System, Image, Data), each a read-only name
// with a "..." chooser, and a start button that hands the three names to the main window.
// The two pages differ in the table of FilePageKind; the Flasher page adds, below the start
// button, its options: a read-back after flashing, and a backup of what a flash overwrites.
#include <QFileDialog>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "app/Settings.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorlan::ui {

struct FilePageKind {
    const char* objectName;      // "FlasherPage" / "DumperPage"
    const StringSetting* files;  // the three FileName keys of its settings section
    int startTextId;             // 47 "FLASH !!!" / 44 "DUMP !!!"
    bool saveChooser;            // Dumper: a save chooser; Flasher: open, the file must exist
};
extern const FilePageKind FLASHER_PAGE;
extern const FilePageKind DUMPER_PAGE;

// The file chooser of a row: Qt's own dialog (the same on every desktop, and reachable by
// tests), with the effects the pages need: the default extension .bin, "Binary files (*.bin)"
// first, then all files; an existing file must be confirmed before a save replaces it; an open
// needs an existing file; a save refuses a read-only file (an open only reads it, so it takes
// one); the current directory stays as it was.
class FileChooser : public QFileDialog {
    Q_OBJECT
public:
    FileChooser(QWidget* owner, bool save, const QString& currentName);
    void accept() override;
    // The full path the user confirmed, with ".bin" added to a name without an extension.
    const QString& Chosen() const { return chosen_; }

private:
    bool save_;
    QString chosen_;
};

// A path longer than the settings file keeps is refused where it is chosen, with a message that
// says why (true: refused).
bool RefuseLongPath(QWidget* owner, const QString& path);

class FilePage : public QWidget {
    Q_OBJECT
public:
    inline static constexpr int IDC_GROUP = 1033;
    inline static constexpr int IDC_START = 1049;
    inline static constexpr std::array<int, 3> IDC_EDITS{1000, 1001, 1002};
    inline static constexpr std::array<int, 3> IDC_BROWSE{1051, 1050, 1053};

    using StartRequest =
        std::function<void(const std::string&, const std::string&, const std::string&)>;

    FilePage(QWidget* parent, const FilePageKind& kind, StartRequest start);

    virtual ~FilePage() = default;

    void LoadFileNames();
    // The names as the rows show them now, for the settings file when the window ends.
    const std::array<std::string, 3>& TakeFileNames();
    virtual void Localize();
    virtual void SetEnabled(bool on);
    void ApplyRegionMask(std::uint32_t mask);

    // The browse action of row 0..2 and the start action, as the buttons run them.
    void Browse(int row);
    void Start();

    const std::string& FileName(int row) const { return names_[static_cast<std::size_t>(row)]; }
    const FilePageKind& Kind() const { return kind_; }

private:
    void ShowNames();

    const FilePageKind& kind_;
    StartRequest start_;
    std::array<std::string, 3> names_;
    bool enabled_ = false;
    std::uint32_t mask_ = 0;
    QGroupBox* group_;
    std::array<QLineEdit*, 3> edits_{};
    std::array<QPushButton*, 3> browse_{};
    QPushButton* startButton_;
};

// The Flasher page's options below the start button: "Verify after flashing", and "Back up
// first" with the folder the backups go into (shown, and chosen with its own "..." button). Each
// is written to the settings file when the user changes it. Ticking "Back up first" with no
// folder chosen yet opens the folder chooser; giving up there leaves the box unticked.
class FlasherPage : public FilePage {
    Q_OBJECT
public:
    inline static constexpr int IDC_VERIFY = 1060;
    inline static constexpr int IDC_BACKUP = 1061;
    inline static constexpr int IDC_BACKUP_FOLDER = 1062;
    inline static constexpr int IDC_BACKUP_BROWSE = 1063;

    FlasherPage(QWidget* parent, StartRequest start);

    void Localize() override;
    void SetEnabled(bool on) override;

    bool Verify() const;
    bool BackUpFirst() const;
    const std::string& BackupFolder() const { return backupFolder_; }
    // The "..." of the backup folder: a folder chooser; false when the user gave up.
    bool ChooseBackupFolder();

private:
    void OnBackupToggled(bool on);
    void ShowBackupFolder();

    std::string backupFolder_;
    QCheckBox* verify_;
    QCheckBox* backup_;
    QLabel* folderLabel_;
    QPushButton* folderButton_;
};

class DumperPage : public FilePage {
    Q_OBJECT
public:
    DumperPage(QWidget* parent, StartRequest start)
        : FilePage(parent, DUMPER_PAGE, std::move(start)) {}
};

}  // namespace quorlan::ui
