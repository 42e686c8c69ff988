/*
 * Builds the About dialog from rectangles in dialog units, which are turned into pixels from the
 * base of the dialog's font, so the layout scales with that font. The constructor creates and
 * places every control; the version fields and the makers' texts are filled there. The label texts
 * and the close button's text are set only in showEvent, and FitLabels then widens the labels,
 * shifts the fields and widens the dialog to suit those texts. Every control has the dialog as its
 * Qt parent, and the dialog owns them.
 */
#include "AboutDialog.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>

#include "Controls.h"
#include "app/Version.h"

namespace quorlan::ui {

namespace {

// A borderless, read-only line edit that takes no focus, used for the version and build-date
// values.
QLineEdit* AddField(QDialog* dlg, int id, const char* name, const QString& text, const Rect& dlu,
                    const DialogBase& base) {
    auto* e = new QLineEdit(text, dlg);
    SetControlId(e, id, name);
    e->setReadOnly(true);
    e->setFrame(false);
    e->setFocusPolicy(Qt::NoFocus);
    Place(e, dlu, base);
    return e;
}

// Multi-line read-only text with no frame and no vertical scroll bar, so its rectangle must hold
// all of its lines.
QPlainTextEdit* AddText(QDialog* dlg, int id, const char* name, const QString& text,
                        const Rect& dlu, const DialogBase& base) {
    auto* e = new QPlainTextEdit(text, dlg);
    SetControlId(e, id, name);
    e->setReadOnly(true);
    e->setFrameShape(QFrame::NoFrame);
    e->setFocusPolicy(Qt::NoFocus);
    e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Place(e, dlu, base);
    return e;
}

}  // namespace

AboutDialog::AboutDialog(QWidget* owner) : QDialog(owner, NoCloseBoxFlags()) {
    setObjectName(QStringLiteral("AboutDialog"));
    setFont(DialogFont());
    const DialogBase base = BaseOf(font());
    // The dialog is 208 by 137 dialog units; FitLabels may widen it later but never changes its
    // height.
    const Rect client = DluToPixels({0, 0, 208, 137}, base);
    setFixedSize(client.w, client.h);

    // Entries 0 and 1 are the short labels left of the two fields; entries 2 and 3 are the wide
    // headings above the makers' texts. FitLabels repeats these rectangles, so both copies must
    // change together.
    static constexpr Rect kLabels[4] = {
        {5, 6, 32, 8}, {7, 17, 30, 8}, {6, 34, 198, 8}, {6, 65, 198, 8}};
    for (int i = 0; i < 4; ++i) {
        labels_[i] = new QLabel(this);
        // Labels are named and numbered Label1064 to Label1067; their texts come only in
        // showEvent.
        const QString name = QStringLiteral("Label%1").arg(IDC_LABEL_FIRST + i);
        labels_[i]->setObjectName(name);
        labels_[i]->setProperty("controlId", IDC_LABEL_FIRST + i);
        Place(labels_[i], kLabels[i], base);
    }
    labels_[0]->setAlignment(Qt::AlignRight | Qt::AlignTop);
    labels_[1]->setAlignment(Qt::AlignRight | Qt::AlignTop);

    fields_[0] = AddField(this, IDC_VERSION, "VersionEdit", QString::fromLatin1(VersionText()),
                          {40, 6, 50, 12}, base);
    fields_[1] = AddField(this, IDC_BUILD_DATE, "BuildDateEdit",
                          QString::fromLatin1(BuildDateText()), {40, 17, 50, 12}, base);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    Place(line, {1, 30, 205, 1}, base);

    AddText(this, IDC_MAKER1, "MakerText1",
            QStringLiteral("The Quorlan developers\nflash service for the target phone"),
            {18, 43, 161, 22}, base);
    AddText(
        this, IDC_MAKER2, "MakerText2",
        QStringLiteral("No payment needed.\nReport faults and ideas\nto the project's issue list."),
        {18, 75, 137, 36}, base);
    auto* fixed = new QLabel(QStringLiteral("Free software, no warranty."), this);
    fixed->setObjectName(QStringLiteral("FixedLine"));
    Place(fixed, {6, 124, 132, 8}, base);

    // The button's text is set in showEvent; clicking it accepts and closes the dialog.
    close_ = new QPushButton(this);
    SetControlId(close_, IDC_CLOSE, "CloseButton");
    close_->setDefault(true);
    Place(close_, {151, 118, 50, 14}, base);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
}

void AboutDialog::showEvent(QShowEvent* event) {
    // Texts are loaded on every show, so a language chosen between two shows appears on the next
    // one. The labels take TEXT_VERSION to TEXT_VERSION+3, and FitLabels runs after them because
    // the widths depend on the texts.
    setWindowTitle(Text(TEXT_ABOUT));
    close_->setText(Text(TEXT_CLOSE));
    for (int i = 0; i < 4; ++i) {
        labels_[i]->setText(Text(TEXT_VERSION + i));
    }
    FitLabels();
    QDialog::showEvent(event);
}

void AboutDialog::FitLabels() {
    static constexpr Rect kLabels[4] = {
        {5, 6, 32, 8}, {7, 17, 30, 8}, {6, 34, 198, 8}, {6, 65, 198, 8}};
    static constexpr Rect kFields[2] = {{40, 6, 50, 12}, {40, 17, 50, 12}};
    const DialogBase base = BaseOf(font());
    const Rect client = DluToPixels({0, 0, 208, 137}, base);
    int width = client.w;
    // The short labels end where the fields begin: a longer text moves both fields right.
    int shift = 0;
    for (int i = 0; i < 2; ++i) {
        const Rect r = DluToPixels(kLabels[i], base);
        // Example: a label 48 pixels wide whose text needs 60 pixels gives shift 12, and both
        // fields move 12 pixels right. shift starts at 0, so fields never move left.
        const int needed = labels_[i]->fontMetrics().horizontalAdvance(labels_[i]->text()) + 2;
        shift = std::max(shift, needed - r.w);
    }
    for (int i = 0; i < 2; ++i) {
        const Rect r = DluToPixels(kLabels[i], base);
        labels_[i]->setGeometry(r.x, r.y, r.w + shift, r.h);
        const Rect f = DluToPixels(kFields[i], base);
        fields_[i]->setGeometry(f.x + shift, f.y, f.w, f.h);
        // The dialog is made wide enough for the right edge of each field plus a 4-unit margin,
        // and never narrower than its designed width.
        width = std::max(width, f.x + shift + f.w + DluX(4, base));
    }
    // The long labels take their text's width; the dialog widens with them.
    for (int i = 2; i < 4; ++i) {
        const Rect r = DluToPixels(kLabels[i], base);
        const int needed = labels_[i]->fontMetrics().horizontalAdvance(labels_[i]->text()) + 2;
        labels_[i]->setGeometry(r.x, r.y, std::max(r.w, needed), r.h);
        width = std::max(width, r.x + needed + DluX(4, base));
    }
    setFixedSize(width, client.h);
}

}  // namespace quorlan::ui
