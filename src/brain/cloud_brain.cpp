/*
 * Turns a list of chat messages into one HTTP request to a model vendor and returns the text of
 * the answer. complete() first settles the model name with resolve_model(), which weighs names
 * against the keys that are set, and then hands over to one of two senders. Each sender builds its
 * own JSON body, passes it through send_cloud_request and cloud_json, and picks the text out of
 * the parsed answer. Keys, base addresses and the timeout are copied at construction, so later
 * changes to the Settings object have no effect here.
 */
#include "brain/cloud_brain.hpp"

#include <algorithm>

#include "util/json.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

using ordered_json = nlohmann::ordered_json;

constexpr std::string_view kAnthropicVersion = "2023-06-01";
// Anthropic's Messages API requires max_tokens, so its answers are capped here; the OpenAI-style
// body sends no cap.
constexpr int kAnthropicMaxTokens = 1024;
constexpr double kTemperature = 0.4;
constexpr std::string_view kGrokModel = "grok-4.5";

// Both views point at string literals, so they stay valid in any CloudService built from them.
struct VendorInfo {
    std::string_view name;
    std::string_view key_name;
};

// `none` shares the xAI entry, in step with key_of(); change the two together.
VendorInfo info_of(CloudVendor vendor) {
    switch (vendor) {
        case CloudVendor::openai:
            return {"OpenAI", "OPENAI_API_KEY"};
        case CloudVendor::anthropic:
            return {"Anthropic", "ANTHROPIC_API_KEY"};
        case CloudVendor::perplexity:
            return {"Perplexity", "PERPLEXITY_API_KEY"};
        case CloudVendor::xai:
        case CloudVendor::none:
            break;
    }
    return {"xAI", "XAI_API_KEY"};
}

// Being noreturn, it lets the senders use a pointer or optional right after the check that calls
// it.
[[noreturn]] void malformed(const CloudService& who, const HttpResponse& response,
                            std::string_view expected) {
    throw CloudError(std::string(who.service) + " sent an answer without " + std::string(expected) +
                     " (from " + url_for_message(response.url) + ").");
}

// The Perplexity model for a requested name: deep research, the pro model, or the base model.
std::string perplexity_model(std::string_view model) {
    // "deep" is tested first, so a name holding both words gets deep research; "perplexity" holds
    // neither and becomes "sonar".
    std::string lower = to_lower(model);
    if (contains(lower, "deep")) return "sonar-deep-research";
    if (contains(lower, "pro")) return "sonar-pro";
    return "sonar";
}

}  // namespace

// The name is lower-cased but not trimmed, so a leading space would defeat the prefix tests;
// resolve_model() trims first. The order of the tests decides mixed names: "openai/claude" goes to
// OpenAI.
CloudVendor vendor_of_model(std::string_view model) {
    std::string name = to_lower(model);
    if (name.starts_with("grok")) return CloudVendor::xai;
    if (name.starts_with("gpt") || contains(name, "openai")) return CloudVendor::openai;
    if (contains(name, "claude") || contains(name, "anthropic")) return CloudVendor::anthropic;
    if (contains(name, "perplexity") || name.starts_with("sonar")) return CloudVendor::perplexity;
    return CloudVendor::none;
}

// A blank base address falls back to the default held by a fresh Settings. api_base also strips
// trailing slashes, which endpoint() relies on when it appends a path that starts with one.
CloudBrain::CloudBrain(const Settings& settings, std::chrono::milliseconds timeout)
    : xai_key_(settings.xai_api_key),
      openai_key_(settings.openai_api_key),
      anthropic_key_(settings.anthropic_api_key),
      perplexity_key_(settings.perplexity_api_key),
      xai_base_(api_base(settings.xai_base_url, Settings{}.xai_base_url)),
      openai_base_(api_base(settings.openai_base_url, Settings{}.openai_base_url)),
      anthropic_base_(api_base(settings.anthropic_base_url, Settings{}.anthropic_base_url)),
      perplexity_base_(api_base(settings.perplexity_base_url, Settings{}.perplexity_base_url)),
      timeout_(timeout) {}

