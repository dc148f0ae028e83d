// Handing a worker thread's result back to a window on the GUI thread.
#pragma once

#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace tavrin {

// Queues `fn(*target)` on the GUI thread; when it runs and the target has been destroyed in the
// meantime (its window closed), nothing happens. Callable from any thread. The call is queued on
// the application object, never on the target, so a worker never touches a window that may be
// going away.
template <typename Target, typename Fn>
void post_to(QPointer<Target> target, Fn&& fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;  // the program is ending
    QMetaObject::invokeMethod(
        app,
        [target = std::move(target), fn = std::forward<Fn>(fn)]() mutable {
            if (Target* alive = target.data()) fn(*alive);
        },
        Qt::QueuedConnection);
}

}  // namespace tavrin
