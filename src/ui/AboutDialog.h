#pragma once
// The About dialog: the program's version and build date from its compiled-in version record,
// and the makers' texts. Its labels take the current language each time it is shown.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quorlan::ui {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    inline static constexpr int IDC_VERSION = 1033;
    inline static constexpr int IDC_BUILD_DATE = 1034;
    inline static constexpr int IDC_MAKER1 = 1000;
    inline static constexpr int IDC_MAKER2 = 1001;
    inline static constexpr int IDC_LABEL_FIRST = 1064;  // 1064..1067 get texts 73..76
    inline static constexpr int IDC_CLOSE = 1;

    explicit AboutDialog(QWidget* owner);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Widens the labels to their texts (and the dialog with them where needed): the fields
    // beside the short ones move right, the long ones take the room they need.
    void FitLabels();

    QLabel* labels_[4];
    QLineEdit* fields_[2];
    QPushButton* close_;
};

}  // namespace quorlan::ui
