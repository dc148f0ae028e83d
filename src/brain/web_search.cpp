/*
 * Turns a question into a numbered plain-text block of Brave Search results, ready to be put into
 * a model's context. Empty text means there is nothing to add, whether for lack of a key, a count
 * below one or an answer without results. Nothing is caught here, so an exception from the request
 * reaches the caller.
 */
#include "brain/web_search.hpp"

#include "util/json.hpp"
#include "util/log.hpp"

namespace tavrin {

WebSearch::WebSearch(const Settings& settings, std::chrono::milliseconds timeout)
    : key_(settings.brave_search_api_key),
      endpoint_(api_base(settings.brave_search_base_url, Settings{}.brave_search_base_url) +
                "/res/v1/web/search"),
      timeout_(timeout) {}

std::string WebSearch::query(std::string_view question, int count) const {
    if (key_.empty()) {
        get_logger("tavrin.brain.web_search")
            ->info("BRAVE_SEARCH_API_KEY missing — skipping web search");
        return {};
    }
    if (count < 1) return {};
    const CloudService who{"Brave Search", "BRAVE_SEARCH_API_KEY", key_};

    HttpRequest request;
    request.url = endpoint_;
    request.timeout = timeout_;
    request.max_response_bytes = CLOUD_RESPONSE_LIMIT;
    request.param("q", std::string(question)).param("count", std::to_string(count));
    request.header("Accept", "application/json").header("X-Subscription-Token", key_);

    const nlohmann::json data = cloud_json(who, send_cloud_request(who, request));
    const nlohmann::json* web = json_object(data, "web");
    const nlohmann::json* results = web ? json_array(*web, "results") : nullptr;
    if (results == nullptr) return {};

    std::string block;
    int n = 0;
    // The count is enforced here too, should the answer hold more entries than requested. Two
    // results give "1. title", description and address on separate lines, a blank line, then "2.
    // title" and so on.
    for (const nlohmann::json& result : *results) {
        if (n == count) break;
        if (n > 0) block += "\n\n";
        ++n;
        block += std::to_string(n) + ". " + json_string_or(result, "title") + "\n" +
                 json_string_or(result, "description") + "\n" + json_string_or(result, "url");
    }
    return block;
}

}  // namespace tavrin
