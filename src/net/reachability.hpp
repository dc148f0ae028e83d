// A cheap answer to "is anything listening there?" before a request is worth making.
#pragma once

#include <chrono>
#include <string_view>

namespace tavrin {

// True only when a direct TCP connection to the URL's host and port is certainly refused: an
// http or https address whose host is an IP address or "localhost" (every loopback address
// refusing), and no proxy in the environment that a request would go through. Anything else
// (a name to resolve, a proxy, a timeout, an address that cannot be read) is false: the caller
// then makes its request as usual. Costs one socket per address and no name service.
bool connection_refused(std::string_view url, std::chrono::milliseconds timeout);

}  // namespace tavrin
