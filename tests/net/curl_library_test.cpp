#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/curl_library.hpp"
#include "net/http_client.hpp"

namespace tavrin {
namespace {

// A library that is missing, or is not libcurl, stops the client with the loader's reason.
TEST(CurlLibrary, UnusableLibraryIsNamedWithTheLoadersReason) {
    struct Case {
        const char* soname;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"libtavrin-no-such-curl.so.4",
         "libtavrin-no-such-curl.so.4: cannot open shared object file: No such file or directory"},
        {"libsqlite3.so.0", "undefined symbol: curl_global_init"},
    };
    const std::string prefix =
        "The HTTP client could not be started: libcurl could not be loaded: ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soname);
        try {
            CurlLibrary library(c.soname);
            ADD_FAILURE() << "loaded";
        } catch (const HttpError& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind(prefix, 0), 0u) << what;
            EXPECT_NE(what.find(c.reason, prefix.size()), std::string::npos) << what;
        }
    }
}

// The system's library is loaded once and answers from every function it is asked for.
TEST(CurlLibrary, SystemLibraryIsLoadedOnce) {
    const CurlLibrary& first = curl_library();
    EXPECT_EQ(&first, &curl_library());
    EXPECT_STREQ(first.easy_strerror(CURLE_OK), "No error");
}

}  // namespace
}  // namespace tavrin
