#pragma once
// A tab control in the platform's manner: a row of tabs over a frame, whose client area is the
// whole control. It does not own or place pages; the main window lays its children out.
#include <QTabBar>
#include <QWidget>

namespace quorlan::ui {

class TabControl : public QWidget {
    Q_OBJECT
public:
    explicit TabControl(QWidget* parent);
    QTabBar* Bar() const { return bar_; }

    // The selected tab, or -1 when none is: selecting an index that no tab has leaves no tab
    // selected until the user picks one.
    int CurrentIndex() const;
    void SetCurrentIndex(int index);

signals:
    // The user or the program selected another tab.
    void SelectionChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTabBar* bar_;
    bool none_ = false;
};

}  // namespace quorlan::ui
