// Handing an address to the desktop: the browser for web pages, the mail program for mailto.
#pragma once

#include <string>

namespace tavrin {

// Opens `address` with xdg-open, started without a shell and not waited for. Only http, https
// and mailto addresses are accepted (std::invalid_argument otherwise); std::runtime_error when
// xdg-open is not installed or cannot be started. The address never reaches a log line or an
// error text: sign-in addresses carry one-time values.
void open_in_browser(const std::string& address);

}  // namespace tavrin
