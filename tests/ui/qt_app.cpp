#include "qt_app.hpp"

#include <cstdlib>

#include <QApplication>

namespace tavrin::testing {

QApplication& qt_app() {
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // Widget tests never need a display; keep them off any desktop the caller runs in.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavrin-bus", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace tavrin::testing
