// quorlan: the window of the flash service tool.
#include <QApplication>

#include "Application.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return quorlan::ui::RunApplication();
}
