// Outgoing mail as MIME (GMime): a plain-text message in UTF-8 whose header texts are encoded
// as the mail standards require (RFC 2047 words for a non-ASCII subject or display name) and
// whose body travels base64-encoded, so any text arrives as written.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrin {

// A recipient GMime cannot read as one or more addresses.
class MailAddressError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// The whole message (headers and body, CR LF line ends) with the headers To and Subject.
// `to` may be a bare address or "Name <address>", or several separated by commas; throws
// MailAddressError when it holds no address.
std::string compose_plain_message(std::string_view to, std::string_view subject,
                                  std::string_view body);

// URL-safe base64 (RFC 4648 §5, "-" and "_", with padding), the form Gmail takes a raw message in.
std::string base64url_encode(std::string_view bytes);

}  // namespace tavrin
