/*
 * Gathers recent mail from Gmail, Microsoft Graph and Outlook desktop, then ranks it, searches it
 * for a reply's context, or sends new mail by the first route that works. Triage and the reply
 * search both start from list_recent, which turns provider errors into log lines and an error
 * list. Access comes from the loaders in providers_, which the two clients reach through lambdas
 * on this object, so each request can get a current token. The operations that contact a provider
 * check first that this thread has no open store transaction; triage reads the store only after
 * the mail is fetched.
 */
#include "mail/mail_service.hpp"

#include <algorithm>
#include <utility>

#include "calendar/calendar_tables.hpp"
#include "commands/offers.hpp"
#include "db/sqlite.hpp"
#include "google/google_auth.hpp"
#include "mail/triage.hpp"
#include "microsoft/graph_auth.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {

namespace {

auto logger() {
    return get_logger("tavrin.mail");
}

constexpr int kContactLimit = 200;
constexpr int kEventLimit = 20;
// Triage ranks at least this many messages even when fewer are shown: a limit of 5 still fetches
// and scores up to 20, so an important older message can displace a newer one.
constexpr int kTriageAtLeast = 20;
constexpr int kReplySearchLimit = 25;

// Runs of blanks give empty pieces, which are dropped: "budget  plan" gives two words. An empty
// word must not get through, because it would count as found in any text.
std::vector<std::string> blank_words(std::string_view text) {
    std::vector<std::string> out;
    for (auto& piece : split(text, " ")) {
        if (!piece.empty()) out.push_back(std::move(piece));
    }
    return out;
}

// Counts how many of the words occur at least once, as substrings: "plan" is also found in
// "planning", and a word repeated in the text still counts once. A word typed twice counts twice.
std::size_t occurrences_anywhere(const std::vector<std::string>& words, std::string_view text) {
    return static_cast<std::size_t>(std::count_if(
        words.begin(), words.end(), [&](const std::string& w) { return contains(text, w); }));
}

}  // namespace

// The loaders keep the raw pointers, so both accounts must outlive every service built from the
// result. A null account leaves its loader empty, which the service reads as not connected.
MailProviders mail_providers(GoogleAuth* google, GraphAuth* microsoft,
                             OutlookApplicationFactory desktop) {
    MailProviders providers;
    if (google) providers.google = [google] { return google->access_token(); };
    if (microsoft) providers.graph = [microsoft] { return microsoft->ensure_token(); };
    providers.desktop = std::move(desktop);
    return providers;
}

// The parameter is moved from in the first steps, so the desktop factory is copied from the member
// providers_, which is declared before outlook_ and therefore ready by then. The token lambdas
// capture this; that holds because the class cannot be copied.
MailService::MailService(Store& store, const Settings& settings, MailProviders providers)
    : store_(store),
      providers_(std::move(providers)),
      now_([] { return local_now_text(); }),
      gmail_(settings.gmail_base_url, [this] { return google_token(); }),
      outlook_(
          settings.graph_base_url, [this] { return graph_token(); }, providers_.desktop) {}

// Assigns without a lock while triage_inbox reads the clock, so call it before other threads use
// the service.
void MailService::set_local_now(LocalNow now) {
    now_ = std::move(now);
}

std::optional<std::string> MailService::google_token() const {
    return borrowed_google_token(providers_.google, "tavrin.mail");
}

// Missing access is an exception here, unlike the absent value of google_token(), so the reason
// reaches whoever asked. The check also keeps an empty function from being called, which would
// throw std::bad_function_call with no useful text.
std::string MailService::graph_token() const {
    if (!providers_.graph) throw MailError(OUTLOOK_CONNECTOR_MISSING);
    return providers_.graph();
}

void MailService::outside_transaction() {
    // A provider call goes over the network: it must neither hold the store for its length nor
    // run twice when a busy database makes the surrounding transaction start over.
    if (store_.transaction_open_on_this_thread())
        throw OutsideTransactionRequired("mail calls its providers");
}

bool MailService::connected() {
    return gmail_available() || graph_available() || outlook_.has_desktop();
}

bool MailService::gmail_available() {
    return google_token().has_value();
}

// Turns both an exception and an empty token into false. This runs the loader, so it is a real
// token request and not a stored flag.
bool MailService::graph_available() {
    try {
        return !graph_token().empty();
    } catch (const std::exception&) {
        return false;
    }
}

