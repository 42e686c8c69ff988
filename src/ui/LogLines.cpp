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
    std::string line = TrimLogText(text);
    if (line.empty()) {
        return false;
    }
    // A line of several lines keeps its breaks; carriage returns add nothing here.
    std::erase(line, '\r');
    // The line goes in through a cursor of its own at the end: whatever the user has selected
    // keeps its colour and stays selected, and a view scrolled back to read stays where it is.
    // Only a view that showed the end follows the new line.
    QScrollBar* bar = log->verticalScrollBar();
    const bool following = bar->value() >= bar->maximum();
    const int position = bar->value();
    QTextCursor end(log->document());
    end.movePosition(QTextCursor::End);
    QTextCharFormat format = end.charFormat();
    format.setForeground(ToQColor(colour));
    end.insertText(QString::fromStdString(LocalTimePrefix() + line + "\n"), format);
    bar->setValue(following ? bar->maximum() : position);
    return true;
}

}  // namespace quorlan::ui
