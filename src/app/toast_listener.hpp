// The answers to toasts with buttons: the notification service's ActionInvoked and
// NotificationClosed signals, matched to the toasts this program showed by their ids.
#pragma once

#include <deque>
#include <map>

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include "app/notifier.hpp"

namespace tavrin {

class ToastListener : public QObject {
    Q_OBJECT

  public:
    // The listener of this bus connection, made (and subscribed) on first use; it lives as long
    // as the application object. GUI thread only.
    static ToastListener* on(const QDBusConnection& bus);

    // Waits for the toast with this id to be answered.
    void await(uint id, Notifier::Acted acted);

  public slots:
    void action_invoked(uint id, const QString& key);
    void closed(uint id, uint reason);

  private:
    explicit ToastListener(QObject* parent) : QObject(parent) {}

    // Toasts that neither answer nor close (a service that never says) are forgotten after this
    // many newer ones.
    static constexpr std::size_t kRemembered = 200;
    std::map<uint, Notifier::Acted> waiting_;
    std::deque<uint> order_;
};

}  // namespace tavrin
