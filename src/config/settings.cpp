/*
 * Builds the Settings record by laying sources over each other, weakest first: built-in defaults,
 * the .env files in list order, then the process environment. Each pair goes through one table of
 * setters keyed by lower-case field name, so files and environment follow the same rules.
 * prepare_environment has to run before the first call of env_file_search_list or get_settings,
 * because the search list is computed once and then kept. get_settings ties the steps together and
 * creates the folders last, when data_dir is final.
 */
#include "config/settings.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <system_error>

#include "config/dotenv.hpp"
#include "config/layout.hpp"
#include "util/private_files.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace tavrin {
namespace fs = std::filesystem;

namespace {

// Changes only A to Z, so the result does not depend on the locale.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

using Setter = std::function<void(Settings&, const std::string&)>;

// The table is built on first use and shared afterwards. A new field of Settings needs a row here,
// under its lower-case name, or no file or variable can set it.
const std::map<std::string, Setter>& field_setters() {
    static const std::map<std::string, Setter> setters = [] {
        std::map<std::string, Setter> m;
        // The setter copies the member pointer, so it stays valid after this helper is gone. An
        // empty value is stored too: a line such as WHISPER_URL= replaces the default with
        // nothing.
        auto text = [&m](const char* name, std::string Settings::*field) {
            m.emplace(name, [field](Settings& s, const std::string& v) { s.*field = v; });
        };
        // An empty DATA_DIR would put the database in whatever folder the program starts in,
        // so it keeps the default instead.
        m.emplace("data_dir", [](Settings& s, const std::string& v) {
            if (!v.empty()) s.data_dir = v;
        });
        text("xai_api_key", &Settings::xai_api_key);
        text("openai_api_key", &Settings::openai_api_key);
        text("anthropic_api_key", &Settings::anthropic_api_key);
        text("perplexity_api_key", &Settings::perplexity_api_key);
        text("brave_search_api_key", &Settings::brave_search_api_key);
        text("openai_base_url", &Settings::openai_base_url);
        text("xai_base_url", &Settings::xai_base_url);
        text("anthropic_base_url", &Settings::anthropic_base_url);
        text("perplexity_base_url", &Settings::perplexity_base_url);
        text("brave_search_base_url", &Settings::brave_search_base_url);
        text("google_client_id", &Settings::google_client_id);
        text("google_client_secret", &Settings::google_client_secret);
        text("azure_client_id", &Settings::azure_client_id);
        text("google_auth_url", &Settings::google_auth_url);
        text("google_token_url", &Settings::google_token_url);
        text("google_calendar_base_url", &Settings::google_calendar_base_url);
        text("gmail_base_url", &Settings::gmail_base_url);
        text("people_base_url", &Settings::people_base_url);
        text("microsoft_authority_url", &Settings::microsoft_authority_url);
        text("graph_base_url", &Settings::graph_base_url);
        text("slack_client_id", &Settings::slack_client_id);
        text("slack_client_secret", &Settings::slack_client_secret);
        text("slack_base_url", &Settings::slack_base_url);
        text("whatsapp_graph_base_url", &Settings::whatsapp_graph_base_url);
        text("whatsapp_chat_base_url", &Settings::whatsapp_chat_base_url);
        text("default_tts_voice", &Settings::default_tts_voice);
        text("whisper_url", &Settings::whisper_url);
        text("kokoro_url", &Settings::kokoro_url);
        text("whisper_model", &Settings::whisper_model);
        text("ollama_url", &Settings::ollama_url);
        text("local_llm_model", &Settings::local_llm_model);
        return m;
    }();
    return setters;
}

void apply_pair(Settings& s, const std::string& key, const std::string& value) {
    const auto& setters = field_setters();
    if (auto it = setters.find(ascii_lower(key)); it != setters.end()) it->second(s, value);
}

// Unset and empty look the same to callers; code that must tell them apart calls getenv itself.
std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Works on the text of the path alone, so the path need not exist and symbolic links are not
// resolved: /a/../b becomes /b.
fs::path absolute_of(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    return ec ? p : abs.lexically_normal();
}

}  // namespace

void Settings::ensure_dirs() const {
    // The data folder holds the health log and the chat history: the owner's alone (0700).
    for (const fs::path& dir : {data_dir, log_dir(), models_dir()}) {
        // The log and model folders lie inside data_dir, so it is handled first. The first failure
        // throws, and the folders after it are not tried.
        std::error_code ec = make_private_dir(dir);
        if (ec || !fs::is_directory(dir)) {
            std::string reason = ec ? ec.message() : "a file of that name is in the way";
            throw std::runtime_error("Cannot create the folder " + dir.string() + ": " + reason);
        }
    }
}

