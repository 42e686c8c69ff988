// Writes the time-stamped, coloured lines of the log view.
#include "LogLines.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <ctime>
#include <string>
#include <vector>

#include "UiLogic.h"

namespace quorlan::ui {

namespace {

QColor ToQColor(Colour c) {
    return QColor(COLOUR_R(c), COLOUR_G(c), COLOUR_B(c));
}

std::string LocalTimePrefix(std::time_t at) {
    std::tm local{};
    localtime_r(&at, &local);
    return TimePrefix(local);
}

}  // namespace

bool AppendLogLine(QTextEdit* log, std::string_view text, Colour colour) {
    return AppendLogLines(log, {{std::string(text), colour, std::time(nullptr)}}) > 0;
}

int AppendLogLines(QTextEdit* log, const std::vector<LogGather::Line>& lines) {
    // The lines go in through a cursor of their own at the end: whatever the user has selected
    // keeps its colour and stays selected, and a view scrolled back to read stays where it is.
    // Only a view that showed the end follows the new lines.
    QScrollBar* bar = log->verticalScrollBar();
    const bool following = bar->value() >= bar->maximum();
    const int position = bar->value();
    QTextCursor end(log->document());
    end.movePosition(QTextCursor::End);
    // One edit block: the document reports one change for all the lines, so the view, and an
    // accessibility bridge, see one insertion.
    end.beginEditBlock();
    int written = 0;
    for (const LogGather::Line& l : lines) {
        std::string line = TrimLogText(l.text);
        if (line.empty()) {
            continue;
        }
        // A line of several lines keeps its breaks; carriage returns add nothing here.
        std::erase(line, '\r');
        QTextCharFormat format = end.charFormat();
        format.setForeground(ToQColor(l.colour));
        end.insertText(QString::fromStdString(LocalTimePrefix(l.at) + line + "\n"), format);
        ++written;
    }
    end.endEditBlock();
    if (written > 0) {
        bar->setValue(following ? bar->maximum() : position);
    }
    return written;
}

}  // namespace quorlan::ui
