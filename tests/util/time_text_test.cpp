#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

class TzGuard {
public:
    explicit TzGuard(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TzGuard() {
        if (old_.empty()) {
            unsetenv("TZ");
        } else {
            setenv("TZ", old_.c_str(), 1);
        }
        tzset();
    }

private:
    std::string old_;
};

TEST(TimeText, StampsAreUtcWithOffset) {
    TzGuard tz("Europe/Berlin");
    auto when = sys_days{2026y / March / 14} + 9h + 5min + 0s + 123456us;
    EXPECT_EQ(utc_stamp(when), "2026-03-14T09:05:00+00:00");
    EXPECT_EQ(local_text(when), "2026-03-14T10:05:00");
}

TEST(TimeText, LocalTextFollowsDaylightSaving) {
    TzGuard tz("America/New_York");
    EXPECT_EQ(local_text(sys_days{2026y / July / 1} + 16h), "2026-07-01T12:00:00");
    EXPECT_EQ(local_text(sys_days{2026y / January / 1} + 17h), "2026-01-01T12:00:00");
}

TEST(TimeText, ParsesAndFormatsLocalText) {
    auto parsed = parse_local_text("2026-02-28T23:59:30");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(format_local(*parsed + 30s), "2026-03-01T00:00:00");
    for (const char* bad : {"", "2026-02-30T10:00:00", "2026-01-01 10:00:00", "2026-01-01T24:00:00",
                            "2026-1-01T10:00:00", "2026-01-01T10:00:00Z"}) {
        EXPECT_FALSE(parse_local_text(bad)) << bad;
    }
}

}  // namespace
}  // namespace tavrin
