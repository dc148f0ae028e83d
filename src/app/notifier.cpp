/*
 * Sends toasts as asynchronous D-Bus calls and routes the outcome back to the caller. Both show
 * overloads end in send, which runs on the application object's thread: directly when the caller
 * is already there, otherwise through a queued call. When the reply arrives, a failure goes to
 * `dropped`, while a success hands the toast's id and `acted` to the ToastListener if there are
 * buttons to hear about.
 */
#include "app/notifier.hpp"
#include "app/toast_listener.hpp"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaObject>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include "i18n/locale.hpp"
#include "util/log.hpp"

namespace tavrin {
namespace {

// Limits the wait for the service's reply, not the time the toast stays up.
constexpr int kCallTimeoutMs = 5'000;

// Notify takes its actions as one flat list of alternating keys and labels: {open, Open} and
// {later, Later} become open, Open, later, Later.
QStringList action_list(const std::vector<ToastAction>& actions) {
    QStringList out;
    for (const ToastAction& action : actions)
        out << QString::fromStdString(action.key) << QString::fromStdString(action.label);
    return out;
}

// A throwing handler is logged and goes no further, because this also runs inside a Qt signal
// handler, which an exception must not leave.
void report_drop(const Notifier::Dropped& dropped, const std::string& reason) {
    if (dropped) {
        try {
            dropped(reason);
        } catch (const std::exception& e) {
            get_logger("tavrin.notify")->debug("toast drop handler failed: {}", e.what());
        }
    } else {
        get_logger("tavrin.notify")->debug("toast dropped: {}", reason);
    }
}

}  // namespace

void Notifier::show(const std::string& text, ToastDuration duration, Dropped dropped) const {
    show(text, duration, {}, {}, std::move(dropped));
}

void Notifier::show(const std::string& text, ToastDuration duration, std::vector<ToastAction> actions, Acted acted,
                    Dropped dropped) const {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        report_drop(dropped, "no application running");
        return;
    }
    if (QThread::currentThread() == app->thread()) {
        send(text, duration, actions, acted, dropped);
        return;
    }
    // The lambda owns copies of its data, the Notifier included: show returns before the
    // application's event loop runs it, and the caller's objects may be gone by then.
    QMetaObject::invokeMethod(
        app,
        [self = *this, text, duration, actions = std::move(actions), acted = std::move(acted),
         dropped = std::move(dropped)] { self.send(text, duration, actions, acted, dropped); },
        Qt::QueuedConnection);
}

void Notifier::send(const std::string& text, ToastDuration duration, const std::vector<ToastAction>& actions,
                    const Acted& acted, const Dropped& dropped) const {
    try {
        QDBusConnection bus = bus_ ? *bus_ : QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            report_drop(dropped, "no session bus");
            return;
        }
        QDBusMessage call =
            QDBusMessage::createMethodCall(QString::fromLatin1(SERVICE), QString::fromLatin1(PATH),
                                           QString::fromLatin1(INTERFACE), QStringLiteral("Notify"));
        // Order and types must match Notify's signature: 0u travels as an unsigned integer, the
        // final timeout as a signed one. A replaces_id of 0 asks for a new toast.
        call << QStringLiteral("Tavrin")                     // app_name
             << 0u                                           // replaces_id
             << QString()                                    // app_icon
             << QString::fromStdString(t("app.name"))        // summary
             << QString::fromStdString(text)                 // body
             << action_list(actions)                         // actions
             << QVariantMap()                                // hints
             << (duration == ToastDuration::long_toast ? LONG_TOAST_MS : SHORT_TOAST_MS);
        // The watcher outlives this call. It deletes itself once the reply has been handled, and
        // the application, as its parent, deletes it if that never happens.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs),
                                                    QCoreApplication::instance());
        // Null when there is no `acted` or no button; a successful reply then needs no follow-up.
        ToastListener* listener = acted && !actions.empty() ? ToastListener::on(bus) : nullptr;
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [dropped, acted, listener](QDBusPendingCallWatcher* done) {
                             // The reply's value is the id the service gave this toast, known only
                             // now.
                             QDBusPendingReply<uint> reply = *done;
                             if (reply.isError())
                                 report_drop(dropped, reply.error().message().toStdString());
                             else if (listener != nullptr)
                                 listener->await(reply.value(), acted);
                             done->deleteLater();
                         });
    } catch (const std::exception& e) {
        report_drop(dropped, e.what());
    }
}

}  // namespace tavrin
