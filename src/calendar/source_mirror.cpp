/*
 * Collects events in memory, one slot per external id, and hands them to the store in a single
 * transaction. The index maps an id to its slot, so the vector and the index must grow together.
 */
#include "calendar/source_mirror.hpp"

#include "calendar/calendar_tables.hpp"
#include "util/time_text.hpp"

namespace tavrin {

SourceMirror::SourceMirror(Store& store, std::int64_t source_id, std::string tag)
    : store_(store), source_id_(source_id), tag_(std::move(tag)) {}

SourceMirror::SourceMirror(Store& store) : SourceMirror(store, 0, std::string()) {}

void SourceMirror::set_source(std::int64_t source_id, std::string tag) {
    source_id_ = source_id;
    tag_ = std::move(tag);
}

void SourceMirror::reserve(std::size_t events) {
    events_.reserve(events);
    index_.reserve(events);
}

void SourceMirror::add(std::string external_id, EventFields fields) {
    // The id is copied into the index here because the vector takes the original below. Ids a, b,
    // a leave two slots, with the third event's fields in slot 0.
    auto [place, added] = index_.try_emplace(external_id, events_.size());
    if (!added) {
        events_[place->second].second = std::move(fields);
        return;
    }
    events_.emplace_back(std::move(external_id), std::move(fields));
}

int SourceMirror::commit() {
    store_.transaction([&] {
        write_source_events(store_, tag_, events_);
        update_calendar_source(store_, source_id_, std::nullopt, utc_stamp(store_.now()));
    });
    return count();
}

}  // namespace tavrin
