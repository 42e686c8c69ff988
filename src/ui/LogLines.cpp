// Writes the time-stamped, coloured lines of the log view.
#include "LogLines.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <ctime>
#include <string>

#include "UiLogic.h"

namespace quorlan::ui {

namespace {

QColor ToQColor(Colour c) {
    return QColor(COLOUR_R(c), COLOUR_G(c), COLOUR_B(c));
}

std::string LocalTimePrefix() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return TimePrefix(local);
}

}  // namespace

bool AppendLogLine(QTextEdit* log, std::string_view text, Colour colour) {
    QTextCursor cursor = log->textCursor();
    QTextCharFormat format = cursor.charFormat();
    format.setForeground(ToQColor(colour));
    cursor.mergeCharFormat(format);

    std::string line = TrimLogText(text);
    if (line.empty()) {
        return false;
    }
    // A line of several lines keeps its breaks; carriage returns add nothing here.
    std::erase(line, '\r');
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromStdString(LocalTimePrefix() + line + "\n"), format);
    log->setTextCursor(cursor);
    QScrollBar* bar = log->verticalScrollBar();
    bar->setValue(bar->maximum());
    return true;
}

}  // namespace quorlan::ui
