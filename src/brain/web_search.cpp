#include "brain/web_search.hpp"

#include "util/log.hpp"

namespace tavrin {
namespace {

// A text member of a result, empty when missing or not text.
std::string field(const nlohmann::json& result, const char* name) {
    if (!result.is_object()) return {};
    auto it = result.find(name);
    return it != result.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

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
    if (!data.is_object()) return {};
    auto web = data.find("web");
    if (web == data.end() || !web->is_object()) return {};
    auto results = web->find("results");
    if (results == web->end() || !results->is_array()) return {};

    std::string block;
    int n = 0;
    for (const nlohmann::json& result : *results) {
        if (n == count) break;
        if (n > 0) block += "\n\n";
        ++n;
        block += std::to_string(n) + ". " + field(result, "title") + "\n" +
                 field(result, "description") + "\n" + field(result, "url");
    }
    return block;
}

}  // namespace tavrin
