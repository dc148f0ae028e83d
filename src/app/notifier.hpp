// Desktop toasts through the freedesktop notification service (org.freedesktop.Notifications on
// the session bus). A toast never fails its caller: when no bus or no notification service
// answers, it is dropped, and the caller may ask to hear about it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDBusConnection>

namespace tavrin {

// A button on a toast: the key comes back when it is pressed.
struct ToastAction {
    std::string key;
    std::string label;
};

// The two standard toast lengths.
enum class ToastDuration { short_toast, long_toast };
inline constexpr int SHORT_TOAST_MS = 7'000;
inline constexpr int LONG_TOAST_MS = 25'000;

class Notifier {
  public:
    static constexpr const char* SERVICE = "org.freedesktop.Notifications";
    static constexpr const char* PATH = "/org/freedesktop/Notifications";
    static constexpr const char* INTERFACE = "org.freedesktop.Notifications";

    // Told why a toast was not shown ("no session bus", the bus's error text).
    using Dropped = std::function<void(const std::string& reason)>;
    // Told, on the GUI thread, the key of the action the user pressed, or an empty key when the
    // user closed the toast without one. Not called when the toast expires or is never shown.
    using Acted = std::function<void(const std::string& key)>;

    // Toasts go to the user's session bus.
    Notifier() = default;
    // Toasts go to this bus connection instead.
    explicit Notifier(const QDBusConnection& bus) : bus_(bus) {}

    // Shows `text` titled with t("app.name"). Callable from any thread; returns at once. The
    // request is sent from the GUI thread; when it cannot be delivered, `dropped` runs there
    // (else a debug line is logged). Without a running application object the toast is dropped
    // at once.
    void show(const std::string& text, ToastDuration duration, Dropped dropped = {}) const;
    // The same with buttons: `acted` hears which one was pressed (the service's ActionInvoked
    // signal, from the notification service's bus name only) or that the toast was dismissed.
    void show(const std::string& text, ToastDuration duration, std::vector<ToastAction> actions, Acted acted,
              Dropped dropped = {}) const;

  private:
    void send(const std::string& text, ToastDuration duration, const std::vector<ToastAction>& actions,
              const Acted& acted, const Dropped& dropped) const;

    std::optional<QDBusConnection> bus_;
};

}  // namespace tavrin
