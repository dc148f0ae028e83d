/*
 * Turns a repeat phrase in plain English into an iCalendar recurrence rule, finds occurrences of
 * such rules, and puts them back into words. read_repeat lower-cases the text, takes the first
 * entry of an ordered pattern table that fits, reads a clock time from what remains, cuts both out
 * to leave the title, and walks the rule to its first occurrence. next_occurrence walks a stored
 * rule from an anchor and describe_repeat phrases it; both parse through read_rule, as read_repeat
 * does. Times are local wall-clock values without a zone. The pattern tables are built on first
 * use and not changed afterwards.
 */
#include "services/repeat_rule.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include <fmt/format.h>
#include <libical/ical.h>

#include "util/regex.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

// How far a walk through a series may go before it gives up: a rule that repeats every second
// for a year must not hold the reminder tick.
constexpr int kMaxSteps = 100'000;

// Monday comes first. weekday_index, the ISO weekday minus one in read_repeat and the converted
// libical weekdays in describe_repeat all index this array and kDayNames, so the order of the two
// must stay the same.
constexpr std::array<const char*, 7> kDayCodes{"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
constexpr std::array<const char*, 7> kDayNames{"Monday", "Tuesday", "Wednesday", "Thursday",
                                               "Friday", "Saturday", "Sunday"};
constexpr std::array<const char*, 12> kMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A weekday word ("mon", "tues", "thursday", "fridays"); the day name as written, then its
// plural.
#define TAVRIN_WEEKDAY R"((?:mon|tues?|wed(?:nes)?|thu(?:rs?)?|fri|sat(?:ur)?|sun)(?:day)?s?\b)"
// One weekday or a list such as "mon, wed and fri". The separators matter only for matching;
// weekday_codes later picks out the day words alone.
#define TAVRIN_WEEKDAYS \
    TAVRIN_WEEKDAY R"((?:(?:\s*,\s*(?:and\s+)?|\s+and\s+|\s*&\s*|\s+or\s+))" TAVRIN_WEEKDAY R"()*)"
// Each word allowed here needs an entry in count_value, where an unknown word would quietly count
// as 1.
#define TAVRIN_COUNT \
    R"((?:\d{1,2}|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|other|second|2nd|third|3rd|fourth|4th))"
// Lets any one or two digits through, 0 and 45 included; month_day_value does the range check.
#define TAVRIN_MONTH_DAY R"((?:\d{1,2}(?:st|nd|rd|th)?|first|last))"
#define TAVRIN_MONTH \
    R"((?:jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|sept?(?:ember)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)\b)"

// Digits go through atoi, and the lower bound of 1 turns "0" into 1, so an interval is never zero.
int count_value(const std::string& word) {
    static const std::pair<const char*, int> words[] = {
        {"one", 1},   {"two", 2},    {"three", 3},  {"four", 4},   {"five", 5},   {"six", 6},
        {"seven", 7}, {"eight", 8},  {"nine", 9},   {"ten", 10},   {"eleven", 11}, {"twelve", 12},
        {"other", 2}, {"second", 2}, {"2nd", 2},    {"third", 3},  {"3rd", 3},    {"fourth", 4},
        {"4th", 4}};
    for (const auto& [text, value] : words)
        if (word == text) return value;
    return std::max(1, std::atoi(word.c_str()));
}

// Index into kDayCodes of a weekday word, or -1.
int weekday_index(std::string_view word) {
    // Three letters tell the weekdays apart, which covers "tues", "thur" and the plurals. The
    // comparison is case-sensitive, so the text must be lower case already.
    static const std::pair<const char*, int> prefixes[] = {{"mon", 0}, {"tue", 1}, {"wed", 2},
                                                           {"thu", 3}, {"fri", 4}, {"sat", 5},
                                                           {"sun", 6}};
    for (const auto& [prefix, index] : prefixes)
        if (word.starts_with(prefix)) return index;
    return -1;
}

// The BYDAY list for a run of weekday words, in week order and without duplicates: "friday, monday
// and fri" gives "MO,FR". Empty when no weekday is found, which makes the weekly builder decline.
std::string weekday_codes(const std::string& list) {
    static const Regex day(TAVRIN_WEEKDAY);
    std::vector<int> days;
    for (const RegexMatch& m : day.find_all(list)) {
        const int index = weekday_index(m.str());
        if (index >= 0 && std::find(days.begin(), days.end(), index) == days.end()) days.push_back(index);
    }
    std::sort(days.begin(), days.end());
    std::vector<std::string> codes;
    for (int index : days)
        codes.emplace_back(kDayCodes[static_cast<std::size_t>(index)]);
    return join(codes, ",");
}

// 1–31, or -1 for "last"; 0 when unreadable.
int month_day_value(const std::string& word) {
    if (word == "first") return 1;
    if (word == "last") return -1;
    // atoi stops at the first letter, so "15th" reads as 15.
    const int value = std::atoi(word.c_str());
    return value >= 1 && value <= 31 ? value : 0;
}

// Month number 1–12 from the first three letters, or 0 when none fits.
int month_value(std::string_view word) {
    static const char* prefixes[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                     "jul", "aug", "sep", "oct", "nov", "dec"};
    for (int i = 0; i < 12; ++i)
        if (word.starts_with(prefixes[i])) return i + 1;
    return 0;
}

// The number in front of a BYDAY code: "last" is -1, the way iCalendar counts from the end of the
// month, and "third" is 3 through count_value.
int position_value(const std::string& word) {
    if (word == "last") return -1;
    return count_value(word == "first" || word == "1st" ? "one" : word);
}

// What a builder makes of one match. Builders brace-initialize it with the rule alone, so `rule`
// has to stay the first member.
struct Found {
    std::string rule;              // FREQ and BY parts; INTERVAL added apart
    // Kept out of `rule` because read_repeat first searches for an occurrence with an interval of
    // 1 and only then writes INTERVAL into the text.
    int interval = 1;
    int default_minute = 9 * 60;   // the time of day when the text names none
    bool later_in_day = false;     // "nightly at 11" is 23:00
    // Byte range of the repeat words in the lower-case text, filled in by read_repeat after the
    // builder returns.
    std::size_t start = 0, end = 0;
};

using Builder = std::function<std::optional<Found>(const RegexMatch&)>;

// The patterns in the order they are tried, specific before general. "every month on the 15th"
// also contains "every month", so with the general form first the day would be lost and left in
// the title. A builder may return nothing, and the search then goes on with the next form. All
// patterns expect lower-case text.
const std::vector<std::pair<Regex, Builder>>& repeat_forms() {
    static const std::vector<std::pair<Regex, Builder>> forms = [] {
        std::vector<std::pair<Regex, Builder>> out;
        auto add = [&out](const char* pattern, Builder build) { out.emplace_back(Regex(pattern), std::move(build)); };
        // The first Monday of every month; every month on the last Friday.
        auto nth_weekday = [](const RegexMatch& m) -> std::optional<Found> {
            const int index = weekday_index(m.str("wd"));
            if (index < 0) return std::nullopt;
            // "the last friday of every month" becomes FREQ=MONTHLY;BYDAY=-1FR.
            return Found{fmt::format("FREQ=MONTHLY;BYDAY={}{}", position_value(m.str("nth")),
                                     kDayCodes[static_cast<std::size_t>(index)])};
        };
        add(R"(\b(?:on\s+)?(?:the\s+)?(?<nth>first|1st|second|2nd|third|3rd|fourth|4th|last)\s+(?<wd>)" TAVRIN_WEEKDAY
            R"()\s+(?:of\s+)?(?:every|each|the)\s+month\b)",
            nth_weekday);
        // Has to come before the month-day forms: they would take "every month on the first" out
        // of "every month on the first monday" and leave "monday" behind.
        add(R"(\b(?:every|each)\s+month\s+on\s+the\s+(?<nth>first|1st|second|2nd|third|3rd|fourth|4th|last)\s+(?<wd>)" TAVRIN_WEEKDAY
            ")",
            nth_weekday);
        // The 1st of every month; every month on the 15th; monthly on the last day.
        auto month_day = [](const RegexMatch& m) -> std::optional<Found> {
            const int day = month_day_value(m.str("day"));
            // A day outside 1–31 declines this form, so "every month on the 45th" falls through to
            // the plain "every month" form further down.
            if (day == 0) return std::nullopt;
            Found f{fmt::format("FREQ=MONTHLY;BYMONTHDAY={}", day)};
            // Of the three patterns sharing this builder, only the last has a count: "every 2
            // months on the 15th" gives interval 2 and BYMONTHDAY=15.
            if (m.group("n").has_value()) f.interval = count_value(m.str("n"));
            return f;
        };
        add(R"(\b(?:(?:on|every|each)\s+)?(?:the\s+)?(?<day>)" TAVRIN_MONTH_DAY R"()\s+(?:day\s+)?of\s+(?:every|each|the)\s+month\b)",
            month_day);
        add(R"(\b(?:(?:every|each)\s+month|monthly)\s+on\s+(?:the\s+)?(?<day>)" TAVRIN_MONTH_DAY R"()(?:\s+day)?\b)",
            month_day);
        add(R"(\b(?:every|each)\s+(?<n>)" TAVRIN_COUNT R"()\s+months?\s+on\s+(?:the\s+)?(?<day>)" TAVRIN_MONTH_DAY
            R"()(?:\s+day)?\b)",
            month_day);
        // Every year on March 3; every March 3rd; every 3rd of March.
        auto year_day = [](const RegexMatch& m) -> std::optional<Found> {
            const int month = month_value(m.str("month"));
            const int day = month_day_value(m.str("day"));
            if (month == 0 || day <= 0) return std::nullopt;
            // "every 3rd of march" and "every march 3" both end up as
            // FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=3.
            return Found{fmt::format("FREQ=YEARLY;BYMONTH={};BYMONTHDAY={}", month, day)};
        };
        add(R"(\b(?:(?:every|each)\s+year|yearly|annually)\s+on\s+(?<month>)" TAVRIN_MONTH R"()\s+(?:the\s+)?(?<day>\d{1,2})(?:st|nd|rd|th)?\b)",
            year_day);
        add(R"(\b(?:(?:every|each)\s+year|yearly|annually)\s+on\s+(?:the\s+)?(?<day>\d{1,2})(?:st|nd|rd|th)?\s+(?:of\s+)?(?<month>)" TAVRIN_MONTH
            ")",
            year_day);
        add(R"(\b(?:every|each)\s+(?<month>)" TAVRIN_MONTH R"()\s+(?:the\s+)?(?<day>\d{1,2})(?:st|nd|rd|th)?\b)", year_day);
        add(R"(\b(?:every|each)\s+(?:the\s+)?(?<day>\d{1,2})(?:st|nd|rd|th)?\s+(?:of\s+)?(?<month>)" TAVRIN_MONTH ")",
            year_day);
        // Every other Monday; every 2 weeks on Friday.
        auto weekly = [](const RegexMatch& m) -> std::optional<Found> {
            const std::string codes = weekday_codes(m.str("wds"));
            if (codes.empty()) return std::nullopt;
            Found f{"FREQ=WEEKLY;BYDAY=" + codes};
            // Present in the two counted patterns only; "every other monday" has "other" here,
            // which is 2.
            if (m.group("n").has_value()) f.interval = count_value(m.str("n"));
            return f;
        };
        add(R"(\b(?:every|each)\s+(?<n>)" TAVRIN_COUNT R"()\s+weeks?\s+on\s+(?<wds>)" TAVRIN_WEEKDAYS ")", weekly);
        // Here "second" counts weeks: "every second monday" is every two weeks, while "the second
        // monday of every month" has already been taken by the first form as a position in the
        // month.
        add(R"(\b(?:every|each)\s+(?<n>other|second|2nd|third|3rd|fourth|4th)\s+(?<wds>)" TAVRIN_WEEKDAYS ")", weekly);
        // Every weekday; on weekends.
        add(R"(\b(?:(?:every|each)\s+(?:week\s*day|work\s*day|business\s+day|working\s+day)s?|(?:on\s+)?(?:week\s*days|work\s*days))\b)",
            [](const RegexMatch&) -> std::optional<Found> { return Found{"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"}; });
        add(R"(\b(?:(?:every|each)\s+weekends?|on\s+(?:the\s+)?weekends|at\s+weekends)\b)",
            [](const RegexMatch&) -> std::optional<Found> { return Found{"FREQ=WEEKLY;BYDAY=SA,SU"}; });
        // Every Thursday; weekly on Monday and Thursday; on Mondays.
        add(R"(\b(?:every|each|weekly\s+on)\s+(?<wds>)" TAVRIN_WEEKDAYS ")", weekly);
        // Without "every", the full plural is required: "on mondays" repeats, whereas "on monday"
        // names a single day and must not match.
        add(R"(\bon\s+(?<wds>(?:mon|tues|wednes|thurs|fri|satur|sun)days\b(?:(?:\s*,\s*(?:and\s+)?|\s+and\s+|\s*&\s*)(?:mon|tues|wednes|thurs|fri|satur|sun)days\b)*))",
            weekly);
        // Every 3 days; every other week; every 2 hours.
        auto every_unit = [](const RegexMatch& m) -> std::optional<Found> {
            const std::string unit = m.str("unit");
            Found f;
            // No day is named in these phrases, so the rule is a bare FREQ. read_repeat adds the
            // weekday or date for weekly, monthly and yearly ones.
            f.rule = unit.starts_with("hour")   ? "FREQ=HOURLY"
                     : unit.starts_with("day")  ? "FREQ=DAILY"
                     : unit.starts_with("week") ? "FREQ=WEEKLY"
                     : unit.starts_with("month") ? "FREQ=MONTHLY"
                                                 : "FREQ=YEARLY";
            if (m.group("n").has_value()) f.interval = count_value(m.str("n"));
            return f;
        };
        add(R"(\b(?:every|each)\s+(?<n>)" TAVRIN_COUNT R"()\s+(?<unit>hour|day|week|month|year)s?\b)", every_unit);
        // Every day, daily, every morning, nightly, weekly, every hour.
        add(R"(\b(?:(?:every|each)\s+(?<unit>hour|day|morning|afternoon|evening|night|week|month|year)|(?<adv>hourly|daily|nightly|weekly|monthly|yearly|annually|everyday)(?=\s*(?:$|[,.;:!]|\b(?:at|on|in|from|starting|to|until)\b)))\b)",
            [](const RegexMatch& m) -> std::optional<Found> {
                // Exactly one of the two groups takes part in a match. The adverbs count only
                // before the end of the text, punctuation or a word like "at" or "on", so "daily
                // report" stays a title.
                const std::string word = m.group("unit").has_value() ? m.str("unit") : m.str("adv");
                Found f;
                if (word.starts_with("hour")) f.rule = "FREQ=HOURLY";
                else if (word.starts_with("week")) f.rule = "FREQ=WEEKLY";
                else if (word.starts_with("month")) f.rule = "FREQ=MONTHLY";
                else if (word.starts_with("year") || word == "annually") f.rule = "FREQ=YEARLY";
                else f.rule = "FREQ=DAILY";
                // The part of the day doubles as the default time: "every evening" alone gives 19
                // * 60 = 1140, or 19:00. These values match the table in read_clock, so "every
                // evening" and "every day in the evening" agree; change them together.
                if (word == "morning") f.default_minute = 8 * 60;
                if (word == "afternoon") f.default_minute = 15 * 60;
                if (word == "evening") f.default_minute = 19 * 60;
                if (word == "night" || word == "nightly") f.default_minute = 21 * 60;
                f.later_in_day = word == "afternoon" || word == "evening" || word == "night" || word == "nightly";
                return f;
            });
        return out;
    }();
    return forms;
}

// A time of day found in the text, as minutes after midnight, with the byte range to cut from the
// title.
struct Clock {
    int minute = 0;
    // Also true for "19:30". read_repeat uses it to decide whether an hour may be moved to the
    // afternoon or evening.
    bool bare = false;  // an hour without am or pm
    std::size_t start = 0, end = 0;
};

// The time of day in the text outside the repeat words: "at 7pm", "7:30 p.m.", "at 8", "19:30",
// "at noon", "in the morning", or a part of the day right after the repeat ("every Monday
// morning").
std::optional<Clock> read_clock(const std::string& text, std::size_t repeat_end) {
    // Tried first, since the next form would read "at 7 pm" as a bare 7 and drop the "pm". The
    // final lookahead keeps "3 amps" from being read as 3 am.
    static const Regex half_day(
        R"(\b(?:at\s+)?(?<h>\d{1,2})(?:[:.](?<m>\d{2}))?\s*(?<ap>a\.?m\.?|p\.?m\.?)(?![a-z]))");
    // The lookahead rejects durations and ordinals, such as "at 10 minutes".
    static const Regex at_hour(
        R"(\bat\s+(?<h>\d{1,2})(?::(?<m>\d{2}))?\b(?!\s*(?:st|nd|rd|th|%|minutes?|mins?|hours?|days?|weeks?)\b))");
    static const Regex colon(R"(\b(?<h>\d{1,2}):(?<m>\d{2})\b)");
    static const Regex part(
        R"(\b(?<lead>at\s+|in\s+the\s+)?(?<part>morning|noon|midday|lunchtime|afternoon|evening|night|midnight|bedtime)\b)");
    for (const Regex* form : {&half_day, &at_hour, &colon}) {
        auto m = form->search(text);
        if (!m) continue;
        int hour = std::atoi(m->str("h").c_str());
        const int minute = m->group("m").has_value() ? std::atoi(m->str("m").c_str()) : 0;
        if (m->group("ap").has_value()) {
            // An hour that cannot carry am or pm skips to the next form; only the first match of
            // each form is looked at.
            if (hour < 1 || hour > 12) continue;
            // The remainder handles twelve: 12 am is 0, 12 pm is 0 + 12 = 12, and 7 pm is 7 + 12 =
            // 19.
            hour = hour % 12 + (m->str("ap")[0] == 'p' ? 12 : 0);
        }
        if (hour > 23 || minute > 59) continue;
        return Clock{hour * 60 + minute, !m->group("ap").has_value(), m->start(), m->end()};
    }
    static const std::pair<const char*, int> parts[] = {
        {"morning", 8 * 60},    {"noon", 12 * 60},      {"midday", 12 * 60}, {"lunchtime", 12 * 60},
        {"afternoon", 15 * 60}, {"evening", 19 * 60},   {"night", 21 * 60},  {"bedtime", 21 * 60},
        {"midnight", 0}};
    // Keeps searching past part-of-day words that do not count, as a later one may. Each round
    // continues from the end of the last match, so the loop ends.
    for (std::size_t at = 0; at < text.size();) {
        auto m = part.search(text, at);
        if (!m) break;
        at = m->end();
        // A part of the day counts after "at" or "in the", or right after the repeat words;
        // "say good morning" is no time.
        const bool adjacent = m->start() >= repeat_end &&
                              trim(std::string_view(text).substr(repeat_end, m->start() - repeat_end)).empty();
        if (!m->group("lead").has_value() && !adjacent) continue;
        for (const auto& [word, minute] : parts)
            if (m->str("part") == word) return Clock{minute, false, m->start(), m->end()};
    }
    return std::nullopt;
}

// Converts a local time to libical's broken-down form. Seconds are dropped, so a series runs on
// whole minutes.
icaltimetype to_ical(local_seconds when) {
    const local_days day = floor<days>(when);
    // Relabels the local day count as a sys_days value just to split it into year, month and day;
    // no zone conversion takes place.
    const year_month_day date{sys_days{day.time_since_epoch()}};
    const hh_mm_ss<seconds> clock{when - day};
    icaltimetype out = icaltime_null_time();
    out.year = static_cast<int>(date.year());
    out.month = static_cast<int>(static_cast<unsigned>(date.month()));
    out.day = static_cast<int>(static_cast<unsigned>(date.day()));
    out.hour = static_cast<int>(clock.hours().count());
    out.minute = static_cast<int>(clock.minutes().count());
    out.second = 0;
    out.is_date = 0;
    out.zone = nullptr;  // floating: the wall clock wherever the user is
    return out;
}

// The reverse of to_ical: the fields are taken as wall-clock time and the zone is not looked at.
local_seconds from_ical(const icaltimetype& value) {
    const year_month_day date{year{value.year}, month{static_cast<unsigned>(value.month)},
                              day{static_cast<unsigned>(value.day)}};
    return local_days{sys_days{date}.time_since_epoch()} + hours{value.hour} + minutes{value.minute} +
           seconds{value.second};
}

// The single way into libical's rule parser. Blank text and text over 512 bytes are refused before
// parsing.
std::optional<icalrecurrencetype> read_rule(std::string_view rule) {
    const std::string text(trim(rule));
    if (text.empty() || text.size() > 512) return std::nullopt;
    icalrecurrencetype parsed = icalrecurrencetype_from_string(text.c_str());
    // libical keeps its last error until it is cleared; without this, a bad rule would leave an
    // error behind for later, unrelated calls to see.
    icalerror_clear_errno();
    // This frequency is how a failed parse shows up in the returned value.
    if (parsed.freq == ICAL_NO_RECURRENCE) return std::nullopt;
    return parsed;
}

// The first occurrence strictly later than `after`, in the series that starts at `anchor`. Empty
// when the walk cannot be set up, the series ends first, or kMaxSteps runs out.
std::optional<local_seconds> first_after(const icalrecurrencetype& rule, local_seconds anchor, local_seconds after) {
    icalrecur_iterator* walk = icalrecur_iterator_new(rule, to_ical(anchor));
    icalerror_clear_errno();
    if (walk == nullptr) return std::nullopt;
    // Far from the anchor, the walk starts near `after` (which keeps the intervals counted from
    // the anchor).
    if (after > anchor + days{2}) icalrecur_iterator_set_start(walk, to_ical(after - days{1}));
    std::optional<local_seconds> found;
    for (int step = 0; step < kMaxSteps; ++step) {
        const icaltimetype next = icalrecur_iterator_next(walk);
        // A null time marks the end of the series, for instance after its COUNT or UNTIL.
        if (icaltime_is_null_time(next)) break;
        const local_seconds when = from_ical(next);
        // An occurrence equal to `after` is passed over, so handing in the last occurrence moves
        // on to the following one. The test also drops those met in the day before `after` when
        // the walk started there.
        if (when > after) {
            found = when;
            break;
        }
    }
    // Each way out of the loop is a break that leads here; a return inside it would leak the
    // iterator.
    icalrecur_iterator_free(walk);
    icalerror_clear_errno();
    return found;
}

// 11, 12 and 13 are checked before the last digit: 21 gives "21st" but 11 gives "11th".
std::string ordinal(int n) {
    const int tens = n % 100;
    const char* suffix = (tens >= 11 && tens <= 13) ? "th"
                         : n % 10 == 1              ? "st"
                         : n % 10 == 2              ? "nd"
                         : n % 10 == 3              ? "rd"
                                                    : "th";
    return std::to_string(n) + suffix;
}

// Gives "every day", "every other day" and "every 3 days" for intervals 1, 2 and 3; `many` is used
// only from 3 upwards.
std::string every(int interval, const std::string& one, const std::string& many) {
    if (interval <= 1) return "every " + one;
    if (interval == 2) return "every other " + one;
    return fmt::format("every {} {}", interval, many);
}

}  // namespace