// For `none` this is the xAI key, so resolve_model() keeps an unknown name when that key is set
// and otherwise looks for a replacement.
const std::string& CloudBrain::key_of(CloudVendor vendor) const {
    switch (vendor) {
        case CloudVendor::openai:
            return openai_key_;
        case CloudVendor::anthropic:
            return anthropic_key_;
        case CloudVendor::perplexity:
            return perplexity_key_;
        case CloudVendor::xai:
        case CloudVendor::none:
            break;
    }
    return xai_key_;
}

// The Anthropic path brings its own /v1; for the other vendors any version segment has to be part
// of the base address.
std::string CloudBrain::endpoint(CloudVendor vendor) const {
    switch (vendor) {
        case CloudVendor::xai:
            return xai_base_ + "/chat/completions";
        case CloudVendor::openai:
            return openai_base_ + "/chat/completions";
        case CloudVendor::anthropic:
            return anthropic_base_ + "/v1/messages";
        case CloudVendor::perplexity:
            return perplexity_base_ + "/chat/completions";
        case CloudVendor::none:
            break;
    }
    return {};
}

std::string CloudBrain::resolve_model(std::optional<std::string_view> model) const {
    std::string preferred = model ? trim(*model) : std::string();
    if (preferred.empty()) preferred = DEFAULT_CLOUD_MODEL;
    // The requested name comes first, then the preferences without a duplicate. With just an xAI
    // key, "gpt-4.1" gives the list gpt-4.1, claude-sonnet-4-5, grok, sonar, and "grok" is
    // returned.
    std::vector<std::string> candidates{preferred};
    for (std::string_view entry : CLOUD_MODEL_PREFERENCE)
        if (std::find(candidates.begin(), candidates.end(), entry) == candidates.end())
            candidates.emplace_back(entry);
    for (const std::string& candidate : candidates)
        if (!key_of(vendor_of_model(candidate)).empty()) return candidate;
    // No key is set at all. The name still comes back, so for a known vendor the sender's error
    // can tell which key is missing.
    return preferred;
}

bool CloudBrain::configured() const {
    return !anthropic_key_.empty() || !openai_key_.empty() || !xai_key_.empty() ||
           !perplexity_key_.empty();
}

std::string CloudBrain::complete(std::string_view model,
                                 const std::vector<LlmMessage>& messages) const {
    const std::string chosen = resolve_model(model);
    switch (vendor_of_model(chosen)) {
        case CloudVendor::xai:
            // A bare "grok", in any letter case, is an alias used in the preference list and is
            // swapped for a full model name; longer names go out as written.
            return send_openai_compatible(
                CloudVendor::xai, to_lower(chosen) == "grok" ? std::string(kGrokModel) : chosen,
                messages);
        case CloudVendor::openai:
            return send_openai_compatible(CloudVendor::openai, chosen, messages);
        case CloudVendor::anthropic:
            return send_anthropic(chosen, messages);
        case CloudVendor::perplexity:
            return send_openai_compatible(CloudVendor::perplexity, perplexity_model(chosen),
                                          messages);
        // This case arises with an xAI key set or with no key at all, since resolve_model()
        // otherwise swaps an unknown name for a preference. That is why the fallbacks below need
        // no Perplexity branch.
        case CloudVendor::none:
            break;
    }
    // A name no vendor claims: the first vendor with a key answers with its standard model.
    if (!anthropic_key_.empty()) return send_anthropic(std::string(DEFAULT_CLOUD_MODEL), messages);
    if (!openai_key_.empty())
        return send_openai_compatible(CloudVendor::openai, "gpt-4.1", messages);
    if (!xai_key_.empty())
        return send_openai_compatible(CloudVendor::xai, std::string(kGrokModel), messages);
    throw CloudError("No cloud API keys configured");
}

