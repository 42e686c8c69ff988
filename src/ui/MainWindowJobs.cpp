// The main window's jobs: what DUMP and FLASH check and ask before the link gets the job, the
// backup that runs before a flash, and the serial-mode notice the worker waits on.
#include <sys/stat.h>
#include <unistd.h>

#include <QMessageBox>
#include <ctime>

#include "Controls.h"
#include "FilePage.h"
#include "MainWindow.h"
#include "WarningDialog.h"
#include "app/Texts.h"
#include "link/DumpFile.h"
#include "link/LinkCodec.h"

namespace quorlan::ui {

void MainWindow::OnShowWarning(int stringId) {
    // The worker waits until the warning is closed; the window stays usable meanwhile.
    WarningDialog dialog(stringId, this);
    notice_ = &dialog;
    dialog.RunModeless();
    notice_ = nullptr;
}

void MainWindow::CloseNotice() {
    if (notice_ != nullptr && notice_->isVisible()) {
        notice_->accept();  // as its Ok: a ticked Hide box is kept
    }
}

void MainWindow::OnRegionResult(int region, bool flash, int errorCode) {
    if (pending_ && !flash && region >= 0 && region < 3 && errorCode == ERR_NONE) {
        pending_->saved[static_cast<std::size_t>(region)] = true;
    }
}

void MainWindow::OnJobResult(int errorCode) {
    if (!pending_) {
        return;
    }
    const PendingFlash pending = std::move(*pending_);
    pending_.reset();
    bool saved = errorCode == ERR_NONE;
    for (int i = 0; i < 3; ++i) {
        if ((pending.backup.regionMask & RegionTable[i].maskBit) != 0 &&
            !pending.saved[static_cast<std::size_t>(i)]) {
            saved = false;
        }
    }
    // The flash starts only when every range it overwrites is saved; nothing else may start
    // between the two.
    if (saved) {
        for (int i = 0; i < 3; ++i) {
            if ((pending.backup.regionMask & RegionTable[i].maskBit) != 0) {
                AppendLog(FormatText(LoadText(TEXT_BACKUP_SAVED, TEXT_CAPACITY_LONG),
                                     {LoadText(RegionTable[i].nameTextId),
                                      pending.backup.files[static_cast<std::size_t>(i)]}),
                          COLOUR_BLACK);
            }
        }
        if (link_->Submit(pending.flash)) {
            return;
        }
    }
    AppendLog(LoadText(TEXT_BACKUP_FAILED, TEXT_CAPACITY_LONG), COLOUR_BLACK);
    if (link_->LoaderReady()) {
        SetPagesEnabled(true);
    }
}

// ---- Requests of the pages

void MainWindow::RequestDump(const std::string& f1, const std::string& f2, const std::string& f3) {
    // All three names go with the job, whatever the mask; the link uses the selected ones.
    Job job{JobKind::Dump, regionMask_, {f1, f2, f3}};
    // Without a loader nothing can start: that is said first, files or not.
    if (!link_->LoaderReady()) {
        ShowMessage(Text(TEXT_NOT_READY));
        return;
    }
    if (RefuseJob(CheckJob(job, loaderFile_, LoaderName()))) {
        return;
    }
    AskResume(job);
    SubmitJob(job);
}

void MainWindow::RequestFlash(const std::string& f1, const std::string& f2, const std::string& f3) {
    Job job{JobKind::Flash, regionMask_, {f1, f2, f3}};
    job.verify = flasher_->Verify();
    if (!link_->LoaderReady()) {
        ShowMessage(Text(TEXT_NOT_READY));
        return;
    }
    const std::vector<JobProblem> problems = CheckJob(job, loaderFile_, LoaderName());
    if (RefuseJob(problems)) {
        return;
    }
    // An Image file longer than its region overwrites the start of the Data region: only when
    // the user agrees.
    bool overrun = false;
    for (const JobProblem& p : problems) {
        if (p.kind == JobProblemKind::ImageOverrun) {
            if (!Ask(QString::fromStdString(DescribeProblem(p)) + QStringLiteral("\n\n") +
                     Text(TEXT_ASK_OVERRUN, TEXT_CAPACITY_LONG))) {
                return;
            }
            overrun = true;
        }
    }
    // A file changed since its dump (or damaged) may be flashed, but never without a word.
    for (int i = 0; i < 3; ++i) {
        const std::string& file = job.files[static_cast<std::size_t>(i)];
        if ((job.regionMask & RegionTable[i].maskBit) == 0 || file.empty()) {
            continue;
        }
        const SumCheck sum = CheckSha256File(file);
        if (sum.state == SumState::Mismatch || sum.state == SumState::Unreadable) {
            if (!Ask(QString::fromStdString(DescribeSumCheck(sum, file)) + QStringLiteral("\n\n") +
                     Text(TEXT_ASK_SUM, TEXT_CAPACITY_LONG))) {
                return;
            }
        }
    }
    if (flasher_->BackUpFirst()) {
        StartBackup(job, overrun);
        return;
    }
    SubmitJob(job);
}

bool MainWindow::RefuseJob(const std::vector<JobProblem>& problems) {
    QString text;
    for (const JobProblem& p : problems) {
        if (p.Blocking()) {
            text += QStringLiteral("\n") + QString::fromStdString(DescribeProblem(p));
        }
    }
    if (text.isEmpty()) {
        return false;
    }
    ShowMessage(Text(TEXT_JOB_REFUSED, TEXT_CAPACITY_LONG) + QStringLiteral("\n") + text);
    return true;
}

bool MainWindow::Ask(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, Text(TEXT_TITLE), text, QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setObjectName(QStringLiteral("QuestionBox"));
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void MainWindow::AskResume(Job& job) {
    for (int i = 0; i < 3; ++i) {
        const std::string& file = job.files[static_cast<std::size_t>(i)];
        const Region& r = RegionTable[i];
        // A region whose stored part cannot be trusted (Data) is never offered: it starts over.
        if ((job.regionMask & r.maskBit) == 0 || file.empty() || !RegionResumable(i)) {
            continue;
        }
        const ResumeProbe probe = ProbeResume(
            file, PartRegion{i, r.address, r.dumpSize, static_cast<std::uint32_t>(blockSize_)});
        if (!probe.Resumable()) {
            continue;  // the dump starts the region over, as it always has
        }
        job.resume[static_cast<std::size_t>(i)] = Ask(QString::fromStdString(
            FormatText(LoadText(TEXT_ASK_RESUME, TEXT_CAPACITY_LONG),
                       {LoadText(r.nameTextId), probe.part,
                        static_cast<unsigned long>(probe.record.stored), r.dumpSize})));
    }
}

bool MainWindow::StartBackup(const Job& flash, bool overrun) {
    const std::string& folder = flasher_->BackupFolder();
    if (folder.empty()) {
        ShowMessage(Text(TEXT_BACKUP_NO_FOLDER, TEXT_CAPACITY_LONG));
        return false;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::access(folder.c_str(), W_OK) != 0) {
        ShowMessage(QString::fromStdString(
            FormatText(LoadText(TEXT_BACKUP_UNUSABLE, TEXT_CAPACITY_LONG), {folder})));
        return false;
    }
    const Job backup = BackupJob(flash, overrun, folder, std::time(nullptr));
    if (RefuseJob(CheckJobFiles(backup))) {
        return false;
    }
    AppendLog(FormatText(LoadText(TEXT_BACKUP_START, TEXT_CAPACITY_LONG), {folder}), COLOUR_BLACK);
    pending_ = PendingFlash{flash, backup, {}};
    CloseNotice();
    if (!link_->Submit(backup)) {
        pending_.reset();
        ShowMessage(Text(TEXT_NOT_READY));
        return false;
    }
    return true;
}

void MainWindow::SubmitJob(const Job& job) {
    // A job started while the serial-mode notice shows has answered it: the worker goes on.
    CloseNotice();
    if (!link_->Submit(job)) {
        ShowMessage(Text(TEXT_NOT_READY));
    }
}

}  // namespace quorlan::ui
