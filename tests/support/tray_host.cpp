/*
 * Opens an X connection, takes the tray selection with a window of its own, announces that window
 * and then leaves the connection to a thread running serve(). That thread keeps the set of docked
 * windows to itself and publishes the first icon and the count under mutex_, signalling changed_
 * after each change. Callers read these two values, and icon_drawn() looks at pixels through a
 * second connection. The destructor wakes the thread through a pipe and joins it before anything
 * it uses is released.
 */
#include "support/tray_host.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>

namespace tavrin::testing {

namespace {

constexpr std::uint32_t kRequestDock = 0;        // SYSTEM_TRAY_REQUEST_DOCK
constexpr std::uint32_t kEmbeddedNotify = 0;     // XEMBED_EMBEDDED_NOTIFY
// Side of a square icon in pixels; it sets the host window's size, the spacing of icons and the
// area icon_drawn() reads.
constexpr std::uint16_t kIconSize = 24;

// Waits for the server's reply. The 0 asks for the atom to be created if it does not exist yet, so
// XCB_ATOM_NONE means that the request itself failed.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t selection_owner(xcb_connection_t* c, xcb_atom_t selection) {
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr),
        &std::free);
    return reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
}

// Only queues the event, so the caller has to flush. With an empty mask the server delivers it to
// the client that created `to`; otherwise to clients that selected those events on it.
void send_message(xcb_connection_t* c, xcb_window_t to, xcb_atom_t type, std::uint32_t mask,
                  std::uint32_t d0, std::uint32_t d1, std::uint32_t d2, std::uint32_t d3,
                  std::uint32_t d4) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = to;
    event.type = type;
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    event.data.data32[3] = d3;
    event.data.data32[4] = d4;
    xcb_send_event(c, 0, to, mask, reinterpret_cast<const char*>(&event));
}

}  // namespace

TrayHost::TrayHost(const std::string& display) : display_(display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    // xcb_connect reports failure through this check, not through a null pointer, and even a
    // failed connection has to be disconnected.
    if (xcb_connection_has_error(connection_) != 0) {
        xcb_disconnect(connection_);
        throw std::runtime_error("cannot connect to X display " + display);
    }
    xcb_connection_t* c = connection_;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t selection = atom(c, "_NET_SYSTEM_TRAY_S0");
    // Checked before taking the selection, since setting an owner would silently displace the
    // present one.
    if (selection_owner(c, selection) != XCB_WINDOW_NONE) {
        xcb_disconnect(c);
        throw std::runtime_error("another notification area already runs on " + display);
    }
    window_ = xcb_generate_id(c);
    // Values must follow the order of the mask bits: background, override-redirect, events.
    // Override-redirect keeps a window manager from handling the window, and the substructure
    // events report what happens to icons inside it.
    const std::uint32_t values[] = {0x303030u, 1u,
                                    XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    // Room for eight icons side by side, 192 by 24 pixels.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 8 * kIconSize,
                      kIconSize, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const std::uint32_t horizontal = 0;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, atom(c, "_NET_SYSTEM_TRAY_ORIENTATION"),
                        XCB_ATOM_CARDINAL, 32, 1, &horizontal);
    xcb_map_window(c, window_);
    xcb_set_selection_owner(c, window_, selection, XCB_CURRENT_TIME);
    // Setting an owner has no reply, so only asking again shows whether it worked.
    if (selection_owner(c, selection) != window_) {
        xcb_disconnect(c);
        throw std::runtime_error("could not take the tray selection on " + display);
    }
    // Programs already running learn of the new notification area from this message.
    send_message(c, screen->root, atom(c, "MANAGER"), XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                 XCB_CURRENT_TIME, selection, window_, 0, 0);
    xcb_flush(c);
    if (pipe2(wake_, O_CLOEXEC) != 0) {
        xcb_disconnect(c);
        throw std::runtime_error("pipe failed");
    }
    // Started last, when the window, the selection and the pipe that serve() depends on are all in
    // place.
    thread_ = std::thread([this] { serve(); });
}

TrayHost::~TrayHost() {
    // The value is irrelevant: serve() returns as soon as the pipe is readable and never reads the
    // byte.
    const char stop = 's';
    [[maybe_unused]] const auto written = write(wake_[1], &stop, 1);
    thread_.join();
    // Closing the connection destroys the window, which gives the selection back.
    xcb_disconnect(connection_);
    close(wake_[0]);
    close(wake_[1]);
}

