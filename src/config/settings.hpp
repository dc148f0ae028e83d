// The configuration record, read once at start from the process environment and up to four
// `.env` files, read-only afterwards. Keys match field names in any letter case.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tavrin {

inline constexpr const char* kAppName = "Tavrin";
inline constexpr const char* kAppVersion = "0.1.0";

struct Settings {
    std::filesystem::path data_dir;
    std::string xai_api_key;
    std::string openai_api_key;
    std::string anthropic_api_key;
    std::string perplexity_api_key;
    std::string brave_search_api_key;
    // API roots of the cloud vendors, for compatible servers and proxies. The OpenAI and xAI
    // roots include the API version, as those vendors' own clients expect.
    std::string openai_base_url = "https://api.openai.com/v1";
    std::string xai_base_url = "https://api.x.ai/v1";
    std::string anthropic_base_url = "https://api.anthropic.com";
    std::string perplexity_base_url = "https://api.perplexity.ai";
    std::string brave_search_base_url = "https://api.search.brave.com";
    std::string google_client_id;
    std::string google_client_secret;
    std::string azure_client_id;
    // Google and Microsoft addresses, for organisations that route them through their own
    // gateways (and for tests, which point them at servers on 127.0.0.1).
    std::string google_auth_url = "https://accounts.google.com/o/oauth2/auth";
    std::string google_token_url = "https://oauth2.googleapis.com/token";
    std::string google_calendar_base_url = "https://www.googleapis.com/calendar/v3";
    std::string gmail_base_url = "https://gmail.googleapis.com/gmail/v1";
    std::string people_base_url = "https://people.googleapis.com/v1";
    std::string microsoft_authority_url = "https://login.microsoftonline.com/common";
    std::string graph_base_url = "https://graph.microsoft.com/v1.0";
    std::string slack_client_id;
    std::string slack_client_secret;
    // Slack's pages and Web API (under /api/), and Meta's Graph API with its version for the
    // WhatsApp Cloud API, and WhatsApp's click-to-chat links.
    std::string slack_base_url = "https://slack.com";
    std::string whatsapp_graph_base_url = "https://graph.facebook.com/v21.0";
    std::string whatsapp_chat_base_url = "https://wa.me";
    std::string default_tts_voice = "tavrin_warm";
    std::string whisper_url = "http://127.0.0.1:2022";
    std::string kokoro_url = "http://127.0.0.1:8880/v1/audio/speech";
    std::string whisper_model = "tiny.en";
    std::string ollama_url = "http://127.0.0.1:11434";
    std::string local_llm_model = "llama3.2:latest";

    std::filesystem::path db_path() const { return data_dir / "tavrin.db"; }
    std::filesystem::path log_dir() const { return data_dir / "logs"; }
    std::filesystem::path models_dir() const { return data_dir / "models"; }

    // Creates data_dir, log_dir and models_dir with their parents, each readable by the owner
    // alone (0700; existing ones with looser modes are tightened). Throws std::runtime_error
    // naming the folder and the reason when one cannot be created.
    void ensure_dirs() const;
};

// Where the data lives when no DATA_DIR key is given: TAVRIN_DATA_DIR ("~" expanded, made
// absolute) when set, else the per-user folder.
std::filesystem::path default_data_dir();
// The per-user data folder: $XDG_DATA_HOME/Tavrin, or ~/.local/share/Tavrin.
std::filesystem::path user_data_dir();

// The `.env` files consulted, earliest first (a later file wins). Fixed on first call.
const std::vector<std::filesystem::path>& env_file_search_list();
// The same list computed from explicit inputs, for callers that need to see the rule.
std::vector<std::filesystem::path> make_env_file_search_list(const std::string& tavrin_env_file,
                                                            bool installed,
                                                            const std::filesystem::path& exe_dir,
                                                            const std::filesystem::path& project_root,
                                                            const std::filesystem::path& cwd);

// Builds a record: files in order (later wins), then `environment` (wins over every file).
// Keys of both are matched without regard to letter case; unknown keys are ignored.
Settings load_settings(const std::vector<std::filesystem::path>& env_files,
                       const std::map<std::string, std::string>& environment);

// The process environment as a map.
std::map<std::string, std::string> process_environment();

// Settings from the process environment and the search list, with the folders created.
Settings get_settings();

// Entry-point preparation: sets TAVRIN_ENV_FILE to the base folder's .env when the variable is
// not present at all, and TAVRIN_DATA_DIR to the per-user folder when it is absent or empty.
void prepare_environment();

}  // namespace tavrin
