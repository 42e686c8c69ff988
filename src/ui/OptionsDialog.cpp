#include "OptionsDialog.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <climits>

#include "Controls.h"

namespace quorlan::ui {

namespace {

// Radio buttons are children of the dialog (not of the group boxes), placed in dialog units as
// the template places them; the group boxes are frames drawn behind them.
QRadioButton* AddRadio(QDialog* dlg, QButtonGroup* group, int index, int id, const QString& label,
                       const QString& name, const Rect& dlu, const DialogBase& base) {
    auto* b = new QRadioButton(label, dlg);
    b->setObjectName(name);
    b->setProperty("controlId", id);
    Place(b, dlu, base);
    group->addButton(b, index);
    return b;
}

void Check(QButtonGroup* group, int index) {
    if (QAbstractButton* b = group->button(index)) {
        b->setChecked(true);
    }
}

}  // namespace

OptionsDialog::OptionsDialog(int comPort, int comSpeed, int blockSize, QWidget* owner)
    : QDialog(owner, NoCloseBoxFlags()) {
    setObjectName(QStringLiteral("OptionsDialog"));
    setFont(DialogFont());
    const DialogBase base = BaseOf(font());
    const Rect client = DluToPixels({0, 0, 191, 86}, base);
    setFixedSize(client.w, client.h);

    portBox_ = new QGroupBox(this);
    SetControlId(portBox_, IDC_PORT_GROUP, "PortGroup");
    Place(portBox_, {4, 4, 81, 51}, base);
    speedBox_ = new QGroupBox(this);
    SetControlId(speedBox_, IDC_SPEED_GROUP, "SpeedGroup");
    Place(speedBox_, {94, 4, 48, 51}, base);
    blockBox_ = new QGroupBox(this);
    SetControlId(blockBox_, IDC_BLOCK_GROUP, "BlockGroup");
    Place(blockBox_, {150, 4, 37, 51}, base);

    ports_ = new QButtonGroup(this);
    speeds_ = new QButtonGroup(this);
    blocks_ = new QButtonGroup(this);

    // COM1..COM8 in two columns of four; id 1003 is not used.
    static constexpr int kPortIds[OPTION_PORT_COUNT] = {1001, 1002, 1004, 1005,
                                                        1006, 1007, 1008, 1009};
    for (int i = 0; i < OPTION_PORT_COUNT; ++i) {
        const QString label = QStringLiteral("COM%1").arg(i + 1);
        const int left = i < 4 ? 8 : 48;
        const int top = 13 + 10 * (i % 4);
        AddRadio(this, ports_, i, kPortIds[i], label, label, {left, top, 36, 10}, base);
    }
    for (int i = 0; i < 3; ++i) {
        const QString label = QString::number(SpeedAt(i));
        AddRadio(this, speeds_, i, 1010 + i, label, QStringLiteral("Speed") + label,
                 {98, 13 + 10 * i, 42, 10}, base);
    }
    for (int i = 0; i < 4; ++i) {
        const QString label = QString::number(BlockAt(i));
        AddRadio(this, blocks_, i, 1056 + i, label, QStringLiteral("Block") + label,
                 {152, 13 + 10 * i, 33, 10}, base);
    }

    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    SetControlId(ok, IDC_OK, "OkButton");
    ok->setDefault(true);
    Place(ok, {75, 65, 50, 14}, base);
    connect(ok, &QPushButton::clicked, this, &OptionsDialog::accept);

    choice_.portIndex = comPort > INT_MIN ? comPort - 1 : OPTION_NONE;
    choice_.speedIndex = SpeedIndex(comSpeed);
    choice_.blockIndex = BlockIndex(blockSize);
    Check(ports_, PortIndex(comPort));
    Check(speeds_, choice_.speedIndex);
    Check(blocks_, choice_.blockIndex);
}

void OptionsDialog::showEvent(QShowEvent* event) {
    setWindowTitle(Text(TEXT_OPTIONS));
    speedBox_->setTitle(Text(TEXT_SPEED));
    portBox_->setTitle(Text(TEXT_COM_PORT));
    blockBox_->setTitle(Text(TEXT_BLOCK));
    QDialog::showEvent(event);
}

void OptionsDialog::accept() {
    choice_.speedIndex = speeds_->checkedId();
    choice_.portIndex = ports_->checkedId();
    choice_.blockIndex = blocks_->checkedId();
    QDialog::accept();
}

}  // namespace quorlan::ui
