/*
 * Shared helpers for building dialogs. Texts come from the string table through LoadText. Geometry
 * goes from dialog units to pixels using the base of DialogFont. A control's id is stored as its
 * object name plus a "controlId" property.
 */
#include "Controls.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

#include "app/Texts.h"

namespace quorlan::ui {

QString Text(int id, std::size_t capacity) {
    return QString::fromStdString(quorlan::LoadText(id, capacity));
}

QFont DialogFont() {
    QFont f = QApplication::font();
    f.setPixelSize(11);
    return f;
}

DialogBase BaseOf(const QFont& font) {
    QFontMetrics m(font);
    DialogBase b;
    // A font whose metrics report zero or less still gives a base of 6 by 13 pixels, never a zero
    // base.
    b.cx = m.averageCharWidth() > 0 ? m.averageCharWidth() : 6;
    b.cy = m.height() > 0 ? m.height() : 13;
    return b;
}

void Place(QWidget* control, const Rect& dlu, const DialogBase& base) {
    const Rect r = DluToPixels(dlu, base);
    control->setGeometry(r.x, r.y, r.w, r.h);
}

void SetControlId(QWidget* control, int id, const char* name) {
    control->setObjectName(QString::fromLatin1(name));
    control->setProperty("controlId", id);
}

FlatButton::FlatButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFlat(true);
}

void FlatButton::paintEvent(QPaintEvent* event) {
    // The button is painted first, so the focus mark lies over its face.
    QPushButton::paintEvent(event);
    if (!hasFocus()) {
        return;
    }
    QPainter painter(this);
    QPen pen(palette().color(QPalette::WindowText));
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    // The dotted mark sits 2 pixels in from the left and top and 3 from the right and bottom. For
    // a 40 by 20 button, rect() spans 0..39 by 0..19, so the mark spans x 2..36 and y 2..16.
    painter.drawRect(rect().adjusted(2, 2, -3, -3));
}

Qt::WindowFlags NoCloseBoxFlags() {
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
}

}  // namespace quorlan::ui
