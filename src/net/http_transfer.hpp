// One request as a curl easy handle, for the net library's own use: http_send performs it alone,
// HttpSession hands it to its connection cache. Both read the outcome the same way, so that the
// two give the same answers and the same errors.
#pragma once

#include <curl/curl.h>

#include <memory>

#include "net/http_client.hpp"

namespace tavrin {

class HttpTransfer {
  public:
    // Checks the request and sets a handle up for it; throws HttpError for a header that could
    // smuggle in further lines, a form that cannot be built or a client that cannot start.
    // The handle reads the body from `request`: it must outlive the transfer.
    explicit HttpTransfer(const HttpRequest& request);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Valid until the transfer is destroyed; the handle writes the answer into the transfer.
    CURL* handle() const;

    // The answer once curl is done with `result`: throws HttpResponseTooLarge for an answer
    // past the limit, HttpError with curl's reason for any other failure.
    HttpResponse finish(CURLcode result);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tavrin
