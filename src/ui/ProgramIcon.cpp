// Draws the program's icon.
#include "ProgramIcon.h"

#include <QPainter>
#include <QPixmap>

namespace quorlan::ui {

// Paints a transparent 32 by 32 pixmap with antialiasing: a dark-outlined blue rounded body, a
// light screen rectangle near its top and a green downward triangle near its bottom, then ends
// painting and wraps the pixmap in an icon.
QIcon ProgramIcon() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.setBrush(QColor(70, 110, 170));
    p.drawRoundedRect(8, 2, 16, 28, 3, 3);
    p.setBrush(QColor(200, 230, 255));
    p.drawRect(11, 6, 10, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(50, 200, 50));
    const QPoint arrow[3] = {QPoint(16, 27), QPoint(11, 21), QPoint(21, 21)};
    p.drawPolygon(arrow, 3);
    p.end();
    return QIcon(pm);
}

}  // namespace quorlan::ui
