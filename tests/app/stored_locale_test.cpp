#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/stored_locale.hpp"
#include "db/store.hpp"
#include "i18n/locale.hpp"
#include "support/temp_dir.hpp"

namespace tavrin {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

class StoredLocale : public ::testing::Test {
  protected:
    void SetUp() override { set_locale("en", false); }
    void TearDown() override { set_locale("en", false); }
};

// Records the codes a listener was called with.
struct Recorder {
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    void attach() {
        on_locale_change([calls = calls](const std::string& code) { calls->push_back(code); });
    }
};

TEST_F(StoredLocale, ApplyLocaleFromStoreUsesTheStoredChoiceOrDetectsAndStoresOne) {
    struct Case {
        const char* stored;  // nullptr: leave the default (empty) row
        const char* lang;
        const char* expected;
        const char* stored_after;
    };
    const std::vector<Case> cases = {
        {nullptr, "fr_CA.UTF-8", "fr-CA", "fr-CA"},  // first start on a French (Canada) system
        {"", "de_DE.UTF-8", "de", "de"},
        {"   ", "ja_JP.UTF-8", "ja", "ja"},
        {nullptr, nullptr, "en", "en"},
        {"de_AT", "fr_FR", "de", "de_AT"},  // resolved, stored value kept as written
        {"  xx  ", "fr_FR", "en", "  xx  "},
        {" pt-BR ", "fr_FR", "pt-BR", " pt-BR "},
    };
    Recorder listener;
    listener.attach();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(default)");
        TempDir dir;
        Store store(dir / "tavrin.db");
        if (c.stored) store.set_setting("ui_locale", c.stored);
        ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", c.lang);

        EXPECT_EQ(apply_locale_from_store(store), c.expected);
        EXPECT_EQ(get_locale(), c.expected);
        EXPECT_EQ(store.get_setting("ui_locale"), c.stored_after);
    }
    EXPECT_TRUE(listener.calls->empty());
}

TEST_F(StoredLocale, FirstStartOnAFrenchCanadianSystemShowsFrenchTexts) {
    TempDir dir;
    Store store(dir / "tavrin.db");
    ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", "fr_CA.UTF-8");
    EXPECT_EQ(apply_locale_from_store(store), "fr-CA");
    EXPECT_EQ(t("tray.quit"), "Quitter");
    EXPECT_EQ(t("tray.workspace"), "Workspace…");
}

}  // namespace
}  // namespace tavrin
