/*
 * Turns iCalendar text from a picked file or a subscribed address into the events of one calendar
 * source. All paths share the same steps: get the text as UTF-8, let read_ics pick the events
 * inside the window around now(), gather them in a SourceMirror and commit that under the source's
 * tag. A file import creates its source in the same transaction as its events, while add_url
 * stores the source first and then takes the ordinary sync_source route into ingest. Reading comes
 * before writing throughout, so text that read_ics refuses changes no stored event.
 */
#include "calendar/ics_importer.hpp"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "calendar/calendar_tables.hpp"
#include "calendar/ics_reader.hpp"
#include "calendar/source_mirror.hpp"
#include "db/store.hpp"
#include "net/http_client.hpp"
#include "services/event_time.hpp"
#include "util/log.hpp"
#include "util/regex.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace fs = std::filesystem;
namespace {

std::shared_ptr<spdlog::logger> log() {
    return get_logger("tavrin.calendar.ics");
}

// A subscription may be large (years of a shared calendar); this bounds what one answer takes.
constexpr std::size_t MAX_FEED_BYTES = 64 * 1024 * 1024;

// Source 7 gives "ics:7". The import and every later sync must build the same tag, since the
// mirror finds a source's earlier events by it.
std::string tag_of(std::int64_t source_id) {
    return "ics:" + std::to_string(source_id);
}

// The file's text as UTF-8 (bad bytes as U+FFFD). A missing file, or something else than a
// file, is "ICS file missing".
std::string read_calendar_file(const fs::path& path) {
    // With an error code, a path that cannot be examined counts as no regular file instead of
    // raising a filesystem error.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        throw std::runtime_error("ICS file missing: " + path.string());
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("ICS file unreadable: " + path.string());
    // In large blocks: a stream iterator reads a character at a time.
    std::string bytes;
    // The size only saves reallocations; when it cannot be had, the loop below still reads
    // everything.
    if (const auto size = fs::file_size(path, ec); !ec) bytes.reserve(size);
    char block[1 << 16];
    // The last block is usually short: read() then reports failure although gcount() is above
    // zero. A file of 70000 bytes gives 65536, then 4464, then 0, which ends the loop.
    while (in.read(block, sizeof block) || in.gcount() > 0)
        bytes.append(block, static_cast<std::size_t>(in.gcount()));
    // Reaching the end sets the fail and eof bits as well, so only the bad bit tells a real read
    // error from a normal finish.
    if (in.bad()) throw std::runtime_error("ICS file unreadable: " + path.string());
    if (is_valid_utf8(bytes)) return bytes;
    return sanitize_utf8(bytes);
}

std::optional<std::string> charset_of(std::string_view content_type) {
    // Quotes are left out of the capture: text/calendar; charset="ISO-8859-1" yields ISO-8859-1.
    static const Regex charset(R"(;\s*charset\s*=\s*"?([^";\s]+))", Regex::kCaseBlind);
    if (auto m = charset.search(content_type)) return m->str(1);
    return std::nullopt;
}

}  // namespace

std::string calendar_address(std::string_view text) {
    std::string address = trim(text);
    // Calendar programs hand out subscriptions as webcal://; it is fetched over https.
    if (address.size() > 9 && iequals(std::string_view(address).substr(0, 9), "webcal://"))
        address = "https://" + address.substr(9);
    static const Regex shape(R"(^https?://([^/?#\s@]+@)?[A-Za-z0-9._~%\[\]:-]+([/?#]\S*)?$)",
                             Regex::kCaseBlind);
    if (!shape.search(address))
        throw std::runtime_error("“" + shorten(trim(text), 80) +
                                 "” is not a calendar address: give one that starts with "
                                 "https://, http:// or webcal:// and names a host.");
    return address;
}

std::string decode_calendar_body(std::string_view body, std::string_view content_type) {
    auto charset = charset_of(content_type);
    if (!charset || iequals(*charset, "utf-8") || iequals(*charset, "utf8"))
        return sanitize_utf8(body);
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(charset->c_str(), &status);
    if (U_FAILURE(status) || converter == nullptr) {
        log()->warn("ICS feed declares an unknown charset {}; read as UTF-8", *charset);
        return sanitize_utf8(body);
    }
    // Bytes the charset cannot map become U+FFFD (the converter's default substitution).
    icu::UnicodeString text(body.data(), static_cast<int32_t>(body.size()), converter, status);
    // Closed before the status is looked at, so that both ways out release the converter.
    ucnv_close(converter);
    if (U_FAILURE(status)) return sanitize_utf8(body);
    std::string out;
    text.toUTF8String(out);
    return out;
}

IcsImporter::IcsImporter(Store& store, TimeSource now) : store_(store), now_(std::move(now)) {}

std::chrono::local_seconds IcsImporter::now() const {
    return now_ ? now_() : local_now();
}

namespace {

// Moves the warnings out of the reading, so it comes last, once the events are stored.
void hand_over(IcsReading& reading, std::vector<std::string>* notes) {
    if (notes == nullptr) return;
    for (std::string& warning : reading.warnings) notes->push_back(std::move(warning));
}

}  // namespace

int IcsImporter::import_file(std::string_view path_text, std::optional<std::string> label,
                             std::vector<std::string>* notes) {
    const fs::path path = expand_user_path(path_text);
    const std::string text = read_calendar_file(path);
    // Read before anything is written: a malformed file leaves no source behind.
    IcsReading reading = read_ics(text, window_bounds(now()));
    // Gathered once, outside the transaction, which may run again when the database is busy.
    SourceMirror mirror(store_);
    mirror.reserve(reading.events.size());
    for (IcsEvent& event : reading.events)
        mirror.add(std::move(event.external_id), std::move(event.fields));
    int count = 0;
    // The body must give the same result when run again: it assigns count afresh and copies the
    // label rather than moving it.
    store_.transaction([&] {
        const std::string name = label && !trim(*label).empty() ? *label : path.filename().string();
        const std::int64_t id =
            add_calendar_source(store_, "ics_file", name, {{"path", path.string()}});
        // The id exists only from the insert above, so the mirror was filled without a source and
        // learns it here.
        mirror.set_source(id, tag_of(id));
        count = mirror.commit();
        log()->info("ICS sync source={} events={}", id, count);
    });
    hand_over(reading, notes);
    return count;
}

int IcsImporter::add_url(std::string_view url, std::optional<std::string> label,
                         std::vector<std::string>* notes) {
    // Checked before the source is added, so a mistyped address leaves no row.
    const std::string address = calendar_address(url);
    const std::string name = label && !trim(*label).empty() ? *label : std::string("ICS calendar");
    const std::int64_t id = add_calendar_source(store_, "ics_url", name, {{"url", address}});
    return sync_source(id, notes);
}

int IcsImporter::sync_source(std::int64_t source_id, std::vector<std::string>* notes) {
    std::optional<CalendarSource> source;
    for (CalendarSource& row : list_calendar_sources(store_))
        if (row.id == source_id) source = std::move(row);
    if (!source || !source->enabled) return 0;
    std::string text;
    if (source->kind == "ics_file") {
        // Fetched as JSON, not as a string, because value() with a string default throws when the
        // stored entry has another type; such an entry becomes an empty path and ends as "ICS file
        // missing".
        const auto& path = source->config.value("path", nlohmann::json(""));
        text = read_calendar_file(
            fs::path(path.is_string() ? path.get<std::string>() : std::string()));
    } else if (source->kind == "ics_url") {
        const auto& url = source->config.value("url", nlohmann::json(""));
        const std::string address = url.is_string() ? trim(url.get<std::string>()) : std::string();
        if (address.empty()) throw std::runtime_error("ICS URL missing");
        HttpRequest request;
        request.url = address;
        request.timeout = FETCH_TIMEOUT;
        request.follow_redirects = true;
        request.max_response_bytes = MAX_FEED_BYTES;
        HttpResponse response = http_send(request);
        // An HTTP error throws here, before its error page could be read as a calendar.
        response.raise_for_status();
        text = decode_calendar_body(response.body, response.header("Content-Type").value_or(""));
    } else {
        return 0;
    }
    return ingest(text, source_id, notes);
}

int IcsImporter::ingest(std::string_view text, std::int64_t source_id,
                        std::vector<std::string>* notes) {
    IcsReading reading = read_ics(text, window_bounds(now()));
    SourceMirror mirror(store_, source_id, tag_of(source_id));
    mirror.reserve(reading.events.size());
    for (IcsEvent& event : reading.events)
        mirror.add(std::move(event.external_id), std::move(event.fields));
    const int count = mirror.commit();
    log()->info("ICS sync source={} events={}", source_id, count);
    hand_over(reading, notes);
    return count;
}

}  // namespace tavrin