// Results are joined in provider order and not merged by time. With a limit of 10 and 6 messages
// from Gmail, Graph is asked for 10 as well, and the final cut keeps Gmail's 6 and Graph's first
// 4. Had Gmail given 10, the others would not be asked.
std::vector<MailMessage> MailService::list_recent(int limit, std::vector<std::string>* failures,
                                                  std::size_t* too_large) {
    outside_transaction();
    // The lower bound comes before the cast: a negative limit would otherwise become a huge
    // unsigned number and the final cut would never happen.
    const auto wanted = static_cast<std::size_t>(std::max(limit, 0));
    std::vector<MailMessage> out;
    std::vector<std::string> errors;
    auto take = [&](std::vector<MailMessage> batch) {
        for (auto& message : batch)
            out.push_back(std::move(message));
    };

    std::size_t oversized = 0;
    if (gmail_available()) {
        try {
            // The batch is appended only after the call has returned, so a provider that throws
            // adds no messages.
            take(gmail_.list_messages(limit, &oversized));
        } catch (const std::exception& e) {
            logger()->warn("Gmail list failed: {}", e.what());
            errors.push_back(std::string("Gmail: ") + e.what());
        }
    }
    if (out.size() < wanted && graph_available()) {
        try {
            take(outlook_.list_messages_graph(limit));
        } catch (const std::exception& e) {
            logger()->warn("Outlook Graph list failed: {}", e.what());
            errors.push_back(std::string("Outlook Graph: ") + e.what());
        }
    }
    // Outlook desktop only where this system has its object model: elsewhere it is no provider.
    if (out.size() < wanted && outlook_.has_desktop()) {
        try {
            take(outlook_.list_messages_com(limit));
        } catch (const std::exception& e) {
            logger()->warn("Outlook COM list failed: {}", e.what());
            errors.push_back(std::string("Outlook desktop: ") + e.what());
        }
    }
    // Providers that are not connected leave no entry in errors, so this line appears only when a
    // provider was asked and failed and nothing else delivered mail.
    if (out.empty() && !errors.empty()) {
        logger()->info("No mail providers connected ({})", join(errors, "; "));
    }
    if (out.size() > wanted) out.resize(wanted);
    // Moves the list away, so it has to follow the log line above that joins it.
    if (failures != nullptr) *failures = std::move(errors);
    if (too_large != nullptr) *too_large = oversized;
    return out;
}

std::string MailService::triage_inbox(int limit, AddressBook* people) {
    outside_transaction();
    std::vector<MailMessage> messages;
    std::vector<std::string> errors;
    std::size_t too_large = 0;
    try {
        messages = list_recent(std::max(limit, kTriageAtLeast), &errors, &too_large);
    } catch (const std::exception& e) {
        return std::string("Could not triage inbox: ") + e.what();
    }
    // Separates no account at all from accounts that gave nothing. In the second case the text
    // also tells of messages too large to read and, where Gmail's error points to missing
    // permission, how to sign in again.
    if (messages.empty()) {
        if (!connected()) return MAIL_NOT_CONNECTED;
        std::string text = "No connected mail sources returned messages.";
        if (too_large > 0) text += "\n" + too_large_text(too_large);
        for (const std::string& error : errors) {
            const std::string lower = to_lower(error);
            // Relies on the "Gmail: " prefix that list_recent puts before the error. The prefix is
            // compared in its original case, the rest in lower case, so "Insufficient" matches
            // too.
            if (error.starts_with("Gmail") &&
                (contains(lower, "403") || contains(lower, "insufficient") || contains(lower, "scope"))) {
                text += "\nGoogle needs a fresh sign-in for Gmail: `tavrin connect google`.";
                break;
            }
        }
        return text;
    }

    TriageContext context;
    // Contacts and events only refine the ranking: if either source fails, triage goes on with
    // whatever was added to the context before the error.
    try {
        if (people)
            for (const Person& person : people->known_people(kContactLimit))
                add_triage_contact(context, person.name, person.email);
    } catch (const std::exception& e) {
        logger()->debug("triage contacts unavailable: {}", e.what());
    }
    try {
        for (const Event& event : upcoming_events(store_, now_(), kEventLimit)) {
            const std::string title = to_lower(trim(event.title));
            context.event_titles.push_back(title);
        }
    } catch (const std::exception& e) {
        logger()->debug("triage events unavailable: {}", e.what());
    }

    std::vector<ScoredMessage> scored;
    scored.reserve(messages.size());
    for (auto& message : messages) {
        // The score is computed in its own statement because the next one moves the message away.
        TriageScore score = triage_score(message, context);
        scored.push_back({std::move(message), std::move(score)});
    }
    // Stable, so messages with equal scores keep the order in which list_recent delivered them.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const ScoredMessage& a, const ScoredMessage& b) {
                         return a.score.score > b.score.score;
                     });
    // Taken before the cut, so the text can tell how many messages were ranked: with a limit of 5
    // and 20 fetched, 5 are passed on with a total of 20.
    const std::size_t total = scored.size();
    if (scored.size() > static_cast<std::size_t>(std::max(limit, 0))) {
        scored.resize(static_cast<std::size_t>(std::max(limit, 0)));
    }
    return triage_text(scored, total, too_large);
}

