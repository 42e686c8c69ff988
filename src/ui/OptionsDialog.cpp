/*
 * Builds the Options dialog from dialog-unit rectangles: three button groups for port, speed and
 * block size, a label for the checked port's device, and a list of the serial devices present.
 * paths_ starts as a copy of the opening device paths, and choosing a list row overwrites the
 * checked port's entry. accept reports each group's checked index and only those ports whose path
 * now differs from opening_. ShowPort rebuilds the list and reselects the row for the stored path;
 * it runs at construction, on each show, on a port click and when the device monitor reports
 * changes. List signals are blocked during rebuilds, so only a user's choice reaches OnRowChosen.
 */
#include "OptionsDialog.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSocketNotifier>
#include <climits>

#include "Controls.h"
#include "app/Settings.h"
#include "app/TextIds.h"
#include "devices/PortBinding.h"
#include "link/LinkCodec.h"
#include "link/LinkTypes.h"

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
    // The group id is the index, not the control id: checkedId later returns this index, which
    // choice_ reports and paths_ is indexed by.
    group->addButton(b, index);
    return b;
}

// An index with no button in the group, such as -1, checks nothing, so checkedId for that group
// stays -1.
void Check(QButtonGroup* group, int index) {
    if (QAbstractButton* b = group->button(index)) {
        b->setChecked(true);
    }
}

// Joins with newlines and no trailing one; an empty vector gives an empty string.
QString Joined(const std::vector<std::string>& lines) {
    QStringList out;
    for (const std::string& line : lines) {
        out << QString::fromStdString(line);
    }
    return out.join(QLatin1Char('\n'));
}

// Whether a row for `device` stands for the stored path `path`.
bool Names(const SerialDevice& device, const std::string& path) {
    // Either the stored path is exactly the row's stable path, or FindDevice, given this one
    // device alone, resolves the path to it.
    return path == StablePath(device) || FindDevice({device}, path) != nullptr;
}

// Each row carries the path it binds under this role; the row's text is only for display.
constexpr int kPathRole = Qt::UserRole;

}  // namespace

