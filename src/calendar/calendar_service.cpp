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

std::string provider_name(std::string_view kind) {
    if (kind == "google") return "Google Calendar";
    if (kind == "outlook_graph") return "Outlook (Microsoft 365)";
    if (kind == "outlook") return "Outlook (desktop)";
    return std::string(kind);
}

}  // namespace

std::string sync_result_text(const CalendarSyncResult& result) {
    std::vector<std::string> entries;
    entries.reserve(result.size());
    for (const auto& [key, count] : result)
        entries.push_back("'" + key + "': " + std::to_string(count));
    return "{" + join(entries, ", ") + "}";
}

CalendarService::CalendarService(Store& store, TimeSource now)
    : local(store), ics(store, std::move(now)), store_(store) {}

void CalendarService::register_provider(CalendarProvider& provider) {
    for (const std::string& kind : provider.kinds())
        providers_[kind] = &provider;
}

CalendarProvider* CalendarService::provider(std::string_view kind) const {
    auto hit = providers_.find(kind);
    return hit == providers_.end() ? nullptr : hit->second;
}

CalendarProvider& CalendarService::provider_for(std::string_view kind) const {
    if (CalendarProvider* found = provider(kind)) return *found;
    throw std::runtime_error(provider_name(kind) +
                             " is not available: no connector for it is installed.");
}

std::vector<CalendarSource> CalendarService::list_sources() {
    std::vector<CalendarSource> sources = list_calendar_sources(store_);
    std::sort(sources.begin(), sources.end(),
              [](const CalendarSource& a, const CalendarSource& b) { return a.id < b.id; });
    return sources;
}

int CalendarService::import_ics_file(std::string_view path, std::optional<std::string> label) {
    return ics.import_file(path, std::move(label));
}

int CalendarService::add_ics_url(std::string_view url, std::optional<std::string> label) {
    return ics.add_url(url, std::move(label));
}

std::int64_t CalendarService::connect_google() {
    return provider_for("google").connect("google");
}

std::int64_t CalendarService::connect_outlook_desktop() {
    return provider_for("outlook").connect("outlook");
}

std::int64_t CalendarService::connect_outlook_graph() {
    return provider_for("outlook_graph").connect("outlook_graph");
}

std::string CalendarService::create_event(std::string_view title, std::chrono::local_seconds start,
                                          std::optional<std::chrono::local_seconds> end,
                                          std::string_view location, std::string_view notes,
                                          std::optional<std::string> kind) {
    const std::chrono::local_seconds ends = end ? *end : start + std::chrono::hours{1};
    std::vector<std::string> order;
    if (kind) {
        order.push_back(*kind);
    } else {
        std::vector<std::string> present;
        for (const CalendarSource& source : list_sources())
            if (source.enabled) present.push_back(source.kind);
        for (const char* candidate : {"google", "outlook_graph", "outlook"})
            if (std::find(present.begin(), present.end(), candidate) != present.end())
                order.emplace_back(candidate);
    }

    // A provider call goes over the network: it must neither hold the store for its whole length
    // nor run twice when a busy database makes the request's transaction start over.
    if (!order.empty() && store_.transaction_open_on_this_thread())
        throw OutsideTransactionRequired("creating a calendar event calls its provider");

    const NewCalendarEvent event{std::string(title), start, ends, std::string(location),
                                 std::string(notes)};
    std::vector<std::string> errors;
    for (const std::string& each : order) {
        if (each != "google" && each != "outlook_graph" && each != "outlook") continue;
        try {
            const CreatedCalendarEvent created = provider_for(each).create_event(each, event);
            const std::string id = std::to_string(created.local_id);
            const std::string remote = utf8_prefix(created.remote_id, 12);
            if (each == "google") return "Google Calendar #" + id + " (remote " + remote + "…)";
            if (each == "outlook_graph") return "Outlook 365 #" + id + " (remote " + remote + "…)";
            return "Outlook desktop #" + id;
        } catch (const RerunsRequest&) {
            throw;  // the request runs again
        } catch (const std::exception& e) {
            log()->warn("create_event {} failed: {}", each, e.what());
            errors.push_back(each + ": " + e.what());
        }
    }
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
        const bool ics_kind = source.kind == "ics_file" || source.kind == "ics_url";
        const bool provider_kind =
            source.kind == "google" || source.kind == "outlook" || source.kind == "outlook_graph";
        if (!ics_kind && !provider_kind) continue;
        int count = -1;
        try {
            count = ics_kind ? ics.sync_source(source.id)
                             : provider_for(source.kind).sync_source(source.id);
        } catch (const std::exception& e) {
            log()->warn("calendar sync failed {}: {}", source.id, e.what());
        }
        result.emplace_back(source.kind + ":" + std::to_string(source.id), count);
    }
    return result;
}

}  // namespace tavrin
