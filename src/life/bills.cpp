#include "life/bills.hpp"

#include <algorithm>
#include <array>

#include "commands/sentence_template.hpp"
#include "db/store.hpp"
#include "life/numbers.hpp"
#include "services/time_parser.hpp"
#include "util/log.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

// Removes the first match of `pattern` (anchored by the pattern itself).
std::string remove_first(const Regex& pattern, const std::string& text) {
    auto m = pattern.search(text);
    if (!m) return text;
    return text.substr(0, m->start()) + text.substr(m->end());
}

std::string line(const Bill& bill) {
    return "• " + bill.name + " — " + dollar_text(bill.amount) + " — due " +
           bill.due_at.value_or("no due date");
}

}  // namespace

BillsService::BillsService(Store& store) : store_(store) {}

std::string BillsService::summary() {
    auto bills = store_.list_bills(true, 20);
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

std::string BillsService::mark_paid(const std::string& query) {
    auto bill = store_.mark_bill_paid(query);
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

    const std::string trimmed = trim(sanitize_utf8(text));
    const std::string lower = to_lower(trimmed);
    if (lower.empty()) return std::nullopt;

    for (std::string_view word : kSummaryWords)
        if (contains(lower, word)) return summary();

    // A question about a bill ("did I mark the rent paid") changes no bill.
    if (is_question(lower)) return std::nullopt;

    if (lower.starts_with("paid ") || marked.contains(lower)) {
        std::string query = lower;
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
    static const Regex lead(R"(^(add\s+)?(track\s+)?bill(?:\s+|$))", Regex::kCaseBlind);
    static const Regex dollars(R"(\$\s*(\d+(?:\.\d{1,2})?))");
    static const Regex number(R"(\b(\d+(?:\.\d{1,2})?)\s*(?:dollars|usd)?\b)", Regex::kCaseBlind);
    static const Regex due_phrase(R"(\bdue(?:\s+on)?\s+(.+)$)", Regex::kCaseBlind);
    static const Regex name_gaps(R"([\s\\]+)");

    std::string body = trim(remove_first(lead, std::string(text)));

    std::optional<double> amount;
    auto found = dollars.search(body);
    if (!found) found = number.search(body);
    if (found) {
        amount = read_any_digits(found->str(1));
        body = trim(body.substr(0, found->start()) + " " + body.substr(found->end()));
    }

    std::optional<std::string> due_at;
    std::string name_part = body;
    if (auto due = due_phrase.search(body)) {
        if (auto when = parse_when(due->str(1), now)) due_at = format_local(*when);
        name_part = trim(body.substr(0, due->start()));
    }

    std::string name = name_gaps.replace_all(name_part, " ");
    name.erase(std::remove(name.begin(), name.end(), '$'), name.end());
    name = trim(name, " -:.,");
    if (utf8_length(name) < 2) return "Name the bill — e.g. “bill Netflix $15.99 due on the 15th”.";

    std::int64_t id = store_.add_bill(name, amount, due_at);
    if (due_at) {
        try {
            store_.add_task("Pay bill: " + name + " (" + dollar_text(amount) + ")", due_at);
        } catch (const std::exception& e) {
            get_logger("tavrin.bills")->debug("bill task skip: {}", e.what());
        }
    }
    return "Tracked bill #" + std::to_string(id) + ": " + name + " — " + dollar_text(amount) +
           " — due " + due_at.value_or("no due date") + ".";
}

}  // namespace tavrin
