// Handing an address to the desktop: the browser for web pages, the mail program for mailto.
#pragma once

#include <string>

namespace tavrin {

// Opens `address` with xdg-open, started without a shell and not waited for. Only http, https
// and mailto addresses are accepted (std::invalid_argument otherwise); std::runtime_error when
// xdg-open is not installed or cannot be started. The address never reaches a log line or an
// error text: sign-in addresses carry one-time values.
void open_in_browser(const std::string& address);

// For a sign-in from a terminal: prints "Open this address to {purpose}: {address}" on standard
// error and opens the address in the browser; a browser that cannot be started is logged as a
// warning under `log_name`, and the printed address is left to use.
void show_sign_in_address(const std::string& purpose, const std::string& address,
                          const std::string& log_name);

}  // namespace tavrin