// Tries the routes in order and returns at the first that does not throw. A route that is not
// connected or fails leaves its reason in errors, and the exception at the end joins them, as in
// "Could not send email — Gmail: not connected".
std::string MailService::send_email(const std::string& recipient, const std::string& subject,
                                    const std::string& body, const std::string& provider) {
    const std::string to = trim(recipient);
    if (to.empty()) throw MailError("Recipient address is required.");
    outside_transaction();

    enum class Route { gmail, graph, desktop };
    const std::string choice = to_lower(trim(provider));
    std::vector<Route> order;
    if (choice == "gmail" || choice == "google") {
        order = {Route::gmail};
    } else if (choice == "outlook_graph" || choice == "graph" || choice == "outlook") {
        order = {Route::graph, Route::desktop};
    } else if (choice == "outlook_com" || choice == "com" || choice == "desktop") {
        order = {Route::desktop};
    } else {
        // An empty or unknown provider name is no error: it tries every route, Gmail first.
        order = {Route::gmail, Route::graph, Route::desktop};
    }

    std::vector<std::string> errors;
    for (Route route : order) {
        const char* name = route == Route::gmail   ? MAIL_PROVIDER_GMAIL
                           : route == Route::graph ? MAIL_PROVIDER_GRAPH
                                                   : MAIL_PROVIDER_DESKTOP;
        try {
            switch (route) {
                case Route::gmail:
                    if (!gmail_available()) {
                        errors.emplace_back("Gmail: not connected");
                        // Inside the switch, continue goes on to the next route of the loop.
                        continue;
                    }
                    return "Sent via Gmail (" + gmail_.send(to, subject, body) + ").";
                case Route::graph:
                    if (!graph_available()) {
                        errors.emplace_back("Outlook Graph: not connected");
                        continue;
                    }
                    outlook_.send_graph(to, subject, body);
                    return "Sent via Outlook (Microsoft Graph).";
                case Route::desktop:
                    if (!outlook_.has_desktop()) {
                        // A missing desktop is reported only when it was the sole route; otherwise
                        // the reasons of the earlier routes are enough.
                        if (order.size() == 1) errors.emplace_back("Outlook desktop: not available on this system");
                        continue;
                    }
                    outlook_.send_com(to, subject, body);
                    return "Sent via Outlook (desktop).";
            }
        } catch (const std::exception& e) {
            logger()->warn("send via {} failed: {}", name, e.what());
            errors.push_back(std::string(name) + ": " + e.what());
        }
    }
    throw MailError("Could not send email — " +
                    (errors.empty() ? std::string("no providers available") : join(errors, "; ")));
}

// Scores each recent message by the query words found in its subject, sender and preview, plus 3
// when the whole query occurs as typed, ignoring case. For "budget plan", a message with "Budget
// plan" scores 2 + 3 = 5, one with "plan the budget" scores 2.
std::string MailService::reply_draft_context(const std::string& query) {
    const std::string typed = trim(query);
    const std::string wanted = to_lower(typed);
    if (wanted.empty()) return "Provide a subject, sender, or snippet to find the message.";
    outside_transaction();

    std::vector<MailMessage> messages;
    try {
        messages = list_recent(kReplySearchLimit);
    } catch (const std::exception& e) {
        return std::string("Could not search mail: ") + e.what();
    }
    if (messages.empty()) return "No messages available from connected mail providers.";

    const std::vector<std::string> words = blank_words(wanted);
    // Points into messages, which must stay unchanged until the answer is built.
    const MailMessage* best = nullptr;
    std::size_t best_score = 0;
    for (const MailMessage& message : messages) {
        const std::string text =
            to_lower(message.subject + " " + message.from + " " + message.snippet);
        std::size_t score = occurrences_anywhere(words, text);
        if (contains(text, wanted)) score += 3;
        // Strictly greater, so a message without any match is never chosen and the earlier one
        // wins a tie.
        if (score > best_score) {
            best = &message;
            best_score = score;
        }
    }
    if (!best) return "No recent message matched “" + mail_display_text(typed) + "”.";

    std::vector<std::string> lines = {
        "Reply context:",
        "Provider: " + mail_display_text(best->provider),
        "From: " + mail_display_text(best->from),
        "Subject: " + mail_display_text(best->subject),
        "Received: " + mail_display_text(best->received),
        "Message id: " + mail_display_text(best->id),
    };
    const std::string snippet = trim(mail_display_text(best->snippet));
    if (!snippet.empty()) lines.push_back("Snippet: " + snippet);
    lines.emplace_back(
        "Draft a reply addressing the points above; keep tone professional unless asked "
        "otherwise.");
    return join(lines, "\n");
}

}  // namespace tavrin
