#pragma once
// The warning dialog: one text of the string table with a "Hide" box. Closed with Ok while the
// box is ticked, that warning is never shown again ([Warning] Hide<id>=1 in the settings file).
#include <QDialog>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace quorlan::ui {

class WarningDialog : public QDialog {
    Q_OBJECT
public:
    inline static constexpr int IDC_TEXT = 1000;
    inline static constexpr int IDC_HIDE = 1030;
    inline static constexpr int IDC_OK = 1;

    WarningDialog(int stringId, QWidget* owner);

    // True when [Warning] Hide<id> reads exactly as the number 1.
    static bool IsHidden(int stringId);
    // Shows the warning modally and returns when it is closed; returns at once with Accepted
    // when the user has hidden it.
    int Run();
    // The same, but the other windows stay usable while it shows: it returns when the warning is
    // closed (by its Ok, Escape, or the owner calling accept()), running the events meanwhile.
    int RunModeless();

    int StringId() const { return stringId_; }
    int HideFlag() const { return hideFlag_; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Localize();
    // Grows the text box (and the dialog under it) to the text, so no line hides behind a scroll
    // bar; never smaller than the template.
    void FitToText(const QString& body);
    // False when the warning is hidden (its result is then Ok); otherwise clears the Hide box.
    bool Prepare();

    int stringId_;
    int hideFlag_ = 0;
    QPlainTextEdit* text_;
    QCheckBox* hide_;
    QPushButton* ok_;
};

}  // namespace quorlan::ui
