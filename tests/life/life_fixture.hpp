// A store on a fresh database whose clock reads Wednesday 11 March 2026, 14:37 local time.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "db/store_fixture.hpp"
#include "util/time_text.hpp"

namespace tavrin::testing {

// Wednesday 11 March 2026, 14:37.
inline const std::chrono::local_seconds kNow =
    std::chrono::local_days{std::chrono::year{2026} / std::chrono::March / 11} +
    std::chrono::hours{14} + std::chrono::minutes{37};

inline constexpr const char* kDisclaimer =
    "Personal log only — not medical advice. Talk to a clinician for health decisions.";

class LifeStoreTest : public StoreTest {
  protected:
    LifeStoreTest() { pin_clock(*store); }

    static void pin_clock(Store& s, std::chrono::local_seconds at = kNow) {
        auto instant = to_utc(at);
        s.set_time_source([instant] { return Clock::time_point(instant); });
    }
};

}  // namespace tavrin::testing
