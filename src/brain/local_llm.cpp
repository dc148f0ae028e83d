/*
 * Talks to an Ollama server over its HTTP API and keeps two things between calls: a readiness flag
 * and the name of the model in use. A chat needs the flag to be ready; when nothing has been
 * checked yet it runs the check itself, without a download, and otherwise relies on the stored
 * result. The check probes the server, compares the installed models with the wanted one and may
 * replace the stored name, which later chat requests then carry. The flag is atomic and the name
 * has a mutex, which is not held during a network call.
 */
#include "brain/local_llm.hpp"

#include <algorithm>

#include "net/http_client.hpp"
#include "net/reachability.hpp"
#include "util/json.hpp"
#include "util/log.hpp"
#include "util/process.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

std::shared_ptr<spdlog::logger> log() { return get_logger("tavrin.local_llm"); }

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// Makes no request, so readiness stays untested until the first check. Trailing slashes are cut
// because the request paths, such as "/api/tags", bring their own; an empty model name selects
// DEFAULT_MODEL.
LocalLLM::LocalLLM(std::string base_url, std::string model, Timeouts timeouts, std::string ollama_program)
    : base_url_(strip_trailing_slashes(base_url)),
      timeouts_(timeouts),
      ollama_program_(std::move(ollama_program)),
      model_(model.empty() ? DEFAULT_MODEL : std::move(model)) {}

// Returns a copy made under the lock, since ensure_ready() may replace the name while another
// thread builds a request.
std::string LocalLLM::model() const {
    std::lock_guard lock(model_mutex_);
    return model_;
}

void LocalLLM::set_model(std::string model) {
    std::lock_guard lock(model_mutex_);
    model_ = std::move(model);
}

// Without a colon, find() gives npos and substr() keeps the whole name.
std::string LocalLLM::family(const std::string& model) { return model.substr(0, model.find(':')); }

// Any exception counts as "not up", so ensure_ready() needs no error handling of its own for the
// probe.
bool LocalLLM::server_up() {
    try {
        // Nothing listening is the usual case on a machine without Ollama: learning it takes
        // one refused socket, not the HTTP client and its libraries.
        if (connection_refused(base_url_, timeouts_.probe)) return false;
        HttpRequest request;
        request.url = base_url_ + "/api/tags";
        request.timeout = timeouts_.probe;
        request.max_response_bytes = LOCAL_LLM_RESPONSE_LIMIT;
        request.connect_timeout = timeouts_.probe;
        return http_send(request).status == 200;
    } catch (const std::exception&) {
        return false;
    }
}

// An empty list means either that no model is installed or that the request failed; callers can't
// tell the two apart, and the failure shows only in the debug log.
std::vector<std::string> LocalLLM::list_models() {
    try {
        HttpRequest request;
        request.url = base_url_ + "/api/tags";
        request.timeout = timeouts_.list;
        request.max_response_bytes = LOCAL_LLM_RESPONSE_LIMIT;
        auto body = http_send(request).raise_for_status().json();
        std::vector<std::string> names;
        if (const nlohmann::json* models = json_array(body, "models")) {
            for (const auto& m : *models) {
                auto name = json_string(m, "name");
                if (name && !name->empty()) names.push_back(std::move(*name));
            }
        }
        return names;
    } catch (const std::exception& e) {
        log()->debug("list_models failed: {}", e.what());
        return {};
    }
}

// Sets state_ before each return, so a later call can turn a not_ready client ready again, for
// instance once the server has been started.
bool LocalLLM::ensure_ready(bool pull_if_missing) {
    if (!server_up()) {
        state_ = Readiness::not_ready;
        // The address as messages show it: a user name and password in it stay out of the log.
        log()->info("Local LLM: Ollama not reachable at {}", url_for_message(base_url_));
        return false;
    }
    std::string wanted = model();
    std::string fam = family(wanted);
    auto installed = list_models();
    bool exact = std::find(installed.begin(), installed.end(), wanted) != installed.end();
    auto same_family = std::find_if(installed.begin(), installed.end(),
                                    [&](const std::string& name) { return starts_with(name, fam); });
    // An exact match wins over a relative listed earlier. With "llama3.2:latest" wanted and only
    // "llama3.2:1b" installed, the family "llama3.2" is a prefix of the installed name, so
    // "llama3.2:1b" becomes the stored model.
    if (exact || same_family != installed.end()) {
        if (!exact) set_model(*same_family);
        state_ = Readiness::ready;
        log()->info("Local LLM ready: {}", model());
        return true;
    }
    if (pull_if_missing) {
        // Only a name with a tag is pulled as it stands; for one without, FALLBACK_PULL is
        // downloaded and becomes the stored model.
        std::string target = wanted.find(':') != std::string::npos ? wanted : FALLBACK_PULL;
        log()->info("Local LLM: pulling {} …", target);
        if (pull_model(target)) {
            set_model(target);
            state_ = Readiness::ready;
            return true;
        }
    }
    state_ = Readiness::not_ready;
    return false;
}

// Tries the HTTP API first and the command-line program only when that throws. The program's exit
// status 0 is taken as success, while an HTTP success is checked against the model list.
bool LocalLLM::pull_model(const std::string& name) {
    try {
        HttpRequest request;
        request.url = base_url_ + "/api/pull";
        request.timeout = timeouts_.pull;
        request.max_response_bytes = LOCAL_LLM_RESPONSE_LIMIT;
        // With streaming off the server answers once, at the end of the download, so the pull
        // timeout has to cover all of it.
        request.json({{"name", name}, {"stream", false}});
        http_send(request).raise_for_status();
    } catch (const std::exception& e) {
        log()->warn("ollama pull failed ({}); trying CLI", e.what());
        try {
            auto result = run_command({ollama_program_, "pull", name}, timeouts_.pull);
            if (result.exit_code == 0) return true;
            std::string reason = result.timed_out ? "timed out" : "exit status " + std::to_string(result.exit_code);
            log()->warn("ollama CLI pull failed: {}", reason);
        } catch (const std::exception& cli_error) {
            log()->warn("ollama CLI pull failed: {}", cli_error.what());
        }
        return false;
    }
    std::string fam = family(name);
    auto installed = list_models();
    return std::any_of(installed.begin(), installed.end(), [&](const std::string& installed_name) {
        return installed_name == name || installed_name.find(fam) != std::string::npos;
    });
}

// Only an untested client is checked here. After a failed check each chat throws at once, without
// a new probe, until a call of ensure_ready() succeeds.
std::string LocalLLM::chat(const std::vector<LlmMessage>& messages, double temperature) {
    if (state_.load() == Readiness::untested) ensure_ready(false);
    if (!ready()) throw LocalLlmError("Local LLM not ready");
    nlohmann::json list = nlohmann::json::array();
    for (const auto& m : messages) list.push_back({{"role", m.role}, {"content", m.content}});
    HttpRequest request;
    request.url = base_url_ + "/api/chat";
    request.timeout = timeouts_.chat;
    request.max_response_bytes = LOCAL_LLM_RESPONSE_LIMIT;
    request.json({{"model", model()}, {"messages", list}, {"stream", false}, {"options", {{"temperature", temperature}}}});
    auto body = http_send(request).raise_for_status().json();
    const nlohmann::json* message = json_object(body, "message");
    auto content = message ? json_string(*message, "content") : std::nullopt;
    // An answer without message text gives an empty string, not an exception, so callers must
    // expect one.
    return content ? trim(*content) : std::string();
}

}  // namespace tavrin
