/*
 * Routes calendar work between three back ends: the local calendar, the iCalendar importer and the
 * registered providers, which are looked up by source kind. The stored sources drive it: sync_all
 * asks the matching back end for each enabled source, and create_event derives from them which
 * providers to try before it falls back to the local calendar. Providers have to be registered
 * first, since sync_all skips a kind nobody keeps and connect refuses it. All of it shares one
 * store, and create_event refuses to call a provider while this thread has a store transaction
 * open.
 */
#include "calendar/calendar_service.hpp"

#include <algorithm>
#include <stdexcept>

#include "calendar/calendar_tables.hpp"
#include "db/sqlite.hpp"
#include "db/store.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

std::shared_ptr<spdlog::logger> log() {
    return get_logger("tavrin.calendar");
}

// The two kinds served by the importer instead of a registered provider. remove_source and
// sync_all both branch on this, so a further ICS kind has to be added here and in kind_name.
bool ics_kind(std::string_view kind) {
    return kind == "ics_file" || kind == "ics_url";
}

}  // namespace

namespace {

// Each note on a line of its own after `text`.
std::string with_notes(std::string text, const std::vector<std::string>& notes) {
    for (const std::string& note : notes) text += "\n" + note;
    return text;
}

}  // namespace

// Without counts the text is "{}", and any notes still follow it.
std::string sync_result_text(const CalendarSyncResult& result) {
    std::vector<std::string> entries;
    entries.reserve(result.counts.size());
    for (const auto& [key, count] : result.counts)
        entries.push_back("'" + key + "': " + std::to_string(count));
    return with_notes("{" + join(entries, ", ") + "}", result.notes);
}

std::string count_with_notes(int count, const std::vector<std::string>& notes) {
    return with_notes(std::to_string(count), notes);
}

// The service keeps a reference to the store, so the store must outlive it. Only the importer
// receives the time source.
CalendarService::CalendarService(Store& store, TimeSource now)
    : local(store), ics(store, std::move(now)), store_(store) {}

void CalendarService::register_provider(CalendarProvider& provider) {
    for (CalendarKind& kind : provider.kinds()) {
        // The key is copied out first because the right side of the assignment below is evaluated
        // before the index and moves kind away, which would leave kind.kind without its text.
        std::string key = kind.kind;
        providers_[std::move(key)] = {&provider, std::move(kind)};
    }
}

CalendarProvider* CalendarService::provider(std::string_view kind) const {
    auto hit = providers_.find(kind);
    return hit == providers_.end() ? nullptr : hit->second.provider;
}

// A registered provider's name wins over the built-in ICS names, and an unknown kind comes back
// unchanged instead of failing.
std::string CalendarService::kind_name(std::string_view kind) const {
    if (auto hit = providers_.find(kind); hit != providers_.end()) return hit->second.kind.name;
    if (kind == "ics_file") return "ICS file";
    if (kind == "ics_url") return "ICS subscription";
    return std::string(kind);
}

CalendarProvider& CalendarService::provider_for(std::string_view kind) const {
    if (CalendarProvider* found = provider(kind)) return *found;
    throw std::runtime_error("No connector for calendars of kind “" + std::string(kind) +
                             "” is installed.");
}

// Ascending id is what sync_all's result order and create_event's choice between providers of
// equal rank rest on.
std::vector<CalendarSource> CalendarService::list_sources() {
    std::vector<CalendarSource> sources = list_calendar_sources(store_);
    std::sort(sources.begin(), sources.end(),
              [](const CalendarSource& a, const CalendarSource& b) { return a.id < b.id; });
    return sources;
}

std::pair<std::string, int> CalendarService::remove_source(std::int64_t id) {
    std::pair<std::string, int> removed;
    store_.transaction([&] {
        std::optional<CalendarSource> source;
        for (CalendarSource& row : list_calendar_sources(store_))
            if (row.id == id) source = std::move(row);
        // Thrown before either delete has run, so an unknown id changes nothing.
        if (!source)
            throw std::runtime_error("There is no calendar source " + std::to_string(id) +
                                     ": `tavrin calendar list` shows them with their numbers.");
        // The events of a source carry its kind (both ICS kinds: "ics") and id.
        const std::string tag = (ics_kind(source->kind) ? std::string("ics") : source->kind) + ":" +
                                std::to_string(id);
        // Source 4 of kind ics_url has the tag "ics:4", source 2 of kind google "google:2". No
        // keep set is passed, so events without an external id go as well.
        removed = {source->label, delete_events_for_source(store_, tag)};
        delete_calendar_source(store_, id);
    });
    return removed;
}

