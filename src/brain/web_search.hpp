// WebSearch: a few Brave Search web results for a question about current matters, rendered as
// one plain-text block for a system message of a cloud request.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "brain/cloud_http.hpp"
#include "config/settings.hpp"

namespace tavrin {

inline constexpr std::chrono::seconds WEB_SEARCH_TIMEOUT{30};

class WebSearch {
  public:
    // `timeout` bounds each whole request.
    explicit WebSearch(const Settings& settings,
                       std::chrono::milliseconds timeout = WEB_SEARCH_TIMEOUT);

    // The first `count` results as entries "{n}. {title}\n{description}\n{url}" separated by a
    // blank line; empty when there is no key, no result, or `count` is below one. Blocking;
    // callers run it on a worker thread. Throws CloudError on a network failure, an error status
    // or an answer that is not JSON.
    std::string query(std::string_view question, int count = 5) const;

    // The full request address.
    const std::string& endpoint() const { return endpoint_; }

  private:
    std::string key_;
    std::string endpoint_;
    std::chrono::milliseconds timeout_;
};

}  // namespace tavrin
