#pragma once
// Small helpers every window of the program uses: texts from the string table, the dialog
// font and dialog units, control ids as object names, and running a dialog modally.
#include <QFont>
#include <QPushButton>
#include <QString>
#include <cstddef>

#include "UiLogic.h"
#include "app/Texts.h"

class QDialog;
class QWidget;

namespace quorlan::ui {

// The text with that id from the current language's table, as a QString.
QString Text(int id, std::size_t capacity = quorlan::TEXT_CAPACITY);

// The font of every dialog template: the system's user-interface font at the pixel size the
// templates were drawn for (8 points at 96 dots per inch).
QFont DialogFont();
// The dialog base units of a font: its average character width and its height.
DialogBase BaseOf(const QFont& font);
// Moves and sizes a control from its template rectangle in dialog units.
void Place(QWidget* control, const Rect& dlu, const DialogBase& base);
// Gives a control its id: the object name "<name>" and the property "controlId".
void SetControlId(QWidget* control, int id, const char* name);

// A flat push button (the pages' start and "..." buttons) that shows a focus mark when it has the
// keyboard focus: a flat button's style draws none of its own.
class FlatButton : public QPushButton {
public:
    explicit FlatButton(const QString& text, QWidget* parent = nullptr);
    explicit FlatButton(QWidget* parent = nullptr) : FlatButton(QString(), parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Qt window flags of a template whose caption bar has no close box.
Qt::WindowFlags NoCloseBoxFlags();

}  // namespace quorlan::ui
