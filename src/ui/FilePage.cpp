/*
 * Builds the Flasher and Dumper pages and the chooser their rows use. A page reads its three names
 * from the settings file when it is built and shows them in read-only edits. A name changes only
 * through Browse, where FileChooser::accept and RefuseLongPath must pass it first. Start hands the
 * names held in names_ to the StartRequest. SetEnabled switches every row and then lets
 * ApplyRegionMask narrow the rows by the selector's mask, only while the page is enabled;
 * FlasherPage adds option boxes whose changes reach the settings file at once.
 */
#include "FilePage.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "Controls.h"
#include "app/Settings.h"
#include "app/TextIds.h"
#include "app/Texts.h"
#include "app/Utf8.h"
#include "link/LinkCodec.h"

namespace quorlan::ui {

// Each page keeps a reference to its kind (kind_), so these tables must outlive every page.
const FilePageKind FLASHER_PAGE{"FlasherPage", SETTING_FLASHER_FILES, TEXT_FLASH, false};
const FilePageKind DUMPER_PAGE{"DumperPage", SETTING_DUMPER_FILES, TEXT_DUMP, true};

FileChooser::FileChooser(QWidget* owner, bool save, const QString& currentName)
    : QFileDialog(owner), save_(save) {
    setObjectName(QStringLiteral("FileChooser"));
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // An open only takes an existing file; accept() below still checks existence itself after the
    // .bin rule.
    setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The checks of accept() below stand in for the dialog's own.
    setOption(QFileDialog::DontConfirmOverwrite, true);
    setNameFilters({QStringLiteral("Binary files (*.bin)"), QStringLiteral("All files (*)")});
    setDefaultSuffix(QStringLiteral("bin"));
    setSizeGripEnabled(true);
    const QFileInfo current(currentName);
    // The chooser starts in the folder of the row's current name, with that name selected.
    setDirectory(current.absolutePath());
    selectFile(current.fileName());
}

void FileChooser::accept() {
    const QStringList typed = selectedFiles();
    // Nothing typed: the dialog simply stays open.
    if (typed.isEmpty() || typed.first().isEmpty()) {
        return;
    }
    QFileInfo info(typed.first());
    // A folder is entered, not accepted, and the dialog stays open.
    if (info.isDir()) {
        setDirectory(info.absoluteFilePath());
        return;
    }
    // Only a name without a suffix that does not exist gets .bin. "rom" becomes "rom.bin", but an
    // existing file "rom" is kept as it is.
    if (info.suffix().isEmpty() && !info.exists()) {
        info = QFileInfo(info.absoluteFilePath() + QStringLiteral(".bin"));
    }
    const QString name = info.fileName();
    // Each warning returns without QDialog::accept, so the chooser stays open for another try.
    if (!save_ && !info.exists()) {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        tr("%1\nFile not found.\nCheck the file name and try again.").arg(name),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("ChooserMessage"));
        box.exec();
        return;
    }
    // Read-only: no write permission for anyone (which also holds for root), or none for us. Only
    // a save needs to write; an open only reads the file.
    const auto writeBits =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (save_ && info.exists() && (!info.isWritable() || (info.permissions() & writeBits) == 0)) {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        tr("%1\nThis file is read-only.\nUse a different file name.").arg(name),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("ChooserMessage"));
        box.exec();
        return;
    }
    if (save_ && info.exists()) {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        tr("%1 already exists.\nDo you want to replace it?").arg(name),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("ChooserQuestion"));
        // No is the default, so Enter keeps the existing file.
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes) {
            return;
        }
    }
    // The length check comes last, after any replace question. chosen_ is set only on acceptance,
    // so Chosen() is empty for a cancelled chooser.
    if (!RefuseLongPath(this, info.absoluteFilePath())) {
        chosen_ = info.absoluteFilePath();
        QDialog::accept();
    }
}

bool RefuseLongPath(QWidget* owner, const QString& path) {
    const std::string text = path.toStdString();
    // A path that fits returns false without showing anything.
    if (FitsSettingsFile(text)) {
        return false;
    }
    // The message takes three arguments: the path, the length Utf8Length gives for it, and the
    // settings text capacity.
    QMessageBox box(
        QMessageBox::Warning, Text(TEXT_TITLE),
        QString::fromStdString(FormatText(LoadText(TEXT_PATH_TOO_LONG, TEXT_CAPACITY_LONG),
                                          {text, static_cast<unsigned>(Utf8Length(text)),
                                           static_cast<unsigned>(SETTING_TEXT_CAPACITY)})),
        QMessageBox::Ok, owner);
    box.setObjectName(QStringLiteral("ChooserMessage"));
    box.exec();
    return true;
}

