// Whether a graphical desktop session is there for the tray application to start in.
#pragma once

namespace tavrin {

// True when DISPLAY names an X server that accepts a connection, or WAYLAND_DISPLAY names a
// Wayland compositor socket that accepts one and Qt has its Wayland platform plugin. Empty
// variables count as unset. Never starts a GUI toolkit, so it is safe to call anywhere.
bool graphical_session_available();

}  // namespace tavrin
