// The environment of a desktop program started on a private X display: the xcb platform, no
// session bus, no cloud keys, no local model server (a port nothing listens on), and a home and
// settings file of the test's own folder.
#pragma once

#include <map>
#include <string>

#include "support/fake_server.hpp"
#include "support/temp_dir.hpp"

namespace tavrin::testing {

inline std::map<std::string, std::string> desktop_environment(const std::string& display,
                                                              const TempDir& dir) {
    return {{"DISPLAY", display},
            {"WAYLAND_DISPLAY", ""},
            {"QT_QPA_PLATFORM", "xcb"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavrin-bus"},
            {"HOME", dir.path().string()},
            {"TAVRIN_ENV_FILE", (dir / "none.env").string()},
            {"OLLAMA_URL", "http://127.0.0.1:" + std::to_string(closed_port())},
            {"ANTHROPIC_API_KEY", ""},
            {"OPENAI_API_KEY", ""},
            {"XAI_API_KEY", ""},
            {"PERPLEXITY_API_KEY", ""},
            {"BRAVE_SEARCH_API_KEY", ""}};
}

}  // namespace tavrin::testing