fs::path user_data_dir() {
    std::string xdg = env_or_empty("XDG_DATA_HOME");
    // The base directory specification ignores relative values.
    fs::path base = (!xdg.empty() && fs::path(xdg).is_absolute()) ? fs::path(xdg)
                                                                  : home_dir() / ".local" / "share";
    return absolute_of(base / kAppName);
}

fs::path default_data_dir() {
    std::string value = env_or_empty("TAVRIN_DATA_DIR");
    if (value.empty()) return user_data_dir();
    // For ~/x the slash is cut off as well, because joining the home folder with the absolute path
    // /x would give just /x. A form such as ~name is left as written.
    if (value == "~" || value.rfind("~/", 0) == 0) value = (home_dir() / value.substr(value.size() > 1 ? 2 : 1)).string();
    return absolute_of(value);
}

// The order is the precedence, weakest first: a key in the file named by TAVRIN_ENV_FILE yields to
// the same key in the project root's file, and that one yields to the working folder's.
std::vector<fs::path> make_env_file_search_list(const std::string& tavrin_env_file, bool installed,
                                                const fs::path& exe_dir, const fs::path& project_root,
                                                const fs::path& cwd) {
    std::vector<fs::path> list;
    if (!tavrin_env_file.empty()) list.emplace_back(tavrin_env_file);
    if (installed) list.push_back(exe_dir / ".env");
    list.push_back(project_root / ".env");
    list.push_back(cwd / ".env");
    return list;
}

// The working folder and TAVRIN_ENV_FILE are read on the first call only; changing either later
// has no effect on the list.
const std::vector<fs::path>& env_file_search_list() {
    static const std::vector<fs::path> list = [] {
        const InstallLayout& layout = install_layout();
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        return make_env_file_search_list(env_or_empty("TAVRIN_ENV_FILE"), layout.installed, layout.exe_dir,
                                         layout.project_root, ec ? fs::path(".") : cwd);
    }();
    return list;
}

Settings load_settings(const std::vector<fs::path>& env_files,
                       const std::map<std::string, std::string>& environment) {
    Settings s;
    // TAVRIN_DATA_DIR matches no field name, so it only supplies this starting value, which a
    // DATA_DIR key in a file or the environment replaces.
    s.data_dir = default_data_dir();
    for (const fs::path& file : env_files) {
        for (const auto& [key, value] : read_dotenv_file(file)) apply_pair(s, key, value);
    }
    // Upper-case spellings are applied last, so FOO beats foo when the environment has both.
    auto has_lower = [](const std::string& key) {
        return key.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos;
    };
    // Two passes are needed because the map sorts capitals before small letters: in a single pass
    // FOO would be applied first and foo would overwrite it. A mixed spelling such as Foo counts
    // as lower case here.
    for (const auto& [key, value] : environment)
        if (has_lower(key)) apply_pair(s, key, value);
    for (const auto& [key, value] : environment)
        if (!has_lower(key)) apply_pair(s, key, value);
    return s;
}

std::map<std::string, std::string> process_environment() {
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        // Splits at the first =, so a value may contain more of them.
        const char* eq = std::strchr(*e, '=');
        if (!eq) continue;
        env.emplace(std::string(*e, static_cast<std::size_t>(eq - *e)), std::string(eq + 1));
    }
    return env;
}

Settings get_settings() {
    Settings s = load_settings(env_file_search_list(), process_environment());
    s.ensure_dirs();
    return s;
}

// setenv is not safe while other threads read the environment, so this belongs at the start of the
// program, before any are running.
void prepare_environment() {
    const InstallLayout& layout = install_layout();
    fs::path base = layout.installed ? layout.exe_dir : layout.project_root;
    std::error_code ec;
    // A TAVRIN_ENV_FILE that is set but empty still counts as present, which lets a user keep this
    // file from being named.
    if (fs::is_regular_file(base / ".env", ec) && std::getenv("TAVRIN_ENV_FILE") == nullptr) {
        setenv("TAVRIN_ENV_FILE", (base / ".env").c_str(), 1);
    }
    if (env_or_empty("TAVRIN_DATA_DIR").empty()) {
        // The last argument makes setenv overwrite; without it a variable that is present but
        // empty would stay empty.
        setenv("TAVRIN_DATA_DIR", user_data_dir().c_str(), 1);
    }
}

}  // namespace tavrin
