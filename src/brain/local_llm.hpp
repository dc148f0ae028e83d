// Client of a local Ollama server: checks that the server runs and the wanted model is
// installed (adopting an installed model of the same family, or downloading one), and sends
// chat requests. Every call blocks; callers run them on worker threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "brain/messages.hpp"

namespace tavrin {

class LocalLlmError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest answer accepted from the server: model lists and chat answers are JSON texts of a
// few kilobytes.
inline constexpr std::size_t LOCAL_LLM_RESPONSE_LIMIT = 8 * 1024 * 1024;

struct LocalLlmTimeouts {
    std::chrono::milliseconds probe{2'000};  // is the server up?
    std::chrono::milliseconds list{10'000};
    std::chrono::milliseconds pull{600'000};
    std::chrono::milliseconds chat{120'000};
};

class LocalLLM {
public:
    static constexpr const char* DEFAULT_MODEL = "llama3.2:latest";
    static constexpr const char* FALLBACK_PULL = "llama3.2:1b";

    enum class Readiness { untested, ready, not_ready };

    using Timeouts = LocalLlmTimeouts;

    explicit LocalLLM(std::string base_url = "http://127.0.0.1:11434", std::string model = DEFAULT_MODEL,
                      Timeouts timeouts = {}, std::string ollama_program = "ollama");

    bool ready() const { return state_.load() == Readiness::ready; }
    Readiness readiness() const { return state_.load(); }
    std::string model() const;
    const std::string& base_url() const { return base_url_; }

    bool ensure_ready(bool pull_if_missing = true);
    std::vector<std::string> list_models();
    bool pull_model(const std::string& name);
    // Throws LocalLlmError("Local LLM not ready") when no model is usable, and on any request failure.
    std::string chat(const std::vector<LlmMessage>& messages, double temperature = 0.4);

    // "llama3.2" for "llama3.2:latest".
    static std::string family(const std::string& model);

private:
    bool server_up();
    void set_model(std::string model);

    std::string base_url_;
    Timeouts timeouts_;
    std::string ollama_program_;
    mutable std::mutex model_mutex_;
    std::string model_;
    std::atomic<Readiness> state_{Readiness::untested};
};

}  // namespace tavrin