// Serves OpenAI, xAI and Perplexity, which differ here in address, key and model name. The text is
// read from choices[0].message.content and returned untrimmed.
std::string CloudBrain::send_openai_compatible(CloudVendor vendor, const std::string& api_model,
                                               const std::vector<LlmMessage>& messages) const {
    const VendorInfo info = info_of(vendor);
    const std::string& key = key_of(vendor);
    if (key.empty()) throw CloudError(std::string(info.key_name) + " not configured");
    const CloudService who{info.name, info.key_name, key};

    ordered_json body = {
        {"model", api_model}, {"messages", ordered_json::array()}, {"temperature", kTemperature}};
    // Messages of every role, system included, go out in their given order, unlike in
    // send_anthropic().
    for (const LlmMessage& m : messages)
        body["messages"].push_back({{"role", m.role}, {"content", m.content}});

    HttpRequest request;
    request.method = "POST";
    request.url = endpoint(vendor);
    request.timeout = timeout_;
    request.max_response_bytes = CLOUD_RESPONSE_LIMIT;
    request.body = body.dump();
    request.header("Authorization", "Bearer " + key).header("Content-Type", "application/json");
    get_logger("tavrin.brain.cloud")->debug("{} request with model {}", info.name, api_model);

    // Error statuses and transport failures have already thrown inside this call, so the checks
    // below deal with the shape of the answer.
    const HttpResponse response = send_cloud_request(who, request);
    const nlohmann::json data = cloud_json(who, response);
    const nlohmann::json* choices = json_array(data, "choices");
    // The empty test has to come before front(), which is undefined on an empty array.
    if (choices == nullptr || choices->empty()) malformed(who, response, "choices");
    const nlohmann::json* message = json_member(choices->front(), "message");
    auto content = message ? json_string(*message, "content") : std::nullopt;
    if (!content) malformed(who, response, "a message content");
    return *content;
}

std::string CloudBrain::send_anthropic(const std::string& model,
                                       const std::vector<LlmMessage>& messages) const {
    const VendorInfo info = info_of(CloudVendor::anthropic);
    if (anthropic_key_.empty()) throw CloudError(std::string(info.key_name) + " not configured");
    const CloudService who{info.name, info.key_name, anthropic_key_};

    const std::string lower = to_lower(model);
    const std::string api_model =
        (lower == "claude" || lower == "anthropic") ? std::string(DEFAULT_CLOUD_MODEL) : model;

    // Anthropic takes the system text as a top-level field, not as a message, so it is split off
    // here. Messages with a role other than system, user or assistant are dropped.
    std::vector<std::string> system_parts;
    ordered_json conversation = ordered_json::array();
    for (const LlmMessage& m : messages) {
        if (m.role == "system") {
            system_parts.push_back(m.content);
        } else if (m.role == "user" || m.role == "assistant") {
            conversation.push_back({{"role", m.role}, {"content", m.content}});
        }
    }
    // One system message goes as written; several are joined by line breaks and trimmed.
    const std::string system =
        system_parts.size() == 1 ? system_parts.front() : trim(join(system_parts, "\n"));
    if (conversation.empty()) conversation.push_back({{"role", "user"}, {"content", ""}});

    ordered_json body = {
        {"model", api_model}, {"max_tokens", kAnthropicMaxTokens}, {"messages", conversation}};
    // The field is left out when there is no system text, or when several parts trim down to
    // nothing.
    if (!system.empty()) body["system"] = system;

    HttpRequest request;
    request.method = "POST";
    request.url = endpoint(CloudVendor::anthropic);
    request.timeout = timeout_;
    request.max_response_bytes = CLOUD_RESPONSE_LIMIT;
    request.body = body.dump();
    // The key travels in x-api-key here, not in an Authorization header.
    request.header("x-api-key", anthropic_key_)
        .header("anthropic-version", std::string(kAnthropicVersion))
        .header("content-type", "application/json");
    get_logger("tavrin.brain.cloud")->debug("{} request with model {}", info.name, api_model);

    const HttpResponse response = send_cloud_request(who, request);
    const nlohmann::json data = cloud_json(who, response);
    const nlohmann::json* content = json_array(data, "content");
    if (content == nullptr) malformed(who, response, "content");
    std::string text;
    // The answer is a list of typed blocks. Text blocks are joined without a separator, so "Hel"
    // and "lo" give "Hello"; blocks of another type, or with none, are skipped. A list without
    // text blocks yields an empty string, not an error.
    for (const nlohmann::json& block : *content) {
        if (json_string(block, "type") != "text") continue;
        auto part = json_string(block, "text");
        if (!part) malformed(who, response, "the text of a text block");
        text += *part;
    }
    return trim(text);
}

}  // namespace tavrin