// paths_ starts equal to opening_, so accept reports no binding until a row is chosen.
OptionsDialog::OptionsDialog(int comPort, int comSpeed, int blockSize, const PortDevices& ports,
                             DeviceSource devices, QWidget* owner)
    : QDialog(owner, NoCloseBoxFlags()),
      source_(std::move(devices)),
      opening_(ports),
      paths_(ports) {
    setObjectName(QStringLiteral("OptionsDialog"));
    setFont(DialogFont());
    const DialogBase base = BaseOf(font());
    // A fixed 300 by 180 dialog units, converted with the font's base units; the dialog cannot be
    // resized.
    const Rect client = DluToPixels({0, 0, 300, 180}, base);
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
    // Example: i = 5 (COM6) goes to the right column at left 48, top 13 + 10 * 1 = 23.
    for (int i = 0; i < OPTION_PORT_COUNT; ++i) {
        const QString label = QStringLiteral("COM%1").arg(i + 1);
        const int left = i < 4 ? 8 : 48;
        const int top = 13 + 10 * (i % 4);
        AddRadio(this, ports_, i, kPortIds[i], label, label, {left, top, 36, 10}, base);
    }
    // Speed i sits at top 13 + 10 * i, so a third speed lands at 33, directly above the Fastest
    // button at 43.
    for (int i = 0; i < static_cast<int>(LINK_SPEEDS.size()); ++i) {
        const QString label = QString::number(SpeedAt(i));
        AddRadio(this, speeds_, i, 1010 + i, label, QStringLiteral("Speed") + label,
                 {98, 13 + 10 * i, 42, 10}, base);
    }
    // Its label is left empty here; showEvent sets it in the current language. Its group id
    // OPTION_FASTEST is what speedIndex reports.
    fastest_ = AddRadio(this, speeds_, OPTION_FASTEST, IDC_SPEED_FASTEST, QString(),
                        QStringLiteral("SpeedFastest"), {98, 43, 42, 10}, base);
    // Block sizes take ids from 1056 and the same 10-unit rows in the third column.
    for (int i = 0; i < static_cast<int>(BLOCK_SIZES.size()); ++i) {
        const QString label = QString::number(BlockAt(i));
        AddRadio(this, blocks_, i, 1056 + i, label, QStringLiteral("Block") + label,
                 {152, 13 + 10 * i, 33, 10}, base);
    }

    // The device of the checked port, under the groups; then the devices to bind it to.
    portDevice_ = new QLabel(this);
    SetControlId(portDevice_, IDC_PORT_DEVICE, "PortDevice");
    portDevice_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    portDevice_->setWordWrap(true);
    portDevice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Place(portDevice_, {6, 58, 290, 26}, base);
    devicesLabel_ = new QLabel(this);
    SetControlId(devicesLabel_, IDC_DEVICES_LABEL, "DevicesLabel");
    Place(devicesLabel_, {6, 86, 290, 9}, base);
    list_ = new QListWidget(this);
    SetControlId(list_, IDC_DEVICE_LIST, "DeviceList");
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    Place(list_, {4, 96, 292, 58}, base);
    devicesLabel_->setBuddy(list_);
    // FillList and ShowPort block this signal, so rebuilding or reselecting rows never rewrites a
    // port's binding.
    connect(list_, &QListWidget::currentRowChanged, this, &OptionsDialog::OnRowChosen);

    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    SetControlId(ok, IDC_OK, "OkButton");
    ok->setDefault(true);
    Place(ok, {190, 160, 50, 14}, base);
    connect(ok, &QPushButton::clicked, this, &OptionsDialog::accept);
    cancel_ = new QPushButton(this);
    SetControlId(cancel_, IDC_CANCEL, "CancelButton");
    cancel_->setAutoDefault(false);
    Place(cancel_, {246, 160, 50, 14}, base);
    connect(cancel_, &QPushButton::clicked, this, &OptionsDialog::reject);

    // COM1 maps to index 0; the INT_MIN guard keeps comPort - 1 from overflowing. choice_ starts
    // from the owner's values, so a reject returns them unchanged.
    choice_.portIndex = comPort > INT_MIN ? comPort - 1 : OPTION_NONE;
    choice_.speedIndex = SpeedIndex(comSpeed);
    choice_.blockIndex = BlockIndex(blockSize);
    Check(ports_, PortIndex(comPort));
    Check(speeds_, choice_.speedIndex);
    Check(blocks_, choice_.blockIndex);
    // The clicked id is ignored because ShowPort reads checkedId itself.
    connect(ports_, &QButtonGroup::idClicked, this, [this](int) { ShowPort(); });

    // Without find, the list holds only the default row; without a watch or a valid descriptor,
    // the list does not follow devices.
    if (source_.find) {
        devices_ = source_.find();
    }
    // Devices plugged in or out while the dialog is open show at once.
    if (source_.watch) {
        monitor_ = source_.watch();
    }
    // The notifier fires when the monitor's descriptor is readable; OnDevicesChanged then asks the
    // monitor whether anything changed.
    if (monitor_ && monitor_->Fd() >= 0) {
        notifier_ = new QSocketNotifier(monitor_->Fd(), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &OptionsDialog::OnDevicesChanged);
    }
    UpdateTooltips();
    ShowPort();
}

// Without this, the notifier, a Qt child, would be deleted only in the QDialog destructor, which
// runs after monitor_ has already been destroyed.
OptionsDialog::~OptionsDialog() {
    // The notifier watches the monitor's descriptor: it goes first.
    delete notifier_;
    notifier_ = nullptr;
}

std::vector<std::string> OptionsDialog::RowPaths() const {
    std::vector<std::string> paths;
    for (int row = 0; row < list_->count(); ++row) {
        paths.push_back(list_->item(row)->data(kPathRole).toString().toStdString());
    }
    return paths;
}

// Blocked so that clearing and adding rows does not reach OnRowChosen and rewrite the checked
// port's path.
void OptionsDialog::FillList() {
    const QSignalBlocker block(list_);
    list_->clear();
    const int index = ports_->checkedId();
    // With no port checked there is no default row, and the list is shown disabled.
    if (index >= 0) {
        // The port's default device first: choosing it writes that path back.
        const std::string fallback = DefaultPortDevice(index + 1);
        QString text = QString::fromStdString(
            FormatText(LoadText(TEXT_DEFAULT_DEVICE, TEXT_CAPACITY_LONG), {fallback}));
        // Marked not present when no device found resolves the default path.
        if (FindDevice(devices_, fallback) == nullptr) {
            text += QStringLiteral(" (%1)").arg(Text(TEXT_NOT_PRESENT));
        }
        auto* item = new QListWidgetItem(text, list_);
        item->setData(kPathRole, QString::fromStdString(fallback));
    }
    for (const SerialDevice& d : devices_) {
        QString text = QString::fromStdString(d.path);
        const std::string name = AdapterName(d);
        if (!name.empty()) {
            text += QStringLiteral("  ") + QString::fromStdString(name);
        }
        auto* item = new QListWidgetItem(text, list_);
        // The row binds the device's stable path, not the node shown in its text.
        item->setData(kPathRole, QString::fromStdString(StablePath(d)));
        item->setToolTip(Joined(DescribePortDevice(StablePath(d), devices_)));
    }
    list_->setEnabled(index >= 0);
}

