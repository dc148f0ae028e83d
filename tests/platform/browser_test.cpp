#include "platform/browser.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "util/private_files.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// A stand-in xdg-open on PATH that writes the arguments it was given, one a line, to a file.
class FakeOpener : public ::testing::Test {
  protected:
    testing::TempDir dir;
    fs::path bin = dir / "bin";
    fs::path record = dir / "opened.txt";
    testing::ScopedEnv path_env{"PATH", (dir / "bin").c_str()};

    void SetUp() override {
        fs::path script = bin / "xdg-open";
        testing::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() +
                                        ".part'\nexec /bin/mv '" + record.string() + ".part' '" +
                                        record.string() + "'\n");
        ::chmod(script.c_str(), 0755);
    }

    // What the stand-in received; waits for it (the program is not waited for by the caller).
    std::string opened() {
        auto deadline = std::chrono::steady_clock::now() + 10s;  // hang guard only
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto content = read_file_if_exists(record)) {
                fs::remove(record);
                return *content;
            }
            std::this_thread::sleep_for(5ms);
        }
        return "<nothing opened>";
    }
};

TEST_F(FakeOpener, HandsWebAndMailAddressesToXdgOpenAsOneArgument) {
    const std::string addresses[] = {
        "https://accounts.example.com/o/oauth2/auth?client_id=1&state=$(id)&x=`y`;z|w",
        "HTTP://Example.com/",
        "mailto:someone@example.com?subject=Hello%20there",
    };
    for (const auto& address : addresses) {
        SCOPED_TRACE(address);
        open_in_browser(address);
        EXPECT_EQ(opened(), address + "\n");
    }
}

TEST_F(FakeOpener, RefusesOtherAddresses) {
    const std::string refused[] = {
        "",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "ftp://example.com/",
        "--help",
        "http://",
        "https://example.com/a b",
        "https://example.com/\n--version",
        "example.com",
    };
    for (const auto& address : refused) {
        SCOPED_TRACE(address);
        EXPECT_THROW(open_in_browser(address), std::invalid_argument);
    }
}

TEST_F(FakeOpener, MissingXdgOpenIsAClearError) {
    fs::remove(bin / "xdg-open");
    try {
        open_in_browser("https://example.com/");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Cannot open the browser: xdg-open is not installed (it comes with the "
                     "xdg-utils package).");
    }
}

}  // namespace
}  // namespace tavrin
