// The first frame the program draws: work that can wait until the user sees a window runs after
// it, and, for measuring start-up from outside, with TAVRIN_REPORT_FIRST_FRAME=1 in the
// environment the program writes the line "first frame" to its standard error once its first
// window's first paint has reached the display.
//
// Header-only and Qt-only on purpose: the start-up benchmark's one-label reference program uses
// the very same marker, so both programs are measured to the same point.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>

namespace tavrin {

// Watches the application's events for the first paint of a widget and, once that paint has
// been flushed, calls its function once and removes itself.
class AfterFirstFrame : public QObject {
  public:
    explicit AfterFirstFrame(std::function<void()> then, QObject* parent = nullptr)
        : QObject(parent), then_(std::move(then)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
            seen_ = true;
            // Paint events are sent while the window's backing store is being repainted, and the
            // same pass flushes it to the window before it returns to the event loop; a call
            // queued now therefore runs after that flush.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    QCoreApplication::instance()->removeEventFilter(this);
                    then_();
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

  private:
    std::function<void()> then_;
    bool seen_ = false;
};

// Calls `then` on the GUI thread once the first window's first paint has been flushed. Needs a
// running application; nothing is called when no window is ever painted.
inline void after_first_frame(std::function<void()> then) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    app->installEventFilter(new AfterFirstFrame(std::move(then), app));
}

// Installs the "first frame" marker on the running application when TAVRIN_REPORT_FIRST_FRAME
// is "1".
inline void report_first_frame_when_asked() {
    const char* flag = std::getenv("TAVRIN_REPORT_FIRST_FRAME");
    if (flag == nullptr || std::strcmp(flag, "1") != 0) return;
    after_first_frame([] {
        std::fputs("first frame\n", stderr);
        std::fflush(stderr);
    });
}

}  // namespace tavrin