void OptionsDialog::ShowPort() {
    FillList();
    UpdatePortLine();
    const int index = ports_->checkedId();
    if (index < 0) {
        return;
    }
    const std::string& path = paths_[static_cast<std::size_t>(index)];
    // The row that stands for the port's device: the default row only for the very path, a
    // device's row for its node or its link.
    int selected = -1;
    // First pass: an exact match on the stored path, so the default row wins only for that very
    // path.
    for (int row = 0; row < list_->count() && selected < 0; ++row) {
        if (list_->item(row)->data(kPathRole).toString().toStdString() == path) {
            selected = row;
        }
    }
    // Second pass: device i is row i + 1, since row 0 is the default row whenever a port is
    // checked.
    for (std::size_t i = 0; i < devices_.size() && selected < 0; ++i) {
        if (Names(devices_[i], path)) {
            selected = static_cast<int>(i) + 1;
        }
    }
    const QSignalBlocker block(list_);
    // -1 leaves no current row; clearSelection removes any leftover highlight. Signals stay
    // blocked, so this does not count as a choice.
    list_->setCurrentRow(selected);
    if (selected < 0) {
        list_->clearSelection();
    }
}

void OptionsDialog::UpdatePortLine() {
    const int index = ports_->checkedId();
    if (index < 0) {
        portDevice_->setText(Text(TEXT_NO_PORT_CHOSEN));
        return;
    }
    // Example: index 2 gives "COM3: " followed by the description lines.
    portDevice_->setText(
        QStringLiteral("COM%1: ").arg(index + 1) +
        Joined(DescribePortDevice(paths_[static_cast<std::size_t>(index)], devices_)));
}

void OptionsDialog::UpdateTooltips() {
    for (int i = 0; i < OPTION_PORT_COUNT; ++i) {
        if (QAbstractButton* b = ports_->button(i)) {
            b->setToolTip(
                QStringLiteral("COM%1: ").arg(i + 1) +
                Joined(DescribePortDevice(paths_[static_cast<std::size_t>(i)], devices_)));
        }
    }
}

void OptionsDialog::OnRowChosen(int row) {
    const int index = ports_->checkedId();
    // A cleared list reports row -1, and with no port checked there is nothing to bind.
    if (index < 0 || row < 0 || row >= list_->count()) {
        return;
    }
    // Only paths_ changes; choosing the row for the opening path again drops that port from the
    // bindings accept reports.
    paths_[static_cast<std::size_t>(index)] =
        list_->item(row)->data(kPathRole).toString().toStdString();
    UpdateTooltips();
    UpdatePortLine();
}

void OptionsDialog::OnDevicesChanged() {
    // A wake-up without relevant changes, or no way to re-read devices, leaves everything as it
    // is.
    if (!monitor_ || !monitor_->TakeChanges() || !source_.find) {
        return;
    }
    // paths_ is kept, so a binding chosen earlier survives even when its device has gone.
    devices_ = source_.find();
    UpdateTooltips();
    ShowPort();
}

void OptionsDialog::CheckFastest() {
    // Set in choice_ as well as on the button, so a Cancel after this still reports Fastest.
    choice_.speedIndex = OPTION_FASTEST;
    fastest_->setChecked(true);
}

void OptionsDialog::showEvent(QShowEvent* event) {
    // Texts are set at each show, so a language change between shows takes effect.
    setWindowTitle(Text(TEXT_OPTIONS));
    fastest_->setText(Text(TEXT_SPEED_FASTEST));
    speedBox_->setTitle(Text(TEXT_SPEED));
    portBox_->setTitle(Text(TEXT_COM_PORT));
    blockBox_->setTitle(Text(TEXT_BLOCK));
    devicesLabel_->setText(Text(TEXT_DEVICES_PRESENT));
    cancel_->setText(Text(TEXT_CANCEL));
    // The texts of the list and the port's line in the language of the moment.
    UpdateTooltips();
    ShowPort();
    QDialog::showEvent(event);
}

void OptionsDialog::accept() {
    // A group with nothing checked gives -1.
    choice_.speedIndex = speeds_->checkedId();
    choice_.portIndex = ports_->checkedId();
    choice_.blockIndex = blocks_->checkedId();
    choice_.bindings.clear();
    for (int i = 0; i < OPTION_PORT_COUNT; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        // Example: if only COM2's path changed, bindings is {{2, path}}, with the port numbered
        // from 1.
        if (paths_[k] != opening_[k]) {
            choice_.bindings.push_back({i + 1, paths_[k]});
        }
    }
    // Closes as accepted only after choice_ is filled.
    QDialog::accept();
}

}  // namespace quorlan::ui
