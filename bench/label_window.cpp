// The start-up benchmark's reference: the smallest Qt Widgets program, one QLabel in a window,
// built with the same compiler and flags as the desktop program and reporting its first frame
// the same way.
#include <QApplication>
#include <QLabel>

#include "ui/first_frame.hpp"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    tavrin::report_first_frame_when_asked();
    QLabel label(QStringLiteral("Tavrin"));
    label.resize(740, 820);
    label.show();
    return QApplication::exec();
}
