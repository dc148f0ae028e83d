/*
 * Answers typed or spoken sentences about bills: it lists them, adds them up, records new ones and
 * marks them paid. parse_and_handle is the main entry and tries its readings in a fixed order:
 * summary phrases, the sentence templates, the "paid" and "mark" commands, and last "bill ..." as
 * a new bill. A nullopt from it means the text is not about bills, while a refusal or a question
 * back is an ordinary reply. Bills live in the Store, and due times are kept there as format_local
 * text, which due_by compares as text. takes_sentence and template_reply share one reading of the
 * templates, so they agree on what matches at a given time.
 */
#include "life/bills.hpp"

#include <algorithm>
#include <array>

#include "commands/sentence_template.hpp"
#include "db/store.hpp"
#include "life/life_tables.hpp"
#include "life/numbers.hpp"
#include "services/task_table.hpp"
#include "services/time_format.hpp"
#include "services/time_parser.hpp"
#include "util/log.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

// Removes the first match of `pattern` (anchored by the pattern itself).
std::string remove_first(const Regex& pattern, const std::string& text) {
    // The text comes back unchanged when nothing matches, so several patterns can be applied in
    // turn without checking each.
    auto m = pattern.search(text);
    if (!m) return text;
    return text.substr(0, m->start()) + text.substr(m->end());
}

// A due time as people read it ("Sun Dec 20 · 09:00 AM"); a stored text that is no time as it
// stands.
std::string due_text(const std::optional<std::string>& due_at) {
    // Text that cannot be read as a time is shown as stored, so a bill with an odd due value still
    // appears in the lists.
    if (!due_at) return "no due date";
    if (auto when = read_local_datetime(*due_at)) return dated_time(*when);
    return *due_at;
}

// describe cuts the leading bullet off again by its length, so the two have to change together.
std::string line(const Bill& bill) {
    return "• " + bill.name + " — " + dollar_text(bill.amount) + " — due " + due_text(bill.due_at);
}

// Each value has its own case in template_reply; a new one needs a case there and at least one row
// in bill_sentences.
enum class BillIntent { due_within, when_due, how_much, show, paid, total, to_pay };

// The ways people ask about their bills and say one is paid. {bill} is a bill's name as said
// ("gas", "the electric"); {span} how far ahead ("this week", "tomorrow").
const TemplateTable<BillIntent>& bill_sentences() {
    // Every due_within row must hold {span}, and every when_due, how_much and paid row must hold
    // {bill}, because template_reply uses these without asking whether they are present. Only
    // to_pay may leave {bill} out.
    static const TemplateTable<BillIntent> table{
        {BillIntent::due_within, "(which|what) bills (are|is|will be) due {span}"},
        {BillIntent::due_within, "(which|what) bills (are|do i have) coming up {span}"},
        {BillIntent::due_within,
         "(which|what) bills (do|have) (i|we) (have|got|need) [to pay] (due|coming up) {span}"},
        {BillIntent::due_within,
         "(which|what) bills (do|should) (i|we) (need to|have to) pay {span}"},
        {BillIntent::due_within, "(are there|do i have|any) [any] bills (due|coming up) {span}"},
        {BillIntent::due_within,
         "(is|are) [there] [my|the|any|our] (bill|bills|payment|payments) (due|coming up) {span}"},
        {BillIntent::due_within,
         "(what's|whats|what is|what are|anything|is anything|is there anything) (due|coming "
         "due) {span}"},
        {BillIntent::due_within, "what (do|must|should) (i|we) (have to|need to) pay {span}"},
        {BillIntent::due_within, "what (do|must|should) (i|we) pay {span}"},
        {BillIntent::when_due,
         "(when's|whens|when is|when are) [my|the|our] {bill} [bill|bills|payment] due"},
        {BillIntent::when_due,
         "when (do|should|must) (i|we) (have to|need to) pay [my|the|our] {bill} [bill]"},
        {BillIntent::when_due, "when (do|should|must) (i|we) pay [my|the|our] {bill} [bill]"},
        {BillIntent::when_due, "when is [my|the|our] {bill} bill"},
        {BillIntent::how_much,
         "how much (is|was|are|will be) [my|the|our] {bill} (bill|bills|payment) [this month]"},
        {BillIntent::how_much,
         "(what's|whats|what is) [my|the|our] {bill} (bill|bills|payment) [amount]"},
        {BillIntent::how_much, "how much do (i|we) (owe|pay) (on|for) [my|the|our] {bill} [bill]"},
        {BillIntent::show,
         "(which|what) bills (do|have) (i|we) (got|have|owe) [to pay|left|outstanding]"},
        {BillIntent::show, "(which|what) bills (haven't|have not|have't) been paid [yet]"},
        {BillIntent::show, "(which|what) bills (are|is) (outstanding|still open|left|unpaid)"},
        {BillIntent::show,
         "(show|list|tell me|read|give me) [me] [all] [of] (my|the|our) [unpaid] bills"},
        {BillIntent::total,
         "how much (do|will) (i|we) (owe|have to pay|need to pay) [in total|altogether|total|in "
         "bills|on bills|for bills] [right now|now|at the moment]"},
        {BillIntent::total,
         "(what's|whats|what is) [the] total [of] [my|the|our] [unpaid] bills"},
        {BillIntent::show, "what do (i|we) owe"},
        {BillIntent::to_pay,
         "(i|we) (want|need|have|got|gotta) to pay [my|the|our|a|some] [{bill}] (bill|bills)"},
        {BillIntent::to_pay, "(i|we) (want|need) to pay [my|the|our|a|some] {bill} (bill|bills)"},
        {BillIntent::to_pay, "(pay|paying) [my|the|our] bills"},
        {BillIntent::paid,
         "(i|we) [just|already|finally] (paid|have paid|'ve paid|settled|paid off) [my|the|our] "
         "{bill} (bill|bills)"},
        {BillIntent::paid,
         "(i've|we've) [just|already] (paid|settled|paid off) [my|the|our] {bill} (bill|bills)"},
        {BillIntent::paid, "mark [my|the|our] {bill} [bill] (as|as being) paid"},
        {BillIntent::paid, "(mark|set) [my|the|our] {bill} bill (paid|to paid|as paid)"},
        {BillIntent::paid, "[my|the|our] {bill} bill (is|has been|was|got) paid [now|already|off]"},
    };
    return table;
}

