// A subsystem that lives wholly in this folder joins the assistant with one call: requests reach
// its handler and stay local, its change is undone like any other, and the help text and the
// local model's context carry its lines.
#include <gtest/gtest.h>

#include <chrono>

#include "brain/cloud_brain.hpp"
#include "brain/engine_fixture.hpp"
#include "brain/local_llm.hpp"
#include "brain/router.hpp"
#include "brain/web_search.hpp"
#include "config/settings.hpp"
#include "db/change_journal.hpp"
#include "db/store_fixture.hpp"
#include "plants/plants.hpp"
#include "services/agenda.hpp"
#include "support/database_dump.hpp"
#include "support/fake_server.hpp"
#include "support/time_zone.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

class PlantSubsystem : public testing::StoreTest {
  protected:
    void SetUp() override {
        store->set_time_source([] { return sys_days{2026y / March / 11} + 14h; });
        register_plant_commands(brain.commands(), *store);
    }

    testing::ScopedTimeZone tz{"Europe/Berlin"};
    AgendaService agenda{*store};
    ChangeJournal journal{*store};
    Engine brain{
        std::make_shared<LocalLLM>("http://127.0.0.1:" + std::to_string(testing::closed_port())),
        {.agenda = &agenda},
        &journal};
    Settings settings;
    CloudBrain cloud{settings};
    WebSearch search{settings};
    BrainRouter router{*store, brain, cloud, search};
};

TEST_F(PlantSubsystem, AnswersUndoesAndShowsItsLines) {
    EXPECT_TRUE(router.prefer_local_command("water the fern"));
    EXPECT_TRUE(router.prefer_local_command("When did I last water my fern?"));
    EXPECT_FALSE(router.prefer_local_command("how often should a fern be watered"));

    EXPECT_EQ(brain.reply("when did I water the fern"), "You haven't watered the fern yet.");
    const std::string before = [&] {
        auto lock = store->lock();
        return testing::database_dump(store->connection(), {"change_journal"});
    }();
    EXPECT_EQ(brain.reply("Water the fern"), "Watered the fern.");
    EXPECT_EQ(brain.reply("when did I last water my fern?"),
              "You last watered the fern on 2026-03-11.");
    EXPECT_NE(brain.workspace_context(ContextAudience::local_model).find("Plants watered: fern"),
              std::string::npos);
    EXPECT_EQ(brain.workspace_context(ContextAudience::every_model).find("Plants watered"),
              std::string::npos);

    EXPECT_EQ(brain.reply("undo"), "Undone: watered “fern”.");
    {
        auto lock = store->lock();
        EXPECT_EQ(testing::database_dump(store->connection(), {"change_journal"}), before);
    }
    EXPECT_NE(brain.help_text().find("water the fern"), std::string::npos);
}

}  // namespace
}  // namespace tavrin