void TrayHost::serve() {
    xcb_connection_t* c = connection_;
    const xcb_atom_t opcode = atom(c, "_NET_SYSTEM_TRAY_OPCODE");
    const xcb_atom_t xembed = atom(c, "_XEMBED");
    std::set<xcb_window_t> icons;
    for (;;) {
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0 || xcb_connection_has_error(c) != 0) return;
        // Drains the queue before polling again, because poll sees only the socket and not events
        // xcb has already read into memory.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
            // The top bit marks events sent by another client, as dock requests are: 0xa1 becomes
            // 0x21, XCB_CLIENT_MESSAGE.
            const std::uint8_t type = event->response_type & 0x7f;
            bool gone = false;
            xcb_window_t which = XCB_WINDOW_NONE;
            if (type == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                // Word 1 carries the opcode and word 2 the window to dock.
                if (message->type != opcode || message->data.data32[1] != kRequestDock) continue;
                const xcb_window_t icon = message->data.data32[2];
                if (icons.count(icon) != 0) continue;
                const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                // Needed to hear of the icon's end even after it has left the host window.
                xcb_change_window_attributes(c, icon, XCB_CW_EVENT_MASK, &mask);
                // Should the host go first, the icon goes back to the root window rather than
                // being destroyed with the host's.
                xcb_change_save_set(c, XCB_SET_MODE_INSERT, icon);
                // With two icons docked, the next one goes to x = 48.
                const auto x = static_cast<std::int16_t>(icons.size() * kIconSize);
                xcb_reparent_window(c, icon, window_, x, 0);
                const std::uint32_t size[] = {kIconSize, kIconSize};
                xcb_configure_window(c, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
                send_message(c, icon, xembed, XCB_EVENT_MASK_NO_EVENT, XCB_CURRENT_TIME,
                             kEmbeddedNotify, 0, window_, 0);
                xcb_map_window(c, icon);
                xcb_flush(c);
                icons.insert(icon);
                std::lock_guard lock(mutex_);
                if (icon_ == 0) icon_ = icon;
                docked_ = static_cast<int>(icons.size());
                changed_.notify_all();
                continue;
            }
            if (type == XCB_DESTROY_NOTIFY) {
                which = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
                gone = true;
            } else if (type == XCB_UNMAP_NOTIFY) {
                which = reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window;
                gone = true;
            } else if (type == XCB_REPARENT_NOTIFY) {
                const auto* moved = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
                which = moved->window;
                // The host's own reparenting is reported too; only a move to another parent counts
                // as leaving.
                gone = moved->parent != window_;
            }
            // One departure can be reported several times, through the icon and through the host
            // window; erase returns 0 after the first, so it is counted once.
            if (gone && icons.erase(which) != 0) {
                std::lock_guard lock(mutex_);
                // The set is ordered by window id, so the smallest remaining id takes over.
                if (icon_ == which) icon_ = icons.empty() ? 0 : *icons.begin();
                docked_ = static_cast<int>(icons.size());
                changed_.notify_all();
            }
        }
    }
}

int TrayHost::docked() const {
    std::lock_guard lock(mutex_);
    return docked_;
}

bool TrayHost::wait_for_docked(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Tests the count before sleeping, so a count already reached returns at once; on timeout the
    // result is that of a last test.
    return changed_.wait_for(lock, timeout, [&] { return docked_ == count; });
}

bool TrayHost::icon_drawn() const {
    std::uint32_t icon = 0;
    {
        // Held only for the copy, so the serving thread is not blocked during the round trips
        // below.
        std::lock_guard lock(mutex_);
        icon = icon_;
    }
    if (icon == 0) return false;
    // Read from a connection of the caller's own, so the host's thread is left alone.
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    bool drawn = false;
    if (xcb_connection_has_error(c) == 0) {
        const auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, icon, 0, 0, kIconSize,
                                          kIconSize, ~0u);
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            xcb_get_image_reply(c, cookie, nullptr), &std::free);
        // There is no image when the request fails, for instance because the icon has gone
        // meanwhile; the result is then false.
        if (image && image->depth >= 24) {
            const auto* pixels = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image.get()));
            const int count = xcb_get_image_data_length(image.get()) / 4;
            std::set<std::uint32_t> colours;
            // Stops at the second colour. The mask drops the top byte, so 0xff303030 and
            // 0x00303030 count as one.
            for (int i = 0; i < count && colours.size() < 2; ++i)
                colours.insert(pixels[i] & 0xffffffu);
            drawn = colours.size() > 1;
        }
    }
    xcb_disconnect(c);
    return drawn;
}

}  // namespace tavrin::testing
