#include <gtest/gtest.h>

#include <sys/stat.h>

#include "config/settings.hpp"
#include "support/temp_dir.hpp"

namespace tavrin {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

TEST(Settings, DefaultsAndDerivedPaths) {
    TempDir home;
    ScopedEnv h("HOME", home.path().c_str());
    ScopedEnv x("XDG_DATA_HOME", nullptr);
    ScopedEnv d("TAVRIN_DATA_DIR", nullptr);
    Settings s = load_settings({}, {});
    EXPECT_EQ(s.data_dir, home.path() / ".local" / "share" / "Tavrin");
    EXPECT_EQ(s.db_path(), s.data_dir / "tavrin.db");
    EXPECT_EQ(s.default_tts_voice, "tavrin_warm");
    EXPECT_EQ(s.whisper_url, "http://127.0.0.1:2022");
    EXPECT_EQ(s.kokoro_url, "http://127.0.0.1:8880/v1/audio/speech");
    EXPECT_EQ(s.ollama_url, "http://127.0.0.1:11434");
    EXPECT_EQ(s.whisper_model, "tiny.en");
    EXPECT_EQ(s.local_llm_model, "llama3.2:latest");
    EXPECT_EQ(s.openai_api_key, "");
    EXPECT_EQ(s.openai_base_url, "https://api.openai.com/v1");
    EXPECT_EQ(s.xai_base_url, "https://api.x.ai/v1");
    EXPECT_EQ(s.anthropic_base_url, "https://api.anthropic.com");
    EXPECT_EQ(s.perplexity_base_url, "https://api.perplexity.ai");
    EXPECT_EQ(s.brave_search_base_url, "https://api.search.brave.com");
    EXPECT_EQ(s.gmail_base_url, "https://gmail.googleapis.com/gmail/v1");
    EXPECT_EQ(s.people_base_url, "https://people.googleapis.com/v1");
    s.ensure_dirs();
    EXPECT_TRUE(fs::is_directory(s.data_dir / "logs"));
    EXPECT_TRUE(fs::is_directory(s.data_dir / "models"));
}

TEST(Settings, DataDirectoryRule) {
    TempDir home;
    ScopedEnv h("HOME", home.path().c_str());
    {
        ScopedEnv d("TAVRIN_DATA_DIR", "~/tavrin-data");
        EXPECT_EQ(default_data_dir(), home.path() / "tavrin-data");
    }
    {
        ScopedEnv x("XDG_DATA_HOME", (home.path() / "xdg").c_str());
        ScopedEnv d("TAVRIN_DATA_DIR", "");
        EXPECT_EQ(default_data_dir(), home.path() / "xdg" / "Tavrin");
    }
    {
        ScopedEnv d("TAVRIN_DATA_DIR", "relative/dir");
        EXPECT_EQ(default_data_dir(), fs::current_path() / "relative" / "dir");
        EXPECT_TRUE(default_data_dir().is_absolute());
    }
    // DATA_DIR replaces the rule and is taken as written; empty keeps the rule.
    ScopedEnv d("TAVRIN_DATA_DIR", (home.path() / "rule").c_str());
    EXPECT_EQ(load_settings({}, {{"DATA_DIR", "/srv/tavrin"}}).data_dir, fs::path("/srv/tavrin"));
    EXPECT_EQ(load_settings({}, {{"DATA_DIR", ""}}).data_dir, home.path() / "rule");
}

TEST(Settings, FilesAndEnvironmentPrecedence) {
    TempDir dir;
    write_file(dir / "extra.env", "OPENAI_API_KEY=from-extra\nollama_url=http://extra:1\nWHISPER_MODEL=base\n");
    write_file(dir / "cwd.env", "OPENAI_API_KEY=from-cwd\nNOT_A_FIELD=ignored\nKoKoRo_UrL=http://mixed:2\n");
    std::vector<fs::path> files{dir / "extra.env", dir / "missing.env", dir / "cwd.env"};

    Settings s = load_settings(files, {});
    EXPECT_EQ(s.openai_api_key, "from-cwd");  // later file wins
    EXPECT_EQ(s.ollama_url, "http://extra:1");
    EXPECT_EQ(s.kokoro_url, "http://mixed:2");
    EXPECT_EQ(s.whisper_model, "base");

    Settings e = load_settings(files, {{"OPENAI_API_KEY", "from-env"}, {"whisper_model", ""}, {"PATH", "/bin"}});
    EXPECT_EQ(e.openai_api_key, "from-env");  // the environment beats every file
    EXPECT_EQ(e.whisper_model, "");           // an empty value sets the field to empty

    // Both spellings in the environment: the upper-case one wins.
    Settings both = load_settings({}, {{"xai_api_key", "lower"}, {"XAI_API_KEY", "upper"}});
    EXPECT_EQ(both.xai_api_key, "upper");
}

TEST(Settings, VendorBaseAddressesAreKeys) {
    TempDir dir;
    write_file(dir / "proxy.env", "OPENAI_BASE_URL=http://proxy:1/v1\nanthropic_base_url=http://proxy:2\n");
    Settings s = load_settings({dir / "proxy.env"}, {{"XAI_BASE_URL", "http://proxy:3/v1"},
                                                    {"Perplexity_Base_Url", "http://proxy:4"},
                                                    {"BRAVE_SEARCH_BASE_URL", "http://proxy:5"}});
    EXPECT_EQ(s.openai_base_url, "http://proxy:1/v1");
    EXPECT_EQ(s.anthropic_base_url, "http://proxy:2");
    EXPECT_EQ(s.xai_base_url, "http://proxy:3/v1");
    EXPECT_EQ(s.perplexity_base_url, "http://proxy:4");
    EXPECT_EQ(s.brave_search_base_url, "http://proxy:5");
}

TEST(Settings, SearchListOrder) {
    auto list = make_env_file_search_list("/etc/extra.env", true, "/opt/t/bin", "/opt/t/share/tavrin", "/home/u");
    EXPECT_EQ(list, (std::vector<fs::path>{"/etc/extra.env", "/opt/t/bin/.env", "/opt/t/share/tavrin/.env",
                                           "/home/u/.env"}));
    auto dev = make_env_file_search_list("", false, "/src/build", "/src", "/work");
    EXPECT_EQ(dev, (std::vector<fs::path>{"/src/.env", "/work/.env"}));
}

TEST(Settings, PrepareEnvironmentKeepsCallerValues) {
    TempDir home;
    ScopedEnv h("HOME", home.path().c_str());
    ScopedEnv x("XDG_DATA_HOME", nullptr);
    {
        ScopedEnv d("TAVRIN_DATA_DIR", "");
        ScopedEnv f("TAVRIN_ENV_FILE", "");
        prepare_environment();
        EXPECT_EQ(std::string(std::getenv("TAVRIN_DATA_DIR")), (home.path() / ".local/share/Tavrin").string());
        EXPECT_EQ(std::string(std::getenv("TAVRIN_ENV_FILE")), "");  // present but empty stays
    }
    ScopedEnv d("TAVRIN_DATA_DIR", "/custom");
    prepare_environment();
    EXPECT_EQ(std::string(std::getenv("TAVRIN_DATA_DIR")), "/custom");
}

// The data folder holds private data: created 0700, and an existing looser one is tightened.
TEST(Settings, DataFoldersArePrivateToTheOwner) {
    TempDir dir;
    auto mode_of = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; };
    Settings fresh;
    fresh.data_dir = dir / "parent" / "fresh";
    fresh.ensure_dirs();
    for (const fs::path& folder : {fresh.data_dir, fresh.log_dir(), fresh.models_dir()})
        EXPECT_EQ(mode_of(folder), fs::perms::owner_all) << folder;

    Settings loose;
    loose.data_dir = dir / "loose";
    fs::create_directories(loose.data_dir);
    fs::permissions(loose.data_dir, fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    loose.ensure_dirs();
    EXPECT_EQ(mode_of(loose.data_dir), fs::perms::owner_all);
}

TEST(Settings, FolderThatCannotBeCreatedNamesIt) {
    TempDir dir;
    write_file(dir / "blocker", "a file, not a folder");
    Settings s;
    s.data_dir = dir / "blocker" / "data";
    try {
        s.ensure_dirs();
        FAIL() << "expected an error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find((dir / "blocker" / "data").string()), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace tavrin