// The last moment of the stretch a phrase names, or absent.
std::optional<std::chrono::local_seconds> span_end(std::string_view said,
                                                   std::chrono::local_seconds now) {
    using namespace std::chrono;
    // Each result is midnight after the last day meant, an exclusive bound that due_by relies on.
    // "today" therefore gives tomorrow at 00:00.
    const std::string text = to_lower(trim(said));
    const local_days today = floor<days>(now);
    const int weekday_index = static_cast<int>(weekday{today}.iso_encoding());  // Monday 1
    // ISO weekdays run from Monday 1 to Sunday 7, so on a Wednesday (3) this is today plus 4, and
    // on a Sunday it is today itself. "this week" then ends on Monday at 00:00.
    const local_days sunday = today + days{7 - weekday_index};
    if (text == "today") return local_seconds{today + days{1}};
    if (text == "tomorrow") return local_seconds{today + days{2}};
    if (text == "this week" || text == "by the end of the week" || text == "before the weekend")
        return local_seconds{sunday + days{1}};
    // Sunday plus 8 days is the Monday after the coming week, so the whole of next week lies
    // before the bound.
    if (text == "next week") return local_seconds{sunday + days{8}};
    if (text == "soon" || text == "in the next week" || text == "within a week" ||
        text == "in the next 7 days" || text == "this coming week")
        return local_seconds{today + days{8}};
    // The last day comes from the calendar, so month length and leap years need no care here: in a
    // leap-year February it is the 29th and the bound is 1 March at 00:00.
    if (text == "this month" || text == "by the end of the month") {
        const year_month_day ymd{today};
        return local_seconds{local_days{(ymd.year() / ymd.month() / last)} + days{1}};
    }
    static const Regex by_day(R"(^(?:by|before|until|on)\s+(.+)$)");
    // Tried after the fixed phrases, so "by the end of the month" is not handed to parse_when. The
    // time of day found is dropped: any hour on a Friday gives Saturday at 00:00.
    if (auto m = by_day.match(text))
        if (auto when = parse_when(m->str(1), now))
            return local_seconds{floor<days>(*when) + days{1}};
    return std::nullopt;
}

