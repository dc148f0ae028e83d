/*
 * Composes messages and reads them back through GMime with decode_mail, so what is compared is
 * what a receiving program would see. The raw text is also checked where decoding would hide a
 * fault: ASCII-only headers, encoded words and the base64 transfer encoding. The last test does
 * the same round trip for the URL-safe base64 wrapper, first on small byte strings and then on a
 * whole message.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "mail/mime.hpp"
#include "mime_reader.hpp"

namespace tavrin {
namespace {

using testing::base64url_decode;
using testing::decode_mail;

// The header block of a composed message (up to the blank line).
std::string headers_of(const std::string& raw) {
    // Without a blank line find returns npos and substr keeps the whole text, so the header checks
    // would then run over the body too.
    return raw.substr(0, raw.find("\r\n\r\n"));
}

TEST(Mime, NonAsciiSubjectRecipientAndBodyArriveIntact) {
    const std::string subject = "Grüße — Q3 budget ✓";
    const std::string body = "Hallo Jürgen,\n\nanbei das Budget — 12 € pro Kopf ✓.\n\nViele Grüße";
    const std::string raw =
        compose_plain_message("Jürgen Müller <juergen@example.de>", subject, body);

    // On the wire every header is ASCII: the subject and the name are encoded words, the body
    // is base64 in UTF-8.
    const std::string headers = headers_of(raw);
    for (unsigned char c : headers)
        ASSERT_LT(c, 0x80) << headers;
    // Charset names and header names are case-insensitive, so a lower-cased copy lets "=?UTF-8?"
    // and "=?utf-8?" both match.
    std::string lower = headers;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(lower.find("subject: =?utf-8?"), std::string::npos) << headers;
    EXPECT_NE(lower.find("to: =?utf-8?"), std::string::npos) << headers;
    EXPECT_NE(headers.find("Content-Transfer-Encoding: base64"), std::string::npos) << headers;
    EXPECT_NE(headers.find("charset=utf-8"), std::string::npos) << headers;
    EXPECT_EQ(raw.find("Grüße"), std::string::npos);

    const auto mail = decode_mail(raw);
    EXPECT_EQ(mail.subject, subject);
    EXPECT_EQ(mail.to_name, "Jürgen Müller");
    EXPECT_EQ(mail.to_address, "juergen@example.de");
    EXPECT_EQ(mail.body, body);
    EXPECT_EQ(mail.charset, "utf-8");
    EXPECT_EQ(mail.transfer_encoding, "base64");
}

TEST(Mime, PlainAsciiMessageIsStillUtf8AndBase64) {
    const auto mail = decode_mail(compose_plain_message("sam@example.com", "Hello", "Short note"));
    EXPECT_EQ(mail.subject, "Hello");
    EXPECT_EQ(mail.to_address, "sam@example.com");
    EXPECT_EQ(mail.body, "Short note");
    EXPECT_EQ(mail.charset, "utf-8");
    EXPECT_EQ(mail.transfer_encoding, "base64");
}

TEST(Mime, HeaderInjectionInTheSubjectStaysInTheSubject) {
    const std::string raw =
        compose_plain_message("sam@example.com", "Hi\r\nBcc: spy@example.org", "x");
    const std::string headers = headers_of(raw);
    // "Bcc:" may survive as text within the subject; it becomes a header of its own only at the
    // start of a line, hence the CRLF in the search.
    EXPECT_EQ(headers.find("\r\nBcc:"), std::string::npos) << headers;
    EXPECT_EQ(decode_mail(raw).to_address, "sam@example.com");
}

TEST(Mime, RecipientWithoutAnAddressIsRefused) {
    for (const char* to : {"", "   ", ";;"}) {
        EXPECT_THROW(compose_plain_message(to, "s", "b"), MailAddressError) << to;
    }
}

TEST(Mime, Base64UrlUsesTheUrlAlphabetAndRoundTrips) {
    struct Case {
        std::string bytes;
        std::string encoded;
    };
    // The lengths 0 to 3 cover the padding cases: one byte leaves two "=", two bytes leave one,
    // three leave none. The bytes fb ff bf split into the six-bit values 62, 63, 62, 63, the two
    // places where the alphabets differ.
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"\xfb\xff\xbf", "-_-_"},  // "+/+/" in the standard alphabet
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64url_encode(c.bytes), c.encoded);
        EXPECT_EQ(base64url_decode(base64url_encode(c.bytes)), c.bytes);
    }
    const std::string raw = compose_plain_message("a@b.example", "Grüße ✓", "ü\n✓");
    const std::string encoded = base64url_encode(raw);
    EXPECT_EQ(encoded.find_first_of("+/"), std::string::npos);
    EXPECT_EQ(base64url_decode(encoded), raw);
}

}  // namespace
}  // namespace tavrin
