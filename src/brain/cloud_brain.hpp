// CloudBrain: one chat request to a cloud language model (Anthropic, OpenAI, xAI or Perplexity),
// answered with the model's text. The vendor follows from the model name; a model whose vendor
// has no API key gives way to the first model of CLOUD_MODEL_PREFERENCE whose key is set.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/cloud_http.hpp"
#include "brain/messages.hpp"
#include "config/settings.hpp"

namespace tavrin {

inline constexpr std::string_view DEFAULT_CLOUD_MODEL = "claude-sonnet-4-5";
inline constexpr std::array<std::string_view, 4> CLOUD_MODEL_PREFERENCE = {
    "claude-sonnet-4-5", "gpt-4.1", "grok", "sonar"};
inline constexpr std::chrono::seconds CLOUD_REQUEST_TIMEOUT{90};

enum class CloudVendor { none, xai, openai, anthropic, perplexity };

// The vendor serving a model name, by the first rule that applies to the lower-cased name:
// begins with "grok" → xAI; begins with "gpt" or contains "openai" → OpenAI; contains "claude"
// or "anthropic" → Anthropic; contains "perplexity" or begins with "sonar" → Perplexity.
CloudVendor vendor_of_model(std::string_view model);

class CloudBrain {
  public:
    // `timeout` bounds each whole request.
    explicit CloudBrain(const Settings& settings,
                        std::chrono::milliseconds timeout = CLOUD_REQUEST_TIMEOUT);

    // The model a request for `model` will use: the trimmed name (DEFAULT_CLOUD_MODEL when absent
    // or blank) if its vendor's key is set, else the first preference whose key is set, else the
    // trimmed name itself. A name of no vendor counts as xAI for the key test.
    std::string resolve_model(std::optional<std::string_view> model = std::nullopt) const;

    // Whether any vendor has a key: without one, no request is ever sent.
    bool configured() const;

    // Sends `messages` to the vendor of resolve_model(model) and returns the answer text.
    // Blocking; callers run it on a worker thread. Throws CloudError on any failure.
    std::string complete(std::string_view model, const std::vector<LlmMessage>& messages) const;

    // The full request address used for a vendor (none has no address of its own).
    std::string endpoint(CloudVendor vendor) const;

  private:
    const std::string& key_of(CloudVendor vendor) const;
    std::string send_openai_compatible(CloudVendor vendor, const std::string& api_model,
                                       const std::vector<LlmMessage>& messages) const;
    std::string send_anthropic(const std::string& model,
                               const std::vector<LlmMessage>& messages) const;

    std::string xai_key_, openai_key_, anthropic_key_, perplexity_key_;
    std::string xai_base_, openai_base_, anthropic_base_, perplexity_base_;
    std::chrono::milliseconds timeout_;
};

}  // namespace tavrin
