#include "plants/plants.hpp"

#include <memory>
#include <optional>
#include <string>

#include "commands/command_registry.hpp"
#include "commands/sentence_template.hpp"
#include "db/change_journal.hpp"
#include "db/store.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

enum class PlantIntent { water, last_watered };

const TemplateTable<PlantIntent>& plant_sentences() {
    static const TemplateTable<PlantIntent> table{
        {PlantIntent::last_watered, "when did i [last] water [the|my] {plant}"},
        {PlantIntent::water, "[i] (water|watered) [the|my] {plant}"},
    };
    return table;
}

std::optional<std::string> last_watered(Store& store, const std::string& plant) {
    return store.read([&]() -> std::optional<std::string> {
        auto s = store.connection().prepare(
            "SELECT watered_at FROM plant_waterings WHERE plant = ? ORDER BY id DESC LIMIT 1");
        s.bind(1, plant);
        if (!s.step()) return std::nullopt;
        return s.text(0);
    });
}

void log_watering(Store& store, const std::string& plant) {
    store.write([&] {
        store.connection()
            .prepare("INSERT INTO plant_waterings (plant, watered_at) VALUES (?, ?)")
            .bind_all(plant, store.local_now())
            .run();
    });
}

std::string plants_watered(Store& store) {
    return store.read([&] {
        auto s = store.connection().prepare(
            "SELECT DISTINCT plant FROM plant_waterings ORDER BY plant");
        std::vector<std::string> plants;
        while (s.step())
            plants.push_back(s.text(0));
        return plants.empty() ? std::string() : "Plants watered: " + join(plants, ", ");
    });
}

}  // namespace

void register_plant_commands(CommandRegistry& commands, Store& store) {
    store.write([&] {
        store.connection().exec(
            "CREATE TABLE IF NOT EXISTS plant_waterings (id INTEGER PRIMARY KEY, "
            "plant TEXT NOT NULL, watered_at TEXT NOT NULL)");
    });
    commands.contribute<RecordTable>(std::make_shared<RecordTable>(RecordTable{
        "plant_waterings", 100, 1, -1, [](const RecordChange&, const std::string& plants) {
            return "watered " + plants;
        }}));

    CommandSet set{.name = "plants"};
    set.steps.push_back(
        {{CommandStage::life, 50}, [&store](const CommandRequest& r) -> std::optional<std::string> {
             auto hit = plant_sentences().match(without_courtesy(r.text));
             if (!hit) return std::nullopt;
             const std::string plant = to_lower(hit->slots["plant"]);
             if (hit->intent == PlantIntent::water) {
                 log_watering(store, plant);
                 return "Watered the " + plant + ".";
             }
             if (auto at = last_watered(store, plant))
                 return "You last watered the " + plant + " on " + at->substr(0, 10) + ".";
             return "You haven't watered the " + plant + " yet.";
         }});
    set.local_sentences = {[](const std::string& lower) {
        return plant_sentences().match(without_courtesy(lower)).has_value();
    }};
    set.help = {{help_line::workspace, 90, "water the fern"}};
    set.context = {{90, ContextAudience::local_model,
                    [&store](std::optional<std::chrono::local_seconds>) {
                        return plants_watered(store);
                    }}};
    commands.add(std::move(set));
}

}  // namespace tavrin
