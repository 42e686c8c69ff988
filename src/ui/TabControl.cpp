/*
 * Wraps a bare QTabBar in a widget that paints the style's tab-widget frame beneath it and adds a
 * "no tab selected" state. none_ holds that state: SetCurrentIndex sets it for an index no tab
 * has, while the bar keeps showing its old current tab. Any currentChanged, or a click on that
 * shown tab, clears it and emits SelectionChanged.
 */
#include "TabControl.h"

#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>

namespace quorlan::ui {

TabControl::TabControl(QWidget* parent) : QWidget(parent), bar_(new QTabBar(this)) {
    bar_->setObjectName(QStringLiteral("TabBar"));
    bar_->setDrawBase(false);
    bar_->setExpanding(false);
    bar_->setUsesScrollButtons(false);
    connect(bar_, &QTabBar::currentChanged, this, [this](int index) {
        none_ = false;
        emit SelectionChanged(index);
    });
    // A click on the tab the bar already shows as current selects it when none was selected.
    connect(bar_, &QTabBar::tabBarClicked, this, [this](int index) {
        // Clicking the bar's current tab raises no currentChanged, so without this check the shown
        // tab could never be chosen out of the none state.
        if (none_ && index >= 0 && index == bar_->currentIndex()) {
            none_ = false;
            emit SelectionChanged(index);
        }
    });
}

int TabControl::CurrentIndex() const {
    return none_ ? -1 : bar_->currentIndex();
}

void TabControl::SetCurrentIndex(int index) {
    if (index < 0 || index >= bar_->count()) {
        none_ = true;
        return;
    }
    none_ = false;
    bar_->setCurrentIndex(index);
}

void TabControl::resizeEvent(QResizeEvent* event) {
    // The bar spans the full width at its preferred height; paintEvent draws the frame from that
    // same height down.
    bar_->setGeometry(0, 0, width(), bar_->sizeHint().height());
    QWidget::resizeEvent(event);
}

void TabControl::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionTabWidgetFrame opt;
    opt.initFrom(this);
    // Starting one pixel above the bar's bottom puts the frame's top line under the tabs' lower
    // edge.
    const int top = bar_->sizeHint().height() - 1;
    opt.rect = rect().adjusted(0, top, 0, 0);
    opt.shape = QTabBar::RoundedNorth;
    opt.tabBarSize = bar_->sizeHint();
    opt.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    p.drawPrimitive(QStyle::PE_FrameTabWidget, opt);
}

}  // namespace quorlan::ui
