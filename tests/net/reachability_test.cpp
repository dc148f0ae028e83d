#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/reachability.hpp"
#include "support/fake_server.hpp"
#include "support/temp_dir.hpp"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// Refused is said only when it is certain; every doubt leaves the decision to the request.
TEST(Reachability, RefusedOnlyWhenCertain) {
    testing::SilentServer listening;  // accepts and never answers
    const std::string listening_port = listening.url().substr(listening.url().rfind(':') + 1);
    const std::string closed = std::to_string(testing::closed_port());
    struct Case {
        std::string url;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:" + closed, true},
        {"http://127.0.0.1:" + closed + "/api/tags?x=1", true},
        {"HTTP://user:secret@127.0.0.1:" + closed + "/", true},
        {"http://localhost:" + closed, true},
        {"http://[::1]:" + closed, true},
        {"http://127.0.0.1:" + listening_port, false},
        {"http://localhost:" + listening_port, false},  // one loopback address listens
        {"http://ollama.invalid:" + closed, false},     // a name: not resolved here
        {"ftp://127.0.0.1:" + closed, false},
        {"http://127.0.0.1:99999", false},
        {"http://127.0.0.1:12ab", false},
        {"http://[::1:" + closed, false},
        {"http://", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(connection_refused(c.url, 2s), c.refused);
    }
}

TEST(Reachability, AProxyInTheEnvironmentLeavesItToTheRequest) {
    const std::string url = "http://127.0.0.1:" + std::to_string(testing::closed_port());
    for (const char* name : {"http_proxy", "HTTPS_PROXY", "all_proxy"}) {
        SCOPED_TRACE(name);
        testing::ScopedEnv proxy(name, "http://127.0.0.1:3128");
        EXPECT_FALSE(connection_refused(url, 2s));
    }
    EXPECT_TRUE(connection_refused(url, 2s));
}

}  // namespace
}  // namespace tavrin