FilePage::FilePage(QWidget* parent, const FilePageKind& kind, StartRequest start)
    : QWidget(parent), kind_(kind), start_(std::move(start)) {
    setObjectName(QString::fromLatin1(kind.objectName));
    setFont(DialogFont());
    const DialogBase base = BaseOf(font());
    // The page's size is the template's 292 by 166 dialog units, in pixels of this page's dialog
    // font.
    const Rect size = DluToPixels({0, 0, 292, 166}, base);
    resize(size.w, size.h);

    group_ = new QGroupBox(this);
    SetControlId(group_, IDC_GROUP, "FilesGroup");
    Place(group_, {1, 4, 258, 56}, base);

    static constexpr Rect kEdits[3] = {{5, 15, 234, 12}, {5, 29, 234, 12}, {5, 43, 234, 12}};
    static constexpr Rect kButtons[3] = {{242, 14, 12, 13}, {242, 28, 12, 13}, {242, 43, 12, 13}};
    // All controls must exist before LoadFileNames and Localize, which write into them.
    for (int i = 0; i < 3; ++i) {
        auto* e = new QLineEdit(this);
        SetControlId(e, IDC_EDITS[i], QStringLiteral("FileEdit%1").arg(i + 1).toLatin1().data());
        e->setReadOnly(true);
        Place(e, kEdits[i], base);
        edits_[i] = e;

        auto* b = new FlatButton(QStringLiteral("..."), this);
        SetControlId(b, IDC_BROWSE[i],
                     QStringLiteral("BrowseButton%1").arg(i + 1).toLatin1().data());
        b->setFlat(true);
        b->setAutoDefault(false);
        Place(b, kButtons[i], base);
        // i is captured by value, so each button browses its own row.
        connect(b, &QPushButton::clicked, this, [this, i] { Browse(i); });
        browse_[i] = b;
    }

    startButton_ = new FlatButton(this);
    SetControlId(startButton_, IDC_START, "StartButton");
    startButton_->setFlat(true);
    startButton_->setAutoDefault(false);
    Place(startButton_, {43, 68, 176, 22}, base);
    connect(startButton_, &QPushButton::clicked, this, &FilePage::Start);

    LoadFileNames();
    // During construction the object is still a FilePage, so this runs FilePage::Localize even for
    // a FlasherPage.
    Localize();
}

void FilePage::LoadFileNames() {
    const std::string file = SettingsFileName();
    for (int i = 0; i < 3; ++i) {
        // Row i reads the key files[i] of this page's kind.
        names_[i] = ReadSetting(file, kind_.files[i]);
    }
    ShowNames();
}

// The edits' text is copied back into names_ before it is returned.
const std::array<std::string, 3>& FilePage::TakeFileNames() {
    for (int i = 0; i < 3; ++i) {
        names_[i] = edits_[i]->text().toStdString();
    }
    return names_;
}

void FilePage::ShowNames() {
    for (int i = 0; i < 3; ++i) {
        edits_[i]->setText(QString::fromStdString(names_[i]));
    }
}

void FilePage::Localize() {
    group_->setTitle(Text(TEXT_FILES));
    startButton_->setText(Text(kind_.startTextId));
}

void FilePage::SetEnabled(bool on) {
    // enabled_ is set before ApplyRegionMask. On enabling, the rows are first all switched on and
    // then narrowed by the mask; on disabling, every row stays off.
    enabled_ = on;
    startButton_->setEnabled(on);
    group_->setEnabled(on);
    for (int i = 0; i < 3; ++i) {
        browse_[i]->setEnabled(on);
        edits_[i]->setEnabled(on);
    }
    ApplyRegionMask(mask_);
}

void FilePage::ApplyRegionMask(std::uint32_t mask) {
    // The mask is stored even while disabled, so the next SetEnabled(true) applies the latest one.
    mask_ = mask;
    if (!enabled_) {
        return;
    }
    for (int i = 0; i < 3; ++i) {
        const bool on = RowEnabled(true, mask, i);
        edits_[i]->setEnabled(on);
        browse_[i]->setEnabled(on);
    }
}

void FilePage::Browse(int row) {
    // The chooser starts from that row's stored name. A cancelled chooser leaves names_ and the
    // edits unchanged.
    FileChooser chooser(this, kind_.saveChooser, QString::fromStdString(names_[row]));
    if (chooser.exec() != QDialog::Accepted) {
        return;
    }
    names_[row] = chooser.Chosen().toStdString();
    ShowNames();
}

void FilePage::Start() {
    // Without a StartRequest, the start button does nothing.
    if (start_) {
        start_(names_[0], names_[1], names_[2]);
    }
}

// ---- The Flasher page's options