// The bills named by a query: an exact name wins, else every unpaid bill whose name contains it.
std::vector<Bill> bills_named(Store& store, std::string_view query) {
    const std::string wanted = to_lower(trim(query));
    std::vector<Bill> found;
    // Without this check an empty query would be contained in every name and match all bills.
    if (wanted.empty()) return found;
    for (Bill& bill : list_bills(store, true, 200)) {
        const std::string name = to_lower(bill.name);
        // An exact name discards the partial matches gathered so far: "gas" picks "Gas" even if
        // "Gas station card" came earlier. Of two bills with the same exact name, the first one
        // listed is taken.
        if (name == wanted) return {bill};
        if (contains(name, wanted)) found.push_back(std::move(bill));
    }
    return found;
}

std::string which_bill(const std::vector<Bill>& bills) {
    std::vector<std::string> names;
    // Bills that share a name are offered once, since repeating the name would not help anyone
    // choose.
    for (const Bill& bill : bills)
        if (std::find(names.begin(), names.end(), bill.name) == names.end())
            names.push_back(bill.name);
    return "Which bill: " + join_alternatives(names) + "?";
}

// A bill's name as said, without the filler around it ("the", "my", "bill").
std::string bill_query(std::string_view said) {
    // Both ends are cut in one replace_all: "the electric bill" becomes "electric".
    static const Regex filler(R"(^(?:the|my|our)\s+|\s+(?:bill|bills|payment)$)");
    return trim(filler.replace_all(to_lower(trim(said)), ""));
}

// The table's reading of a sentence (lower-cased), with the end of the stretch it asks about.
std::optional<TemplateTable<BillIntent>::Hit> read_bill_sentence(
    const std::string& lower, std::optional<std::chrono::local_seconds> now,
    std::optional<std::chrono::local_seconds>& until) {
    // The callback has the last word on a template that fits by its words: returning false turns
    // that reading down. It also fills `until`, which has meaning only when the accepted intent is
    // due_within.
    return bill_sentences().match(without_courtesy(lower), [&](BillIntent intent,
                                                               const TemplateMatch& m) {
        if (intent == BillIntent::due_within) {
            until = span_end(m["span"], now ? *now : local_now());
            // A stretch that span_end cannot read, such as "in spring", refuses the reading, so an
            // accepted due_within has a value in `until`.
            return until.has_value();
        }
        if (!m.has("bill")) return true;
        const std::string query = bill_query(m["bill"]);
        // "how much is the bill" names none; "what's the average water bill" is no name.
        static const Regex not_a_name(
            R"(^(?:a|an|the|this|that|next|last|average|typical|usual|normal|total|minimum|smallest|lowest|highest|biggest)(?:\s|$))");
        // The listed word must be followed by a space or the end of the text, so "next month" is
        // refused while a name like "Nextdoor" passes.
        return !query.empty() && !not_a_name.search(query);
    });
}

}  // namespace

BillsService::BillsService(Store& store) : store_(store) {}

std::string BillsService::summary() {
    auto bills = list_bills(store_, true, 20);
    if (bills.empty())
        return "No unpaid bills on file. Try: “bill Netflix $15.99 due on the 15th” or “add bill "
               "electric 120 due "
               "Friday”.";
    std::string out = "Upcoming bills (" + std::to_string(bills.size()) + "):";
    for (const Bill& bill : bills)
        out += "\n" + line(bill);
    out += "\nMark paid with: “paid Netflix” / “mark bill electric paid”.";
    return out;
}

// Tests the template table alone and does not touch the store. Commands such as "paid netflix" or
// "bill netflix 15" belong to other steps of parse_and_handle and are not tried here.
bool BillsService::takes_sentence(std::string_view text) {
    std::optional<std::chrono::local_seconds> until;
    return read_bill_sentence(to_lower(text), std::nullopt, until).has_value();
}

std::string BillsService::due_by(std::chrono::local_seconds until) {
    const std::string end = format_local(until);
    std::vector<Bill> due;
    // The comparison is between texts, so it holds only while due_at is stored in the form
    // format_local gives and that form sorts by time. Bills without a due date are left out, and
    // with no lower bound overdue ones are included.
    for (Bill& bill : list_bills(store_, true, 200))
        if (bill.due_at && *bill.due_at < end) due.push_back(std::move(bill));
    // The bound is exclusive, so one day is taken off to name the last day covered: a bound of
    // Monday 00:00 is shown as Sunday. The cut at the separator then drops the clock time.
    const std::string dated = dated_time(until - std::chrono::days{1});
    const std::string label = dated.substr(0, dated.find(" · "));
    if (due.empty()) return "No unpaid bills due by " + label + ".";
    std::string out = "Upcoming bills (" + std::to_string(due.size()) + "):";
    for (const Bill& bill : due)
        out += "\n" + line(bill);
    out += "\nMark paid with: “paid Netflix” / “mark bill electric paid”.";
    return out;
}