int CalendarService::import_ics_file(std::string_view path, std::optional<std::string> label,
                                     std::vector<std::string>* notes) {
    return ics.import_file(path, std::move(label), notes);
}

int CalendarService::add_ics_url(std::string_view url, std::optional<std::string> label,
                                 std::vector<std::string>* notes) {
    return ics.add_url(url, std::move(label), notes);
}

// The kind is handed on because one provider may keep several kinds.
std::int64_t CalendarService::connect(std::string_view kind) {
    return provider_for(kind).connect(kind);
}

std::string CalendarService::create_event(std::string_view title, std::chrono::local_seconds start,
                                          std::optional<std::chrono::local_seconds> end,
                                          std::string_view location, std::string_view notes,
                                          std::optional<std::string> kind) {
    const std::chrono::local_seconds ends = end ? *end : start + std::chrono::hours{1};
    std::vector<const Kept*> order;
    // A kind named by the caller is used even when no enabled source has it. If no provider keeps
    // that kind, the order stays empty and the event is saved locally.
    if (kind) {
        if (auto hit = providers_.find(*kind); hit != providers_.end()) order.push_back(&hit->second);
    } else {
        // Two enabled sources of the same kind give one entry, so a provider that fails is not
        // tried twice for that kind.
        for (const CalendarSource& source : list_sources()) {
            auto hit = providers_.find(source.kind);
            if (source.enabled && hit != providers_.end() &&
                std::find(order.begin(), order.end(), &hit->second) == order.end())
                order.push_back(&hit->second);
        }
        // The sort is stable: kinds of equal rank stay in the order of their lowest enabled source
        // id.
        std::stable_sort(order.begin(), order.end(), [](const Kept* a, const Kept* b) {
            return a->kind.rank < b->kind.rank;
        });
    }

    // A provider call goes over the network: it must neither hold the store for its whole length
    // nor run twice when a busy database makes the request's transaction start over.
    if (!order.empty() && store_.transaction_open_on_this_thread())
        throw OutsideTransactionRequired("creating a calendar event calls its provider");

    const NewCalendarEvent event{std::string(title), start, ends, std::string(location),
                                 std::string(notes)};
    std::vector<std::string> errors;
    for (const Kept* each : order) {
        const std::string& name = each->kind.kind;
        // The first provider that succeeds ends the method. RerunsRequest is caught ahead of the
        // general handler so that it reaches the caller and is not counted as a provider's
        // failure, which would lead on to the next provider or a local copy.
        try {
            const CreatedCalendarEvent created = each->provider->create_event(name, event);
            return each->provider->created_text(name, created);
        } catch (const RerunsRequest&) {
            throw;  // the request runs again
        } catch (const std::exception& e) {
            log()->warn("create_event {} failed: {}", name, e.what());
            errors.push_back(name + ": " + e.what());
        }
    }
    // The local calendar takes notes before location, the reverse of this method's own parameters.
    // Both are string views, so swapping them would still compile.
    const std::int64_t id = local.add(title, start, ends, notes, location);
    const std::string hint =
        errors.empty() ? std::string("no cloud calendar connected") : join(errors, "; ");
    return "Saved locally #" + std::to_string(id) + " (" + hint +
           "). Connect Google/Outlook to write remotely.";
}

CalendarSyncResult CalendarService::sync_all() {
    CalendarSyncResult result;
    for (const CalendarSource& source : list_sources()) {
        if (!source.enabled) continue;
        const bool ics_source = ics_kind(source.kind);
        CalendarProvider* remote = provider(source.kind);
        // A source whose kind has no back end leaves no entry in the result, not even a -1.
        if (!ics_source && !remote) continue;
        // Stays -1 when the sync below throws, which marks the source as failed while the loop
        // goes on to the next one.
        int count = -1;
        std::vector<std::string> notes;
        try {
            count = ics_source ? ics.sync_source(source.id, &notes) : remote->sync_source(source.id);
        } catch (const std::exception& e) {
            log()->warn("calendar sync failed {}: {}", source.id, e.what());
        }
        // The key uses the source's own kind, such as "ics_file:1", whereas the events of that
        // source are tagged "ics:1".
        result.counts.emplace_back(source.kind + ":" + std::to_string(source.id), count);
        if (count < 0) result.failed.push_back(source);
        // Notes gathered before a failure are kept too, each led by the source's label.
        for (const std::string& note : notes) result.notes.push_back(source.label + ": " + note);
    }
    return result;
}

}  // namespace tavrin