FlasherPage::FlasherPage(QWidget* parent, StartRequest start)
    : FilePage(parent, FLASHER_PAGE, std::move(start)) {
    const DialogBase base = BaseOf(font());
    // One row below the start button, in the strip of the page that the window shows there.
    verify_ = new QCheckBox(this);
    SetControlId(verify_, IDC_VERIFY, "VerifyBox");
    // The option row is at y 90 dialog units, where the start button ends (68 + 22).
    Place(verify_, {2, 90, 98, 9}, base);

    backup_ = new QCheckBox(this);
    SetControlId(backup_, IDC_BACKUP, "BackupBox");
    Place(backup_, {102, 90, 76, 9}, base);

    // The folder as a label, its start cut off to fit; the whole path in its tool tip.
    folderLabel_ = new QLabel(this);
    SetControlId(folderLabel_, IDC_BACKUP_FOLDER, "BackupFolderLabel");
    folderLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Place(folderLabel_, {180, 90, 60, 9}, base);

    folderButton_ = new FlatButton(QStringLiteral("..."), this);
    SetControlId(folderButton_, IDC_BACKUP_BROWSE, "BackupFolderButton");
    folderButton_->setFlat(true);
    folderButton_->setAutoDefault(false);
    Place(folderButton_, {242, 90, 12, 9}, base);

    const std::string file = SettingsFileName();
    // Only a stored value of 1 ticks the box; any other value reads as off.
    verify_->setChecked(ReadSetting(file, SETTING_VERIFY_AFTER_FLASH) == 1);
    backupFolder_ = ReadSetting(file, SETTING_BACKUP_FOLDER);
    // At start, the box is ticked only when the flag is 1 and a folder is stored.
    backup_->setChecked(ReadSetting(file, SETTING_BACKUP_FIRST) == 1 && !backupFolder_.empty());
    ShowBackupFolder();

    // These connections are made after the boxes are set from the settings, so loading writes
    // nothing back.
    connect(verify_, &QCheckBox::toggled, this, [](bool on) {
        SaveOnChange(SettingsFileName(), SETTING_VERIFY_AFTER_FLASH, on ? 1 : 0);
    });
    connect(backup_, &QCheckBox::toggled, this, &FlasherPage::OnBackupToggled);
    connect(folderButton_, &QPushButton::clicked, this, [this] { ChooseBackupFolder(); });
    // This adds the option texts that FilePage's constructor could not reach through its own
    // Localize.
    Localize();
}

void FlasherPage::Localize() {
    FilePage::Localize();
    verify_->setText(Text(TEXT_VERIFY_BOX));
    backup_->setText(Text(TEXT_BACKUP_BOX));
}

void FlasherPage::SetEnabled(bool on) {
    // The base call switches the rows and the start button. The options then follow the same
    // switch whatever the mask is.
    FilePage::SetEnabled(on);
    verify_->setEnabled(on);
    backup_->setEnabled(on);
    folderLabel_->setEnabled(on);
    folderButton_->setEnabled(on);
}

bool FlasherPage::Verify() const {
    return verify_->isChecked();
}

bool FlasherPage::BackUpFirst() const {
    return backup_->isChecked();
}

void FlasherPage::OnBackupToggled(bool on) {
    // The folder is chosen once, when the box is first ticked; later ticks reuse it.
    if (on && backupFolder_.empty() && !ChooseBackupFolder()) {
        // The blocker keeps the unticking from emitting toggled again, so nothing is saved for the
        // abandoned tick.
        const QSignalBlocker block(backup_);
        backup_->setChecked(false);
        return;
    }
    // This is reached when unticking, and when ticking with a folder already stored.
    SaveOnChange(SettingsFileName(), SETTING_BACKUP_FIRST, on ? 1 : 0);
}

bool FlasherPage::ChooseBackupFolder() {
    QFileDialog chooser(this);
    chooser.setObjectName(QStringLiteral("FolderChooser"));
    chooser.setWindowTitle(Text(TEXT_BACKUP_CHOOSER));
    chooser.setOption(QFileDialog::DontUseNativeDialog, true);
    chooser.setOption(QFileDialog::ShowDirsOnly, true);
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    // The chooser starts in the stored folder, or in the current directory when none is stored.
    chooser.setDirectory(backupFolder_.empty() ? QDir::currentPath()
                                               : QString::fromStdString(backupFolder_));
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
        return false;
    }
    const QString chosen = QFileInfo(chooser.selectedFiles().first()).absoluteFilePath();
    // A refused or empty choice leaves the stored folder and the label as they were.
    if (chosen.isEmpty() || RefuseLongPath(this, chosen)) {
        return false;
    }
    backupFolder_ = chosen.toStdString();
    // The folder is saved before returning true, so OnBackupToggled then also saves the flag.
    SaveOnChange(SettingsFileName(), SETTING_BACKUP_FOLDER, backupFolder_);
    ShowBackupFolder();
    return true;
}

void FlasherPage::ShowBackupFolder() {
    const QString folder = QString::fromStdString(backupFolder_);
    folderLabel_->setText(
        folderLabel_->fontMetrics().elidedText(folder, Qt::ElideLeft, folderLabel_->width()));
    folderLabel_->setToolTip(folder);
}

}  // namespace quorlan::ui
