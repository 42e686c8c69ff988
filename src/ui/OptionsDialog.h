#pragma once
// The Options dialog: COM port 1-8, line speed and block size as three radio groups, and the
// device behind each COM port. It starts from the owner's values and hands back three indices
// (-1: no button of that group checked), which the owner converts (UiLogic.h), and the COM ports
// whose device the user changed. Each COM button's tooltip and the line under the groups tell
// the device of a port; the list below them holds the serial devices present (its first row the
// port's default device), and choosing a row binds the checked COM port to it. The list follows
// devices plugged in or out while the dialog is open. Escape and Cancel return the indices it
// opened with and no binding.
#include <QDialog>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "UiLogic.h"
#include "devices/SerialDevices.h"

class QButtonGroup;
class QGroupBox;
class QRadioButton;
class QLabel;
class QListWidget;
class QPushButton;
class QSocketNotifier;

namespace quorlan::ui {

// A COM port bound to a device: [Ports] COM<port>=<path>.
struct PortBindingChoice {
    int port = 0;
    std::string path;
    bool operator==(const PortBindingChoice&) const = default;
};

struct OptionsChoice {
    // 0..2: the three speeds; OPTION_FASTEST: "Fastest", the fastest speed the line carries.
    int speedIndex = -1;
    int portIndex = -1;
    int blockIndex = -1;
    // The ports whose device differs from the one the dialog opened with, in port order.
    std::vector<PortBindingChoice> bindings;
};

class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    inline static constexpr int IDC_SPEED_GROUP = 1039;
    inline static constexpr int IDC_SPEED_FASTEST = 1013;  // below the three speeds
    inline static constexpr int IDC_PORT_GROUP = 1038;
    inline static constexpr int IDC_BLOCK_GROUP = 1040;
    inline static constexpr int IDC_OK = 1;
    inline static constexpr int IDC_CANCEL = 2;
    inline static constexpr int IDC_PORT_DEVICE = 1100;  // the line under the groups
    inline static constexpr int IDC_DEVICES_LABEL = 1101;
    inline static constexpr int IDC_DEVICE_LIST = 1102;

    // The device path of each COM port as it resolves now, COM1 first.
    using PortDevices = std::array<std::string, OPTION_PORT_COUNT>;

    OptionsDialog(int comPort, int comSpeed, int blockSize, const PortDevices& ports,
                  DeviceSource devices, QWidget* owner);
    // "Fastest" checked instead of the speed: the window connects with the automatic speed.
    void CheckFastest();
    ~OptionsDialog() override;

    OptionsChoice Choice() const { return choice_; }
    // The path each row of the device list binds, top row first.
    std::vector<std::string> RowPaths() const;

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Shows the checked port's device: the line under the groups and the list's selection.
    void ShowPort();
    void FillList();
    void UpdatePortLine();
    void UpdateTooltips();
    void OnRowChosen(int row);
    void OnDevicesChanged();

    OptionsChoice choice_;
    DeviceSource source_;
    std::vector<SerialDevice> devices_;
    PortDevices opening_;
    PortDevices paths_;
    std::unique_ptr<DeviceMonitor> monitor_;
    QSocketNotifier* notifier_ = nullptr;
    QGroupBox* portBox_;
    QGroupBox* speedBox_;
    QGroupBox* blockBox_;
    QButtonGroup* ports_;
    QButtonGroup* speeds_;
    QRadioButton* fastest_;
    QButtonGroup* blocks_;
    QLabel* portDevice_;
    QLabel* devicesLabel_;
    QListWidget* list_;
    QPushButton* cancel_;
};

}  // namespace quorlan::ui
