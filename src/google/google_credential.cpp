/*
 * Turns a Google credential into the JSON object kept in the token file and back, and judges
 * whether its access token still holds. Reading is lenient: an expiry text that does not parse
 * leaves the expiry unset and the rest of the credential usable. The expiry travels as text
 * through the two time functions at the end, so whatever google_expiry_text writes must stay
 * readable by parse_google_expiry. The current time comes from the caller, so expiry can be judged
 * against any clock.
 */
#include "google/google_credential.hpp"

#include <fmt/format.h>

#include <cctype>

#include "util/json.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

constexpr seconds kExpiryMargin{60};

// Reads `width` digits at `pos`; absent when they are not all digits.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t width) {
    // A field that runs past the end reads as absent. parse_google_expiry relies on this: once its
    // last field has read, the text has at least 19 characters and the separators can be indexed.
    if (pos + width > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = pos; i < pos + width; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

bool GoogleCredential::expired(sys_seconds now) const {
    // Without an expiry the answer is false. An expiry of 09:05:00 counts as expired from 09:04:00
    // on.
    return expiry && *expiry <= now + kExpiryMargin;
}

nlohmann::json GoogleCredential::to_json() const {
    nlohmann::json value = {
        {"token", access_token},  {"refresh_token", refresh_token}, {"token_uri", token_uri},
        {"client_id", client_id}, {"client_secret", client_secret}, {"scopes", scopes},
    };
    // An unknown expiry is left out, so it reads back as unknown.
    if (expiry) value["expiry"] = google_expiry_text(*expiry);
    return value;
}

std::optional<GoogleCredential> GoogleCredential::from_json(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    GoogleCredential c;
    // "access_token" is the name in a token endpoint's answer; some writers keep that.
    c.access_token = json_string(value, "token").value_or(json_string_or(value, "access_token"));
    c.refresh_token = json_string_or(value, "refresh_token");
    c.token_uri = json_string_or(value, "token_uri");
    c.client_id = json_string_or(value, "client_id");
    c.client_secret = json_string_or(value, "client_secret");
    if (const auto* scopes = json_array(value, "scopes")) {
        for (const auto& s : *scopes)
            if (s.is_string()) c.scopes.push_back(s.get<std::string>());
    } else if (auto text = json_string(value, "scopes")) {
        std::string_view rest = *text;
        // Splits at spaces. The empty word between two adjacent spaces is skipped, and a last word
        // with no space after it ends the loop.
        while (!rest.empty()) {
            auto space = rest.find(' ');
            auto word = rest.substr(0, space);
            if (!word.empty()) c.scopes.emplace_back(word);
            if (space == std::string_view::npos) break;
            rest.remove_prefix(space + 1);
        }
    }
    if (auto text = json_string(value, "expiry")) c.expiry = parse_google_expiry(*text);
    return c;
}

std::string google_expiry_text(sys_seconds when) {
    // floor rounds towards the past, so a time before 1970 still gets a time of day that is not
    // negative.
    const auto day = floor<days>(when);
    const year_month_day date{day};
    const hh_mm_ss time{when - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       time.hours().count(), time.minutes().count(), time.seconds().count());
}

std::optional<sys_seconds> parse_google_expiry(std::string_view text) {
    auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s || text[4] != '-' || text[7] != '-' ||
        (text[10] != 'T' && text[10] != ' ') || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                              day{static_cast<unsigned>(*d)}};
    // date.ok() turns down days such as 30 February. Second 60 passes as a leap second and adds up
    // to the start of the next minute.
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
    std::size_t pos = 19;
    if (pos < text.size() && text[pos] == '.') {
        // The fraction is skipped, since the result holds whole seconds.
        ++pos;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))
            ++pos;
    }
    minutes offset{0};
    std::string_view zone = text.substr(pos);
    if (zone == "Z" || zone.empty()) {
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        auto oh = digits(zone, 1, 2), om = digits(zone, 4, 2);
        if (!oh || !om) return std::nullopt;
        offset = hours{*oh} + minutes{*om};
        if (zone[0] == '-') offset = -offset;
    } else {
        return std::nullopt;
    }
    // Local time minus its offset is UTC: 10:05:00+01:00 becomes 09:05:00Z.
    return sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s} - offset;
}

}  // namespace tavrin
