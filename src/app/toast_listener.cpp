/*
 * Subscribes to the notification service's signals and passes each answer to the callback waiting
 * under that toast's id. A button press hands over its key, a dismissal by the user an empty key.
 * Either signal removes the entry before the callback runs, so a toast is answered at most once.
 */
#include "app/toast_listener.hpp"

#include <QCoreApplication>
#include <QDBusError>

#include "util/log.hpp"

namespace tavrin {
namespace {

// NotificationClosed reasons: 1 expired, 2 dismissed by the user, 3 closed by a call, 4 other.
constexpr uint kDismissedByUser = 2;

}  // namespace

ToastListener* ToastListener::on(const QDBusConnection& bus) {
    const QString name = QStringLiteral("tavrin-toasts-") + bus.name();
    auto* app = QCoreApplication::instance();
    // The bus name is part of the object name, so each connection finds its own listener among the
    // application's children and is subscribed once.
    if (auto* existing = app->findChild<ToastListener*>(name, Qt::FindDirectChildrenOnly)) return existing;
    auto* listener = new ToastListener(app);
    listener->setObjectName(name);
    QDBusConnection connection = bus;
    const QString service = QString::fromLatin1(Notifier::SERVICE);
    const QString path = QString::fromLatin1(Notifier::PATH);
    const QString interface = QString::fromLatin1(Notifier::INTERFACE);
    // Only the notification service's own signals count: the bus tells which connection owns
    // the name, and signals from any other sender do not match.
    if (!connection.connect(service, path, interface, QStringLiteral("ActionInvoked"), listener,
                            SLOT(action_invoked(uint, QString))) ||
        !connection.connect(service, path, interface, QStringLiteral("NotificationClosed"), listener,
                            SLOT(closed(uint, uint))))
        get_logger("tavrin.notify")->debug("toast buttons unavailable: {}", connection.lastError().message().toStdString());
    return listener;
}

void ToastListener::await(uint id, Notifier::Acted acted) {
    if (waiting_.emplace(id, std::move(acted)).second) order_.push_back(id);
    // The 201st id pushes out the oldest. Answered ids stay in order_ until then, and erasing one
    // already gone from waiting_ does nothing.
    while (order_.size() > kRemembered) {
        waiting_.erase(order_.front());
        order_.pop_front();
    }
}

void ToastListener::action_invoked(uint id, const QString& key) {
    auto found = waiting_.find(id);
    if (found == waiting_.end()) return;
    // Moved out and erased before the call, so a callback that awaits another toast can change the
    // map, and a later closed signal for this id finds nothing.
    Notifier::Acted acted = std::move(found->second);
    waiting_.erase(found);
    try {
        // Exceptions stop here because Qt does not support them leaving a slot.
        acted(key.toStdString());
    } catch (const std::exception& e) {
        get_logger("tavrin.notify")->warn("toast action failed: {}", e.what());
    }
}

void ToastListener::closed(uint id, uint reason) {
    auto found = waiting_.find(id);
    if (found == waiting_.end()) return;
    Notifier::Acted acted = std::move(found->second);
    waiting_.erase(found);
    // The entry is dropped whatever the reason, but an expired toast (reason 1) ends without a
    // call.
    if (reason != kDismissedByUser) return;
    try {
        acted("");
    } catch (const std::exception& e) {
        get_logger("tavrin.notify")->warn("toast dismissal failed: {}", e.what());
    }
}

}  // namespace tavrin
