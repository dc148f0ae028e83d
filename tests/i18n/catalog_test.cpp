/*
 * Checks the English string table and the translation packs against lists written out in full
 * here, so a text or key changed on one side alone fails. The key list, the set of English-only
 * keys and the list of pack codes are the shared reference data. First the English table is
 * compared key by key and text by text, then the registry of packs is checked for which codes lead
 * to which pack object. The last test walks through the packs and compares each translated text
 * with its English counterpart, using two small helpers that extract the placeholders and count
 * the final line breaks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/catalog.hpp"
#include "i18n/languages.hpp"
#include "i18n/locale.hpp"

namespace tavrin {
namespace {

// Every key the program looks up, in catalog order.
const std::vector<std::string> kCatalogKeys = {
    "app.name", "tray.open", "tray.whats_next", "tray.calendars", "tray.workspace", "tray.sync_phone",
    "tray.live_support", "tray.sync_calendars", "tray.account", "tray.preferences", "tray.wake_listen",
    "tray.autostart", "toast.wake_on", "toast.wake_off", "toast.wake_heard", "wake.ack",
    "tray.prepare_local_ai", "tray.quit", "toast.local_ai_ready", "toast.ollama_unavailable",
    "first_run.title", "first_run.tagline", "first_run.language", "first_run.voice",
    "first_run.quiet_hours", "first_run.enable", "first_run.to", "first_run.autostart",
    "first_run.preview", "first_run.start", "first_run.preview_playing", "first_run.preview_done",
    "first_run.sample_speech", "first_run.autostart_skipped", "prefs.title", "prefs.heading",
    "prefs.blurb", "prefs.language", "prefs.language_hint", "prefs.voice", "prefs.quiet_hours",
    "prefs.quiet_enable", "prefs.quiet_to", "prefs.wake", "prefs.wake_listen", "prefs.save",
    "prefs.saved", "prefs.close", "chat.title", "chat.research", "chat.research_hint",
    "chat.speak_replies", "chat.placeholder", "chat.greeting", "chat.wake_hint", "chat.send",
    "chat.hold_to_talk", "chat.you", "chat.assistant", "chat.status.ready", "chat.status.preparing",
    "chat.status.ready_detail", "chat.status.tts_only", "chat.status.voice_limited",
    "chat.status.thinking", "chat.status.listening", "chat.status.transcribing",
    "chat.status.stt_error", "chat.status.mic_error", "chat.status.didnt_catch", "account.title",
    "account.heading", "account.email", "account.ok", "account.failed", "cal.title", "cal.heading",
    "cal.import_ics", "cal.add_url", "cal.google", "cal.outlook_desktop", "cal.outlook_graph",
    "cal.sync_all", "cal.empty", "cal.row", "cal.never", "cal.dialog.import_title",
    "cal.dialog.url_title", "cal.dialog.url_prompt", "cal.status.doing", "cal.status.done",
    "cal.status.failed", "cal.import_ics_label", "cal.add_url_label", "cal.google_label",
    "cal.outlook_label", "cal.outlook_graph_label", "cal.sync_label", "agenda.clear_day",
    "agenda.heres_whats_next", "agenda.open_tasks", "agenda.due", "reminder.in_minutes",
    "voice.warm.label", "voice.warm.description", "voice.bright.label", "voice.bright.description",
    "voice.soft.label", "voice.soft.description", "filetypes.icalendar", "filetypes.all",
};

// The keys that every pack leaves to English.
const std::set<std::string> kEnglishOnlyKeys = {
    "tray.workspace", "tray.sync_phone", "tray.live_support", "tray.wake_listen", "toast.wake_on",
    "toast.wake_off", "toast.wake_heard", "wake.ack", "prefs.voice", "prefs.quiet_hours",
    "prefs.quiet_enable", "prefs.quiet_to", "prefs.wake", "prefs.wake_listen", "chat.research",
    "chat.research_hint", "chat.placeholder", "chat.wake_hint",
};

// Codes that have a pack object of their own. Codes that borrow another code's pack, such as
// "es-MX", are left out and added where the registry is checked. A code added here also changes
// the count of 31 distinct packs expected below.
const std::vector<std::string> kOwnPackCodes = {
    "ar", "cs", "da", "de", "el", "es", "fi", "fil", "fr", "he", "hi", "hu", "id", "it", "ja", "ko",
    "ms", "nb", "nl", "pl", "pt-BR", "pt-PT", "ro", "ru", "sv", "th", "tr", "uk", "vi", "zh-CN", "zh-TW",
};

// The placeholder names of a text, sorted, with repeats.
std::vector<std::string> placeholders(std::string_view text) {
    // Names are collected in text order and sorted at the end, because a translation may need
    // another word order: "{b} {a}" and "{a} {b}" both give a, b. Repeats stay in, so a
    // translation that drops one of two uses of the same name still compares as different.
    std::vector<std::string> names;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A doubled brace stands for a literal one and opens no field. Skipping the second brace
        // here, with the loop's own step, moves past both: in "{{a}}" the scan goes on at "a" and
        // finds no name.
        if (text[i] == '{' && i + 1 < text.size() && text[i + 1] == '{') {
            ++i;
            continue;
        }
        if (text[i] != '{') continue;
        auto close = text.find('}', i);
        // An opening brace that is never closed ends the scan, and the names found before it are
        // still returned.
        if (close == std::string_view::npos) break;
        names.emplace_back(text.substr(i + 1, close - i - 1));
        // Continue after the closing brace, so the inside of a field is not scanned again.
        i = close;
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Counts the line breaks at the very end of a text and stops at the first other character. The
// chat greeting gives 2, an empty text gives 0. The size test comes first in the loop condition,
// as the index would wrap around once the whole text was consumed.
std::size_t trailing_line_breaks(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && text[text.size() - 1 - n] == '\n') ++n;
    return n;
}

// Both sides are sequences, so a key that is missing, added or merely moved fails the comparison.
// A new key has to go into the list above at its catalog position, and the count below has to grow
// with it.
TEST(Catalog, EnglishHoldsExactlyTheLookedUpKeysInOrder) {
    ASSERT_EQ(kCatalogKeys.size(), 111u);
    EXPECT_EQ(STRINGS.keys(), kCatalogKeys);
    EXPECT_EQ(STRINGS.size(), kCatalogKeys.size());
}

// Spells out the English wording of 107 of the 111 keys. The other four are covered by the next
// test, which checks only their form and not their words.
TEST(Catalog, EnglishTextsAreExact) {
    const std::map<std::string, std::string> expected = {
        {"app.name", "Tavrin"},
        {"tray.open", "Open Tavrin"},
        {"tray.whats_next", "What's next?"},
        {"tray.calendars", "Calendars…"},
        {"tray.workspace", "Workspace…"},
        {"tray.sync_phone", "Sync with phone…"},
        {"tray.live_support", "Live support…"},
        {"tray.sync_calendars", "Sync calendars now"},
        {"tray.preferences", "Language & preferences…"},
        {"tray.wake_listen", "Listen for “Hey Tavrin”"},
        {"tray.autostart", "Start with Windows"},
        {"tray.prepare_local_ai", "Prepare local AI…"},
        {"tray.quit", "Quit"},
        {"toast.wake_on", "Listening for “Hey Tavrin”"},
        {"toast.wake_off", "Wake phrase off"},
        {"toast.wake_heard", "Listening…"},
        {"wake.ack", "Yes?"},
        {"toast.local_ai_ready", "Local AI ready ({model})"},
        {"toast.ollama_unavailable", "Ollama not available — install/start Ollama, then try again."},
        {"chat.title", "Tavrin"},
        {"chat.speak_replies", "Speak replies"},
        {"chat.placeholder", "Ask Tavrin…"},
        {"chat.greeting", "Hi — I'm Tavrin, for work and home. Type, hold the mic, or say “Hey Tavrin”. Try a grocery list anytime.\n\n"},
        {"chat.wake_hint", "Wake phrase is on — say “Hey Tavrin”, then your request."},
        {"chat.send", "Send"},
        {"chat.hold_to_talk", "Hold to talk"},
        {"chat.you", "You"},
        {"chat.assistant", "Tavrin"},
        {"chat.status.ready", "Ready"},
        {"chat.status.preparing", "Preparing voice & local AI…"},
        {"chat.status.ready_detail", "Ready · STT {stt} · TTS {tts} · LLM {llm}"},
        {"chat.status.tts_only", "TTS {tts} · LLM {llm} · STT unavailable"},
        {"chat.status.voice_limited", "Voice limited · LLM {llm}"},
        {"chat.status.thinking", "Thinking…"},
        {"chat.status.listening", "Listening…"},
        {"chat.status.transcribing", "Transcribing…"},
        {"chat.status.stt_error", "STT error: {error}"},
        {"chat.status.mic_error", "Mic error: {error}"},
        {"chat.status.didnt_catch", "Didn't catch that — try again"},
        {"cal.title", "Tavrin · Calendars"},
        {"cal.heading", "Connected calendars"},
        {"cal.import_ics", "Import .ics file"},
        {"cal.add_url", "Add ICS URL"},
        {"cal.google", "Google"},
        {"cal.outlook_desktop", "Outlook desktop"},
        {"cal.outlook_graph", "Outlook 365 (Graph)"},
        {"cal.sync_all", "Sync all"},
        {"cal.empty", "(none yet — import ICS or connect Google/Outlook)"},
        {"cal.row", "#{id} {kind} — {label} · last sync {sync}"},
        {"cal.never", "never"},
        {"cal.dialog.import_title", "Import ICS"},
        {"cal.dialog.url_title", "ICS URL"},
        {"cal.dialog.url_prompt", "Calendar subscription URL:"},
        {"cal.status.doing", "{label}…"},
        {"cal.status.done", "{label} done: {result}"},
        {"cal.status.failed", "{label} failed: {error}"},
        {"cal.import_ics_label", "Import ICS"},
        {"cal.add_url_label", "Add ICS URL"},
        {"cal.google_label", "Google connect"},
        {"cal.outlook_label", "Outlook desktop"},
        {"cal.outlook_graph_label", "Outlook 365"},
        {"cal.sync_label", "Sync all"},
        {"agenda.clear_day", "Your day looks clear — no upcoming meetings or open tasks."},
        {"agenda.heres_whats_next", "Here's what's next:"},
        {"agenda.open_tasks", "Open tasks:"},
        {"agenda.due", "(due {due})"},
        {"reminder.in_minutes", "In {minutes} minutes: {title}"},
        {"voice.warm.label", "Warm"},
        {"voice.warm.description", "Friendly default — calm and clear"},
        {"voice.bright.label", "Bright"},
        {"voice.bright.description", "Energetic morning brief energy"},
        {"voice.soft.label", "Soft"},
        {"voice.soft.description", "Quieter, evening-friendly"},
        {"filetypes.icalendar", "iCalendar"},
        {"filetypes.all", "All files"},
        {"first_run.title", "Welcome to Tavrin"},
        {"first_run.tagline", "Your local-first day companion. Pick a language and voice — hold to talk after setup."},
        {"first_run.language", "Language"},
        {"first_run.voice", "Voice"},
        {"first_run.quiet_hours", "Quiet hours (optional)"},
        {"first_run.enable", "Enable"},
        {"first_run.to", "to"},
        {"first_run.autostart", "Start Tavrin with Windows (recommended)"},
        {"first_run.preview", "Preview voice"},
        {"first_run.start", "Start with Tavrin"},
        {"first_run.preview_playing", "Playing sample…"},
        {"first_run.preview_done", "Voice preview done."},
        {"first_run.sample_speech", "Hi, I'm Tavrin. I'll help you manage your day."},
        {"first_run.autostart_skipped", "Autostart skipped: {error}"},
        {"prefs.title", "Tavrin · Preferences"},
        {"prefs.heading", "Language & preferences"},
        {"prefs.blurb", "Choose language, voice, quiet hours, and wake listening. Changes apply to new windows and the tray menu immediately."},
        {"prefs.language", "Display language"},
        {"prefs.language_hint", "Regions without a full translation still appear here and use English until translated."},
        {"prefs.voice", "Spoken voice"},
        {"prefs.quiet_hours", "Quiet hours (no spoken replies)"},
        {"prefs.quiet_enable", "Enable quiet hours"},
        {"prefs.quiet_to", "to"},
        {"prefs.wake", "Voice activation"},
        {"prefs.wake_listen", "Listen for “Hey Tavrin” (always-on mic while Tavrin is running)"},
        {"prefs.save", "Save"},
        {"prefs.saved", "Preferences saved. Tray menu updated."},
        {"prefs.close", "Close"},
        {"account.title", "Tavrin · Account"},
        {"account.email", "Email"},
        {"account.ok", "{label} OK"},
        {"account.failed", "{label} failed"},
    };
    // A map silently drops an entry whose key is already present, so a key listed twice above
    // would show up here as a smaller count.
    ASSERT_EQ(expected.size(), 107u);
    for (const auto& [key, text] : expected) {
        // The lookup hands back a pointer that is null for an unknown key. The fatal assertion
        // that follows has to come before the dereference.
        const std::string* stored = STRINGS.find(key);
        ASSERT_NE(stored, nullptr) << key;
        EXPECT_EQ(*stored, text) << key;
    }
}

// These four texts may be reworded freely, as long as they stay non-empty, on one line and without
// placeholders. Together with the 107 exact texts above they cover the 111 catalog keys.
TEST(Catalog, OwnWordingIsOneLineOfEnglish) {
    for (const char* key : {"tray.account", "chat.research", "chat.research_hint", "account.heading"}) {
        const std::string* text = STRINGS.find(key);
        // A fatal failure leaves the whole test, not just this round of the loop. The dereference
        // of "tray.account" after the loop relies on that.
        ASSERT_NE(text, nullptr) << key;
        EXPECT_FALSE(text->empty()) << key;
        EXPECT_EQ(text->find('\n'), std::string::npos) << key;
        EXPECT_TRUE(placeholders(*text).empty()) << key;
    }
    // A menu entry that opens a window ends in an ellipsis.
    EXPECT_TRUE(STRINGS.find("tray.account")->ends_with("…"));
}

// The registry answers for 35 codes: the 31 with their own pack, three that share a pack, and
// English.
TEST(Catalog, PacksAreRegisteredForOwnSharedAndEnglishCodes) {
    std::vector<std::string> expected = kOwnPackCodes;
    for (const char* code : {"en", "es-MX", "fr-CA", "zh-HK"}) expected.emplace_back(code);
    // The four extra codes were appended at the end, while the registry is expected to report its
    // codes in sorted order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(PACKS.codes(), expected);

    // Pointers are compared, not contents: the shared codes must lead to the very same pack
    // object, so an equal copy would fail.
    EXPECT_EQ(PACKS.find("en"), &STRINGS.pack());
    EXPECT_EQ(PACKS.find("es-MX"), PACKS.find("es"));
    EXPECT_EQ(PACKS.find("fr-CA"), PACKS.find("fr"));
    EXPECT_EQ(PACKS.find("zh-HK"), PACKS.find("zh-TW"));
    // The registry matches exact codes only. "en-GB" has no entry although "en" has one, and "pt"
    // does not lead to "pt-BR"; falling back to another code is the job of the text lookup, not of
    // this table.
    for (const char* code : {"pt", "zh", "no", "nn", "ga", "en-GB", "xx", ""}) {
        EXPECT_EQ(PACKS.find(code), nullptr) << code;
    }
    // Collects addresses, so two of the 31 codes leading to one pack would leave fewer than 31
    // entries.
    std::set<const Pack*> distinct;
    for (const auto& code : kOwnPackCodes) {
        ASSERT_NE(PACKS.find(code), nullptr) << code;
        distinct.insert(PACKS.find(code));
        // get_language answers an unknown code with some other row, so getting the same code back
        // proves that the language table has a row for it.
        EXPECT_EQ(get_language(code).code, code) << "a pack code must be a display language";
    }
    EXPECT_EQ(distinct.size(), 31u);
}

// Each pack translates every key but the English-only ones, keeps the placeholders and line
// breaks of the English text, keeps the product name in Latin letters, and formats cleanly.
TEST(Catalog, EveryPackIsCompleteAndConsistentWithEnglish) {
    // The keys a pack must hold are derived by subtraction, 111 - 18 = 93. The count check also
    // catches a misspelled English-only key, which would remove nothing and leave 94.
    std::set<std::string> translated;
    for (const auto& key : kCatalogKeys) {
        if (!kEnglishOnlyKeys.contains(key)) translated.insert(key);
    }
    ASSERT_EQ(translated.size(), 93u);

    for (const auto& code : kOwnPackCodes) {
        // Adds the pack's code to the failure messages of this round, since most of the checks
        // below print only the key.
        SCOPED_TRACE(code);
        const Pack* pack = PACKS.find(code);
        ASSERT_NE(pack, nullptr);
        std::set<std::string> keys;
        for (const auto& [key, text] : *pack) keys.insert(key);
        // Set equality works in both directions: a missing translation fails, and so does a pack
        // that translates an English-only key. The failure is not fatal, so the text checks below
        // still run for this pack.
        EXPECT_EQ(keys, translated);

        ASSERT_TRUE(pack->contains("app.name"));
        EXPECT_EQ(pack->at("app.name"), "Tavrin");
        for (const auto& [key, text] : *pack) {
            const std::string* english = STRINGS.find(key);
            // A pack may reach this point with a key that English lacks, because the key
            // comparison above does not stop the test. The English text is dereferenced from here
            // on.
            ASSERT_NE(english, nullptr) << key;
            EXPECT_FALSE(text.empty()) << key;
            EXPECT_EQ(placeholders(text), placeholders(*english)) << key << ": " << text;
            // Keeps the blank line after the chat greeting, whose English text ends in two line
            // breaks, in each translation.
            EXPECT_EQ(trailing_line_breaks(text), trailing_line_breaks(*english)) << key;
            // Only texts that name the product in English have to name it in translation; the
            // others may still do so.
            if (english->find("Tavrin") != std::string::npos) {
                EXPECT_NE(text.find("Tavrin"), std::string::npos) << key << ": " << text;
            }
            EXPECT_EQ(text.find('"'), std::string::npos) << key << " uses a straight double quote";
            // Filled with a value for each of its placeholders, no brace may be left over.
            std::vector<Placeholder> values;
            // The values come from the names in the English text, which is what a caller of t()
            // goes by. A translation with a renamed field therefore finds no value for it.
            for (const auto& name : placeholders(*english)) values.emplace_back(name, "X");
            // When a field has no value or a brace is malformed, fill_placeholders returns the
            // text unchanged, so a leftover brace reveals the failure. "{label} OK" becomes "X OK"
            // and passes. A translation with an escaped literal brace would fail too, as "{{"
            // turns into "{".
            const std::string filled = fill_placeholders(text, values);
            EXPECT_EQ(filled.find_first_of("{}"), std::string::npos) << key << ": " << filled;
        }
    }
}

}  // namespace
}  // namespace tavrin
