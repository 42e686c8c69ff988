/*
 * Shows one string-table text with a Hide box and an Ok button, laid out in dialog units of the
 * dialog font, and records a ticked Hide in the settings file on accept. Run and RunModeless both
 * go through Prepare, which skips the dialog entirely for a hidden warning and reports Accepted.
 * Texts are set and the size fitted on every showEvent, so each showing uses the current language
 * and grows to the body.
 */
#include "WarningDialog.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <algorithm>

#include "Controls.h"
#include "app/Settings.h"

namespace quorlan::ui {

WarningDialog::WarningDialog(int stringId, QWidget* owner)
    : QDialog(owner, NoCloseBoxFlags()), stringId_(stringId) {
    setObjectName(QStringLiteral("WarningDialog"));
    setFont(DialogFont());
    const DialogBase base = BaseOf(font());
    const Rect client = DluToPixels({0, 0, 293, 81}, base);
    setFixedSize(client.w, client.h);

    text_ = new QPlainTextEdit(this);
    SetControlId(text_, IDC_TEXT, "WarningText");
    text_->setReadOnly(true);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setFocusPolicy(Qt::NoFocus);
    text_->viewport()->setAutoFillBackground(false);
    Place(text_, {7, 6, 281, 45}, base);

    hide_ = new QCheckBox(this);
    SetControlId(hide_, IDC_HIDE, "HideBox");
    Place(hide_, {11, 61, 49, 10}, base);

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    SetControlId(ok_, IDC_OK, "OkButton");
    ok_->setDefault(true);
    Place(ok_, {123, 59, 50, 14}, base);
    connect(ok_, &QPushButton::clicked, this, &WarningDialog::accept);
}

bool WarningDialog::IsHidden(int stringId) {
    return WarningHidden(SettingsFileName(), stringId);
}

bool WarningDialog::Prepare() {
    if (IsHidden(stringId_)) {
        // setResult makes result() read Accepted for a skipped warning, just as for one closed
        // with Ok.
        setResult(Accepted);
        return false;
    }
    hide_->setChecked(false);
    return true;
}

int WarningDialog::Run() {
    return Prepare() ? exec() : Accepted;
}

int WarningDialog::RunModeless() {
    if (!Prepare()) {
        return Accepted;
    }
    setWindowModality(Qt::NonModal);
    // A local event loop makes this call block like exec() while the non-modal window leaves the
    // others usable; finished quits it whether Ok, Escape or accept() ended the dialog.
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    show();
    loop.exec(QEventLoop::DialogExec);
    return result();
}

void WarningDialog::Localize() {
    setWindowTitle(Text(TEXT_WARNING_TITLE));
    hide_->setText(Text(TEXT_HIDE));
    QString body = Text(stringId_);
    // Each CR LF pair becomes one LF, so each break counts once when FitToText measures the text.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text_->setPlainText(body);
    FitToText(body);
}

void WarningDialog::FitToText(const QString& body) {
    const DialogBase base = BaseOf(font());
    const Rect edit = DluToPixels({7, 6, 281, 45}, base);
    const Rect client = DluToPixels({0, 0, 293, 81}, base);
    const int margin = static_cast<int>(text_->document()->documentMargin());
    const QFontMetrics metrics(text_->font());
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, edit.w - 2 * margin - 4, 1 << 20), Qt::TextWordWrap, body);
    // extra is how far the wrapped text, its margins and half a line of slack exceed the template
    // box: needed 80, margin 4, spacing 16, box 73 gives 80 + 8 + 8 - 73 = 23 pixels.
    const int extra =
        std::max(0, needed.height() + 2 * margin + metrics.lineSpacing() / 2 - edit.h);
    text_->setGeometry(edit.x, edit.y, edit.w, edit.h + extra);
    // Placing the controls at their template spots first means a repeated fit starts from the same
    // place instead of shifting them again.
    Place(hide_, {11, 61, 49, 10}, base);
    Place(ok_, {123, 59, 50, 14}, base);
    hide_->move(hide_->x(), hide_->y() + extra);
    ok_->move(ok_->x(), ok_->y() + extra);
    setFixedSize(client.w, client.h + extra);
}

void WarningDialog::showEvent(QShowEvent* event) {
    Localize();
    QDialog::showEvent(event);
}

void WarningDialog::accept() {
    // hideFlag_ keeps the box's state for HideFlag() after the dialog has closed.
    hideFlag_ = hide_->isChecked() ? 1 : 0;
    if (hideFlag_ == 1) {
        HideWarning(SettingsFileName(), stringId_);
    }
    QDialog::accept();
}

}  // namespace quorlan::ui