std::string BillsService::total() {
    auto bills = list_bills(store_, true, 200);
    if (bills.empty()) return "You owe nothing: no unpaid bills are on file.";
    double sum = 0;
    for (const Bill& bill : bills)
        sum += bill.amount.value_or(0.0);
    std::string out = "You owe " + dollar_text(sum) + " on " + std::to_string(bills.size()) +
                      (bills.size() == 1 ? " unpaid bill:" : " unpaid bills:");
    for (const Bill& bill : bills)
        out += "\n" + line(bill);
    return out;
}

std::string BillsService::describe(std::string_view query) {
    const std::vector<Bill> bills = bills_named(store_, query);
    if (bills.empty()) return "No unpaid bill matching “" + std::string(query) + "”.";
    // Several partial matches lead to a question that lists the names; answering with a full name
    // then succeeds through the exact match in bills_named.
    if (bills.size() > 1) return which_bill(bills);
    return line(bills.front()).substr(std::string_view("• ").size()) + ".";
}

std::string BillsService::mark_paid_named(std::string_view query) {
    const std::vector<Bill> bills = bills_named(store_, query);
    if (bills.empty()) return "No unpaid bill matching “" + std::string(query) + "”.";
    if (bills.size() > 1) return which_bill(bills);
    // Marked by id, so the bill paid is exactly the one found above. When the name fits several
    // bills, nothing is changed and the user is asked instead.
    mark_bill_paid(store_, bills.front().id);
    return "Marked paid: " + bills.front().name + ".";
}

std::optional<std::string> BillsService::template_reply(
    const std::string& lower, std::optional<std::chrono::local_seconds> now) {
    std::optional<std::chrono::local_seconds> until;
    auto hit = read_bill_sentence(lower, now, until);
    if (!hit) return std::nullopt;
    switch (hit->intent) {
        case BillIntent::due_within:
            // Safe to dereference, as read_bill_sentence accepts due_within only once `until` is
            // set.
            return due_by(*until);
        case BillIntent::when_due:
        case BillIntent::how_much:
            return describe(bill_query(hit->slots["bill"]));
        case BillIntent::show:
            return summary();
        case BillIntent::total:
            return total();
        case BillIntent::to_pay: {
            // Tavrin keeps the bills and does not pay them: it says what is due.
            const std::string query = hit->slots.has("bill") ? bill_query(hit->slots["bill"]) : "";
            // A name that matches no unpaid bill leads to the general summary, not to a "no such
            // bill" reply, because the sentence states a wish to pay and is not a lookup.
            if (!query.empty() && !bills_named(store_, query).empty()) return describe(query);
            return summary();
        }
        case BillIntent::paid:
            return mark_paid_named(bill_query(hit->slots["bill"]));
    }
    return std::nullopt;
}

// Unlike mark_paid_named, this hands the words to the store's own search and does not ask back
// when several bills could be meant.
std::string BillsService::mark_paid(const std::string& query) {
    auto bill = mark_bill_paid(store_, query);
    if (!bill) return "No unpaid bill matching “" + query + "”.";
    return "Marked paid: " + bill->name + ".";
}

