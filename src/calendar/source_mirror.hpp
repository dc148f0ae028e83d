// One synchronisation of a calendar source, written the same way by every back end: the events
// are gathered first (fetching and parsing take no lock), then written in one transaction — each
// event inserted or updated by (tag, external id), the tag's events that were not seen deleted,
// and the source's last_sync_at stamped. A failure before or during the write leaves the
// source's events and stamp exactly as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "calendar/calendar_tables.hpp"
#include "db/store.hpp"

namespace tavrin {

class SourceMirror {
  public:
    SourceMirror(Store& store, std::int64_t source_id, std::string tag);
    // For a source that does not exist yet: the events are gathered first, and the source,
    // added in the transaction that writes them, is named by set_source() before commit().
    explicit SourceMirror(Store& store);

    void set_source(std::int64_t source_id, std::string tag);

    // Room for this many events, so that adding them moves none.
    void reserve(std::size_t events);

    // Keeps one event for the write. An external id seen before replaces the earlier event (the
    // last one wins).
    void add(std::string external_id, EventFields fields);

    // Events kept so far: each external id once.
    int count() const { return static_cast<int>(events_.size()); }

    // Writes everything in one transaction and returns count().
    int commit();

  private:
    Store& store_;
    std::int64_t source_id_;
    std::string tag_;
    std::vector<std::pair<std::string, EventFields>> events_;
    std::unordered_map<std::string, std::size_t> index_;  // external id -> place in events_
};

}  // namespace tavrin
