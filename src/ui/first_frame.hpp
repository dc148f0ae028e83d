// Start-up measurement from outside the process: with TAVRIN_REPORT_FIRST_FRAME=1 in the
// environment, the program writes the line "first frame" to its standard error once the first
// window's first paint has reached the display. Without the variable nothing is installed.
//
// Header-only and Qt-only on purpose: the start-up benchmark's one-label reference program uses
// the very same marker, so both programs are measured to the same point.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>

namespace tavrin {

class FirstFrameReport : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
            seen_ = true;
            // Paint events are sent while the window's backing store is being repainted, and the
            // same pass flushes it to the window before it returns to the event loop; a call
            // queued now therefore runs after that flush.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    std::fputs("first frame\n", stderr);
                    std::fflush(stderr);
                    QCoreApplication::instance()->removeEventFilter(this);
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

  private:
    bool seen_ = false;
};

// Installs the marker on the running application when TAVRIN_REPORT_FIRST_FRAME is "1".
inline void report_first_frame_when_asked() {
    const char* flag = std::getenv("TAVRIN_REPORT_FIRST_FRAME");
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || flag == nullptr || std::strcmp(flag, "1") != 0) return;
    app->installEventFilter(new FirstFrameReport(app));
}

}  // namespace tavrin
