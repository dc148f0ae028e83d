// GMime stays out of a process until the first message is composed: this program links the mail
// library alone, as `tavrin` does.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "mail/mime.hpp"

namespace tavrin {
namespace {

bool mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(library) != std::string::npos) return true;
    return false;
}

TEST(MimeLoading, GMimeIsOpenedOnTheFirstMessageAndNotBefore) {
    EXPECT_FALSE(mapped("libgmime-3.0"));
    EXPECT_FALSE(mapped("libglib-2.0"));
    const std::string raw = compose_plain_message("a@example.com", "Grüße", "Hello");
    EXPECT_TRUE(mapped("libgmime-3.0"));
    EXPECT_NE(raw.find("To: a@example.com\r\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("Subject: =?"), std::string::npos) << raw;
    EXPECT_NE(raw.find("Content-Transfer-Encoding: base64\r\n"), std::string::npos) << raw;
    EXPECT_THROW(compose_plain_message("", "x", "y"), MailAddressError);
}

}  // namespace
}  // namespace tavrin