std::optional<std::string> BillsService::parse_and_handle(
    std::string_view text, std::optional<std::chrono::local_seconds> now) {
    static constexpr std::array<std::string_view, 6> kSummaryWords{
        "show bills", "list bills", "my bills", "upcoming bills", "bills due", "what bills"};
    static const Regex marked(R"(\bmark(?:ed)?\s+(?:bill\s+)?.+\s+paid\b)");
    static const Regex lead_mark_bill(R"(^mark(?:ed)?\s+bill\s+)");
    static const Regex lead_mark(R"(^mark(?:ed)?\s+)");
    static const Regex lead_paid(R"(^paid\s+)");
    static const Regex tail_paid(R"(\s+paid\s*$)");

    // Two forms are kept: `lower` for recognising commands, and `trimmed` for track, so that a new
    // bill keeps the letter case the user typed.
    const std::string trimmed = trim(sanitize_utf8(text));
    const std::string lower = to_lower(trimmed);
    if (lower.empty()) return std::nullopt;

    for (std::string_view word : kSummaryWords)
        if (contains(lower, word)) return summary();

    // Has to come before the question check, since many templates are questions themselves, such
    // as "when is the gas bill due".
    if (auto reply = template_reply(lower, now)) return reply;

    // A question about a bill ("did I mark the rent paid") changes no bill.
    if (is_question(lower)) return std::nullopt;

    if (lower.starts_with("paid ") || marked.contains(lower)) {
        std::string query = lower;
        // The order matters: "mark bill electric paid" loses "mark bill " first and " paid" last,
        // leaving "electric". With the shorter "mark" pattern first, "bill" would stay in the
        // name.
        for (const Regex* step : {&lead_mark_bill, &lead_mark, &lead_paid, &tail_paid})
            query = remove_first(*step, query);
        query = trim(query);
        if (!query.empty()) return mark_paid(query);
    }

    // "track bill" counts only as a whole word, so "track bills" is not a bill named "track bills".
    static const Regex track_bill(R"(^track bill(?:\s|$))");
    if (!lower.starts_with("bill ") && !lower.starts_with("add bill ") &&
        !track_bill.contains(lower))
        return std::nullopt;
    return track(trimmed, now);
}

std::string BillsService::track(std::string_view text,
                                std::optional<std::chrono::local_seconds> now) {
    // Case-blind, as are the patterns below that contain words, because the text arrives here in
    // its original case.
    static const Regex lead(R"(^(add\s+)?(track\s+)?bill(?:\s+|$))", Regex::kCaseBlind);
    static const Regex dollars(R"(\$\s*(\d+(?:\.\d{1,2})?))");
    static const Regex number(R"(\b(\d+(?:\.\d{1,2})?)\s*(?:dollars|usd)?\b)", Regex::kCaseBlind);
    static const Regex due_phrase(R"(\bdue(?:\s+on)?\s+(.+)$)", Regex::kCaseBlind);
    static const Regex name_gaps(R"([\s\\]+)");

    std::string body = trim(remove_first(lead, std::string(text)));

    std::optional<double> amount;
    // A number with a dollar sign is preferred wherever it stands, so "24 Hour Gym $30" costs 30,
    // not 24. A plain number is the second choice; the word boundary keeps the 15 of "15th" from
    // being read as an amount.
    auto found = dollars.search(body);
    if (!found) found = number.search(body);
    if (found) {
        amount = read_any_digits(found->str(1));
        // The amount is cut out before the due phrase is read, so "rent due friday $900" leaves
        // "friday" for parse_when. The space put in its place keeps the neighbouring words apart.
        body = trim(body.substr(0, found->start()) + " " + body.substr(found->end()));
    }

    std::optional<std::string> due_at;
    std::string name_part = body;
    if (auto due = due_phrase.search(body)) {
        if (auto when = parse_when(due->str(1), now)) {
            // A day without a clock ("on the 20th", "in 3 days"): the bill is due at 09:00.
            if (!names_time_of_day(due->str(1)))
                *when = std::chrono::floor<std::chrono::days>(*when) + std::chrono::hours{9};
            due_at = format_local(*when);
        }
        // The due phrase leaves the name even when parse_when could not read it; the bill is then
        // recorded with no due date, and the reply says so.
        name_part = trim(body.substr(0, due->start()));
    }

    std::string name = name_gaps.replace_all(name_part, " ");
    name.erase(std::remove(name.begin(), name.end(), '$'), name.end());
    name = trim(name, " -:.,");
    // Reached with an empty name by input such as "bill $5". The user gets a hint, and nothing has
    // been stored yet.
    if (utf8_length(name) < 2) return "Name the bill — e.g. “bill Netflix $15.99 due on the 15th”.";

    // The bill is stored before its reminder task. If add_task throws, the bill stays, the failure
    // is logged at debug level and the reply still reports the bill as tracked.
    std::int64_t id = add_bill(store_, name, amount, due_at);
    if (due_at) {
        try {
            add_task(store_, "Pay bill: " + name + " (" + dollar_text(amount) + ")", due_at);
        } catch (const std::exception& e) {
            get_logger("tavrin.bills")->debug("bill task skip: {}", e.what());
        }
    }
    return "Tracked bill #" + std::to_string(id) + ": " + name + " — " + dollar_text(amount) +
           " — due " + due_text(due_at) + ".";
}

}  // namespace tavrin
