#include "FilePage.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "Controls.h"
#include "app/Settings.h"

namespace quorlan::ui {

const FilePageKind FLASHER_PAGE{"FlasherPage", SETTING_FLASHER_FILES, TEXT_FLASH, false};
const FilePageKind DUMPER_PAGE{"DumperPage", SETTING_DUMPER_FILES, TEXT_DUMP, true};

FileChooser::FileChooser(QWidget* owner, bool save, const QString& currentName)
    : QFileDialog(owner), save_(save) {
    setObjectName(QStringLiteral("FileChooser"));
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The checks of accept() below stand in for the dialog's own.
    setOption(QFileDialog::DontConfirmOverwrite, true);
    setNameFilters({QStringLiteral("Binary files (*.bin)"), QStringLiteral("All files (*)")});
    setDefaultSuffix(QStringLiteral("bin"));
    setSizeGripEnabled(true);
    const QFileInfo current(currentName);
    setDirectory(current.absolutePath());
    selectFile(current.fileName());
}

void FileChooser::accept() {
    const QStringList typed = selectedFiles();
    if (typed.isEmpty() || typed.first().isEmpty()) {
        return;
    }
    QFileInfo info(typed.first());
    if (info.isDir()) {
        setDirectory(info.absoluteFilePath());
        return;
    }
    if (info.suffix().isEmpty() && !info.exists()) {
        info = QFileInfo(info.absoluteFilePath() + QStringLiteral(".bin"));
    }
    const QString name = info.fileName();
    if (!save_ && !info.exists()) {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        tr("%1\nFile not found.\nCheck the file name and try again.").arg(name),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("ChooserMessage"));
        box.exec();
        return;
    }
    // Read-only: no write permission for anyone (which also holds for root), or none for us.
    const auto writeBits =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (info.exists() && (!info.isWritable() || (info.permissions() & writeBits) == 0)) {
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
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes) {
            return;
        }
    }
    chosen_ = info.absoluteFilePath();
    QDialog::accept();
}

FilePage::FilePage(QWidget* parent, const FilePageKind& kind, StartRequest start)
    : QWidget(parent), kind_(kind), start_(std::move(start)) {
    setObjectName(QString::fromLatin1(kind.objectName));
    setFont(DialogFont());
    const DialogBase base = BaseOf(font());
    const Rect size = DluToPixels({0, 0, 292, 166}, base);
    resize(size.w, size.h);

    group_ = new QGroupBox(this);
    SetControlId(group_, IDC_GROUP, "FilesGroup");
    Place(group_, {1, 4, 258, 56}, base);

    static constexpr Rect kEdits[3] = {{5, 15, 234, 12}, {5, 29, 234, 12}, {5, 43, 234, 12}};
    static constexpr Rect kButtons[3] = {{242, 14, 12, 13}, {242, 28, 12, 13}, {242, 43, 12, 13}};
    for (int i = 0; i < 3; ++i) {
        auto* e = new QLineEdit(this);
        SetControlId(e, IDC_EDITS[i], QStringLiteral("FileEdit%1").arg(i + 1).toLatin1().data());
        e->setReadOnly(true);
        Place(e, kEdits[i], base);
        edits_[i] = e;

        auto* b = new QPushButton(QStringLiteral("..."), this);
        SetControlId(b, IDC_BROWSE[i],
                     QStringLiteral("BrowseButton%1").arg(i + 1).toLatin1().data());
        b->setFlat(true);
        b->setAutoDefault(false);
        Place(b, kButtons[i], base);
        connect(b, &QPushButton::clicked, this, [this, i] { Browse(i); });
        browse_[i] = b;
    }

    startButton_ = new QPushButton(this);
    SetControlId(startButton_, IDC_START, "StartButton");
    startButton_->setFlat(true);
    startButton_->setAutoDefault(false);
    Place(startButton_, {43, 68, 176, 22}, base);
    connect(startButton_, &QPushButton::clicked, this, &FilePage::Start);

    LoadFileNames();
    Localize();
}

void FilePage::LoadFileNames() {
    const std::string file = SettingsFileName();
    for (int i = 0; i < 3; ++i) {
        names_[i] = ReadSetting(file, kind_.files[i]);
    }
    ShowNames();
}

void FilePage::SaveFileNames() {
    const std::string file = SettingsFileName();
    for (int i = 0; i < 3; ++i) {
        names_[i] = edits_[i]->text().toStdString();
        WriteSetting(file, kind_.files[i], names_[i]);
    }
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
    FileChooser chooser(this, kind_.saveChooser, QString::fromStdString(names_[row]));
    if (chooser.exec() != QDialog::Accepted) {
        return;
    }
    names_[row] = chooser.Chosen().toStdString();
    ShowNames();
}

void FilePage::Start() {
    if (start_) {
        start_(names_[0], names_[1], names_[2]);
    }
}

}  // namespace quorlan::ui