// Returns nothing when no form fits or the rule yields no occurrence. For "Water the plants every
// Monday at 7pm" the rule is FREQ=WEEKLY;BYDAY=MO, the title "Water the plants", and `first` the
// next Monday at 19:00.
std::optional<RepeatPhrase> read_repeat(std::string_view original, local_seconds now) {
    // The limit bounds the work of the patterns. The cut may fall inside a multi-byte character,
    // so sanitizing comes after it.
    const std::string text = to_lower(sanitize_utf8(original.substr(0, 2000)));
    std::optional<Found> found;
    for (const auto& [form, build] : repeat_forms()) {
        auto m = form.search(text);
        if (!m) continue;
        found = build(*m);
        if (!found) continue;
        found->start = m->start();
        found->end = m->end();
        break;
    }
    if (!found) return std::nullopt;

    // The words left once the repeat is taken out; the clock is read from them.
    std::string rest = text;
    // Overwritten with spaces rather than erased, so that offsets found in `rest` also hold for
    // `kept`. It also hides the "morning" of "every morning" from the clock search.
    std::fill(rest.begin() + static_cast<std::ptrdiff_t>(found->start),
              rest.begin() + static_cast<std::ptrdiff_t>(found->end), ' ');
    const auto clock = read_clock(rest, found->end);

    // The title keeps the user's own capitals: the spans are cut from the original text, which
    // has the same length as its lower-case form for every ASCII byte the patterns match.
    std::string kept = sanitize_utf8(original.substr(0, 2000));
    // A different length means lower-casing moved the bytes and the offsets no longer fit the
    // original, so the title is then cut from the lower-case text.
    if (kept.size() != text.size()) kept = text;
    std::vector<std::pair<std::size_t, std::size_t>> cut{{found->start, found->end}};
    if (clock) cut.emplace_back(clock->start, clock->end);
    // Later spans go first: each replacement shortens the string, which would shift the offsets of
    // anything behind it.
    std::sort(cut.begin(), cut.end(), [](auto a, auto b) { return a.first > b.first; });
    for (const auto& [from, to] : cut)
        kept.replace(from, to - from, " ");
    static const Regex spaces(R"(\s+)");
    static const Regex lead_words(R"(^(?:(?:to|and|that|about|for|me|remind me to|remind me)\b|[,.:;\-–—])\s*)",
                                  Regex::kCaseBlind);
    static const Regex tail_words(R"(\s*(?:\b(?:at|on|and|to|starting|from)|[,.:;\-–—!])$)", Regex::kCaseBlind);
    std::string title = trim(spaces.replace_all(kept, " "));
    // The patterns are tied to the two ends of the title, so a leading run such as ", and to" can
    // need several passes to peel off.
    for (int pass = 0; pass < 4; ++pass) {
        title = trim(lead_words.replace_all(title, ""));
        title = trim(tail_words.replace_all(title, ""));
    }

    // Find the first occurrence counting every matching day, then anchor the series there, so
    // that "every other Monday" starts on the coming Monday.
    int minute = clock ? clock->minute : found->default_minute;
    // "nightly at 11" is 660, plus 720 gives 1380, or 23:00. Times from 12:00 on and those in the
    // first hour after midnight stay as they are, so "nightly at 19:30" is not shifted.
    if (clock && clock->bare && found->later_in_day && minute >= 60 && minute < 12 * 60) minute += 12 * 60;
    local_seconds anchor;
    if (found->rule == "FREQ=HOURLY") {
        // Only the minutes of the clock count for an hourly repeat. At 10:20, "every hour at 9:15"
        // gives 555 % 60 = 15, so 10:15, which has passed and becomes 11:15.
        anchor = floor<hours>(now) + minutes{clock ? clock->minute % 60 : 0};
        if (anchor <= now) anchor += hours{1};
    } else {
        anchor = floor<days>(now) + minutes{minute};
        // Today's time if it is still ahead, otherwise tomorrow's; the anchor therefore always
        // lies after `now`.
        if (anchor <= now) anchor += days{1};
        // A bare weekly, monthly or yearly repeat falls on the day the clock next comes.
        const year_month_day date{sys_days{floor<days>(anchor).time_since_epoch()}};
        if (found->rule == "FREQ=WEEKLY") {
            // ISO weekdays run from Monday = 1 to Sunday = 7, one more than the array index.
            const unsigned iso = weekday{sys_days{floor<days>(anchor).time_since_epoch()}}.iso_encoding();
            found->rule += std::string(";BYDAY=") + kDayCodes[iso - 1];
        } else if (found->rule == "FREQ=MONTHLY") {
            // "every month at 8am", said on March 14 at 9:00, has its anchor on March 15 and
            // becomes BYMONTHDAY=15.
            found->rule += fmt::format(";BYMONTHDAY={}", static_cast<unsigned>(date.day()));
        } else if (found->rule == "FREQ=YEARLY") {
            found->rule += fmt::format(";BYMONTH={};BYMONTHDAY={}", static_cast<unsigned>(date.month()),
                                       static_cast<unsigned>(date.day()));
        }
    }
    // Parsed before INTERVAL goes in. With INTERVAL=2 and an anchor on a Wednesday, the coming
    // Monday would fall in the skipped week and the series would start a week late.
    const auto single = read_rule(found->rule);
    if (!single) return std::nullopt;
    const auto first = first_after(*single, anchor, now);
    if (!first) return std::nullopt;

    RepeatPhrase out;
    out.rule = found->rule;
    if (found->interval > 1) {
        // INTERVAL goes right behind the FREQ part: FREQ=WEEKLY;BYDAY=MO becomes
        // FREQ=WEEKLY;INTERVAL=2;BYDAY=MO. A rule without a semicolon gets it at the end.
        const std::size_t after_freq = out.rule.find(';');
        out.rule.insert(after_freq == std::string::npos ? out.rule.size() : after_freq,
                        fmt::format(";INTERVAL={}", found->interval));
    }
    // Intervals are counted from the anchor, so this is the date to pass to next_occurrence as
    // `anchor`. Starting a week later would make "every other monday" pick the opposite weeks.
    out.first = *first;
    out.title = title;
    // False when the time came from a default, which includes "every morning".
    out.has_clock = clock.has_value();
    // A byte offset into the sanitized text, not a count of characters.
    out.starts_at = found->start;
    return out;
}

