// A private X server (Xvfb) for tests that need a real display, started on a free display
// number and stopped with the object.
#pragma once

#include <sys/types.h>

#include <string>

namespace tavrin::testing {

class Xvfb {
  public:
    // Starts Xvfb (1280 × 1024, 24 bits) and waits up to 15 seconds for it to accept clients.
    // When Xvfb is not installed, available() is false and skip_reason() says so; any other
    // failure throws std::runtime_error.
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool available() const { return pid_ > 0; }
    const std::string& skip_reason() const { return skip_reason_; }
    // ":N", for DISPLAY.
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
    std::string skip_reason_;
};

// The path of a program found on PATH, or "" when there is none.
std::string find_program(const std::string& name);

}  // namespace tavrin::testing
