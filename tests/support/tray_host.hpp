// A notification area on an X display, as panels provide one: it owns the system tray selection
// of screen 0, docks the icon windows that ask for it (reparents them into its own window and
// tells them so over XEmbed), and notices when they go. It runs on a thread of its own with its
// own connection, from construction until it is destroyed, and gives the selection back then.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

struct xcb_connection_t;

namespace tavrin::testing {

class TrayHost {
  public:
    // Connects to `display` and takes the tray selection; throws std::runtime_error when the
    // display cannot be reached or another program already holds the selection.
    explicit TrayHost(const std::string& display);
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    // How many icons are docked now.
    int docked() const;
    // Waits up to `timeout` for exactly `count` docked icons.
    bool wait_for_docked(int count, std::chrono::milliseconds timeout) const;
    // Whether the first docked icon shows a picture: its window holds more than one colour.
    bool icon_drawn() const;

  private:
    void serve();

    std::string display_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t window_ = 0;
    std::uint32_t icon_ = 0;  // the first docked icon, 0 when none
    int docked_ = 0;
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::thread thread_;
};

}  // namespace tavrin::testing