// Strictly after `after`; absent for an unreadable rule as well as for a series that has ended, so
// callers cannot tell the two apart from the result.
std::optional<local_seconds> next_occurrence(std::string_view rule, local_seconds anchor, local_seconds after) {
    const auto parsed = read_rule(rule);
    if (!parsed) return std::nullopt;
    return first_after(*parsed, anchor, after);
}

// Checks only that the text parses, not that the rule ever yields a date.
bool valid_repeat_rule(std::string_view rule) { return read_rule(rule).has_value(); }

std::string describe_repeat(std::string_view text) {
    const auto rule = read_rule(text);
    if (!rule) return "repeating";
    const int interval = std::max<int>(1, rule->interval);
    std::vector<int> days;  // indexes into kDayCodes
    std::vector<int> positions;
    // libical fills unused slots with ICAL_RECURRENCE_ARRAY_MAX, so the first one ends the list.
    for (int i = 0; i < ICAL_BY_DAY_SIZE && rule->by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        const int sunday_first = static_cast<int>(icalrecurrencetype_day_day_of_week(rule->by_day[i]));
        // libical numbers Sunday 1 to Saturday 7. Adding 5 modulo 7 makes Monday (2) 0 and Sunday
        // (1) 6, as kDayCodes needs.
        days.push_back((sunday_first + 5) % 7);
        positions.push_back(icalrecurrencetype_day_position(rule->by_day[i]));
    }
    // 0 stands for "not given", as no month day or month has that number. Only the first entry of
    // each list is described.
    const int month_day = rule->by_month_day[0] != ICAL_RECURRENCE_ARRAY_MAX ? rule->by_month_day[0] : 0;
    const int month = rule->by_month[0] != ICAL_RECURRENCE_ARRAY_MAX ? rule->by_month[0] : 0;
    switch (rule->freq) {
    case ICAL_HOURLY_RECURRENCE:
        return every(interval, "hour", "hours");
    case ICAL_DAILY_RECURRENCE:
        return every(interval, "day", "days");
    case ICAL_WEEKLY_RECURRENCE: {
        // A rule may list its days in any order; sorting lets the weekday and weekend comparisons
        // work and names the days in week order.
        std::vector<int> sorted = days;
        std::sort(sorted.begin(), sorted.end());
        if (sorted == std::vector<int>{0, 1, 2, 3, 4} && interval == 1) return "every weekday";
        if (sorted == std::vector<int>{5, 6} && interval == 1) return "every weekend";
        if (sorted.empty()) return every(interval, "week", "weeks");
        std::vector<std::string> names;
        for (int d : sorted)
            names.emplace_back(kDayNames[static_cast<std::size_t>(d)]);
        std::string list = names.size() == 1 ? names[0]
                                              : join(std::vector<std::string>(names.begin(), names.end() - 1), ", ") +
                                                    " and " + names.back();
        // Up to 2 the list itself can follow "every" or "every other"; from 3 on the weeks are
        // named, as in "every 3 weeks on Monday and Friday".
        if (interval <= 2) return every(interval, list, list);
        return fmt::format("every {} weeks on {}", interval, list);
    }
    case ICAL_MONTHLY_RECURRENCE: {
        std::string which;
        if (!days.empty()) {
            const int pos = positions[0];
            // The empty first entry lets the position serve directly as the index. BYDAY=-1FR
            // bypasses the table and reads "on the last Friday of every month".
            static const char* nth[] = {"", "first", "second", "third", "fourth", "fifth"};
            const std::string place = pos == -1 ? "last" : (pos >= 1 && pos <= 5 ? nth[pos] : "");
            which = (place.empty() ? "" : place + " ") + kDayNames[static_cast<std::size_t>(days[0])];
        } else if (month_day == -1) {
            which = "last day";
        } else if (month_day > 0) {
            which = ordinal(month_day);
        }
        if (which.empty()) return every(interval, "month", "months");
        if (interval == 1) return "on the " + which + " of every month";
        // With an interval of 2 and BYMONTHDAY=15: "every other month on the 15th".
        return every(interval, "month", "months") + " on the " + which;
    }
    case ICAL_YEARLY_RECURRENCE:
        if (month >= 1 && month <= 12 && month_day > 0)
            return fmt::format("every year on {} {}", kMonthNames[static_cast<std::size_t>(month - 1)], month_day);
        return every(interval, "year", "years");
    // Frequencies without wording of their own, such as every minute or every second, get the same
    // text as an unreadable rule.
    default:
        return "repeating";
    }
}

}  // namespace tavrin
