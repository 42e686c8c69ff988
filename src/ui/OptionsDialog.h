#pragma once
// The Options dialog: COM port 1-8, line speed and block size as three radio groups. It starts
// from the owner's values and hands back three indices (-1: no button of that group checked);
// the owner converts them (UiLogic.h). Escape returns the indices it opened with.
#include <QDialog>

class QButtonGroup;
class QGroupBox;

namespace quorlan::ui {

struct OptionsChoice {
    int speedIndex = -1;
    int portIndex = -1;
    int blockIndex = -1;
};

class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    inline static constexpr int IDC_SPEED_GROUP = 1039;
    inline static constexpr int IDC_PORT_GROUP = 1038;
    inline static constexpr int IDC_BLOCK_GROUP = 1040;
    inline static constexpr int IDC_OK = 1;

    OptionsDialog(int comPort, int comSpeed, int blockSize, QWidget* owner);

    OptionsChoice Choice() const { return choice_; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    OptionsChoice choice_;
    QGroupBox* portBox_;
    QGroupBox* speedBox_;
    QGroupBox* blockBox_;
    QButtonGroup* ports_;
    QButtonGroup* speeds_;
    QButtonGroup* blocks_;
};

}  // namespace quorlan::ui
