#include "brain/local_brain.hpp"

#include "brain/local_llm.hpp"
#include "db/sqlite.hpp"
#include "life/bills.hpp"
#include "life/health.hpp"
#include "life/lists.hpp"
#include "services/agenda.hpp"
#include "services/time_format.hpp"
#include "services/time_parser.hpp"
#include "travel/travel.hpp"
#include "util/log.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

std::shared_ptr<spdlog::logger> log() { return get_logger("tavrin.local_brain"); }

// The text with its first letter upper-cased.
std::string capitalize(const std::string& text) {
    std::string first = utf8_prefix(text, 1);
    return to_upper(first) + text.substr(first.size());
}

// Every non-overlapping occurrence, left to right.
std::string replace_every(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
        out.append(text, pos, hit - pos);
        out.append(to);
    }
    out.append(text, pos);
    return out;
}


}  // namespace

std::string local_help_text() {
    return join(
        {"I'm Tavrin — your full-life assistant for work and home (phones later). Try:",
         "• what's next / brief me for my next meeting", "• schedule lunch with Sam Friday at 12pm",
         "• triage inbox / send email… / slack recent / send slack to #general …",
         "• whatsapp +15551212 hello / open whatsapp to +1555… about follow up",
         "• add milk and eggs to the grocery list / show grocery list",
         "• bill Netflix $15.99 due on the 15th / show bills / paid Netflix",
         "• log water / log workout 30 min / add medication vitamin D morning",
         "• sync contacts / trip to Chicago… / find document proposal"},
        "\n");
}

LocalBrain::LocalBrain(AgendaService& agenda, std::shared_ptr<LocalLLM> llm, Services services)
    : agenda_(agenda), llm_(llm ? std::move(llm) : std::make_shared<LocalLLM>()), services_(services) {}

std::optional<std::chrono::local_seconds> LocalBrain::reference() const {
    if (now_) return now_();
    return std::nullopt;
}

bool LocalBrain::ensure_ready() { return llm_->ensure_ready(true); }

std::string LocalBrain::reply(std::string_view utterance) {
    if (auto answer = command_reply(utterance)) return *answer;
    return conversation_reply(utterance);
}

std::optional<std::string> LocalBrain::command_reply(std::string_view utterance) {
    const std::string text = trim(utterance);
    const std::string lower = to_lower(text);

    // 1. Life records.
    struct Handler {
        const char* name;
        std::function<std::optional<std::string>()> handle;
    };
    const Handler life[] = {
        {"life_lists",
         [&]() -> std::optional<std::string> {
             if (!services_.life_lists) return std::nullopt;
             return services_.life_lists->parse_and_handle(text, reference());
         }},
        {"bills",
         [&]() -> std::optional<std::string> {
             if (!services_.bills) return std::nullopt;
             return services_.bills->parse_and_handle(text, reference());
         }},
        {"health",
         [&]() -> std::optional<std::string> {
             if (!services_.health) return std::nullopt;
             return services_.health->parse_and_handle(text, reference());
         }},
    };
    // A handler that took the sentence and then failed says so; the help text would hide it.
    for (const auto& h : life) {
        try {
            auto answer = h.handle();
            if (answer && !answer->empty()) return *answer;
        } catch (const StoreBusy&) {
            // Inside a transaction another process got in first: the transaction runs again.
            throw;
        } catch (const std::exception& e) {
            log()->warn("{} handler failed: {}", h.name, e.what());
            return std::string("Sorry — I couldn't do that: ") + e.what();
        }
    }

    // 2. Messaging arrives with the messaging service.

    // 3. Look-up intents.
    if (auto answer = lookup_intent(text, lower)) return *answer;

    // 4. Action commands.
    using Command = std::optional<std::string> (LocalBrain::*)(const std::string&, const std::string&);
    for (Command command : {&LocalBrain::try_complete_task, &LocalBrain::try_send_email, &LocalBrain::try_reply_draft,
                            &LocalBrain::try_schedule, &LocalBrain::try_remind_or_task, &LocalBrain::try_contact_note}) {
        auto answer = (this->*command)(text, lower);
        if (answer && !answer->empty()) return *answer;
    }
    return std::nullopt;
}

std::string LocalBrain::conversation_reply(std::string_view utterance) {
    const std::string text = trim(utterance);
    const std::string lower = to_lower(text);

    // 5. Local model.
    try {
        if (llm_->ready() || llm_->ensure_ready(false)) return model_reply(text);
    } catch (const std::exception& e) {
        log()->warn("local LLM reply failed: {}", e.what());
    }

    // 6. E-mail draft template, 7. help.
    if (auto draft = email_draft(text, lower); draft && !draft->empty()) return *draft;
    return local_help_text();
}

std::optional<std::string> LocalBrain::lookup_intent(const std::string& text, const std::string& lower) {
    if (contains_any(lower, {"what's next", "whats next", "what is next", "agenda", "schedule today", "my day",
                        "what's on my calendar", "whats on my calendar"}))
        return agenda_.whats_next(reference());
    if (contains_any(lower, {"prep me", "brief me", "meeting prep", "prepare me", "next meeting", "prep for my meeting"}))
        return agenda_.next_meeting_brief(reference());
    if (contains_any(lower, {"list tasks", "show tasks", "my tasks", "open tasks", "what are my tasks", "todo list",
                        "to-do list", "to do list"}))
        return agenda_.list_tasks_text(10);
    if (!contains_any(lower, {"send email", "email send", "reply to ", "draft email", "write email", "compose email"}) &&
        contains_any(lower, {"triage inbox", "check inbox", "inbox triage", "unread mail", "check email", "check my email",
                        "show inbox", "my inbox", "what's in my inbox", "whats in my inbox"}))
        return std::string("Mail service unavailable.");
    if (contains_any(lower, {"sync contacts", "crm summary", "list contacts", "find contact", "search contact", "who is "}))
        return std::string("Contacts service unavailable.");
    if (contains_any(lower, {"my trips", "list trips", "travel summary", "trip to ", "add trip"}))
        return travel_handler(text, lower);
    if (contains_any(lower, {"index documents", "index docs", "find document", "find doc ", "search documents",
                        "search docs", "document roots"}))
        return std::string("Documents service unavailable.");
    return std::nullopt;
}

std::string LocalBrain::travel_handler(const std::string& text, const std::string& lower) {
    if (!services_.travel) return "Travel service unavailable.";
    try {
        if (contains_any(lower, {"my trips", "list trips", "travel summary"})) return services_.travel->summary();
        // The calendar step joins in when a calendar service exists.
        return services_.travel->parse_and_add(text, reference());
    } catch (const StoreBusy&) {
        throw;  // the transaction around the request runs again
    } catch (const std::exception& e) {
        return std::string("Travel error: ") + e.what();
    }
}

std::string LocalBrain::model_reply(const std::string& text) {
    std::vector<std::string> parts{agenda_.assistant_context(reference())};
    auto optional_part = [&](const std::function<std::string()>& read) {
        try {
            parts.push_back(read());
        } catch (const std::exception&) {
            // A missing context part never stops the reply.
        }
    };
    if (services_.travel) optional_part([&] { return services_.travel->summary(); });
    if (services_.life_lists) optional_part([&] { return services_.life_lists->show("grocery"); });
    if (services_.bills) optional_part([&] { return services_.bills->summary(); });
    if (services_.health) optional_part([&] { return services_.health->summary(); });
    std::vector<LlmMessage> messages{{"system", SYSTEM},
                                     {"system", "Workspace context:\n" + join(parts, "\n\n")},
                                     {"user", text}};
    std::string answer = llm_->chat(messages);
    return answer.empty() ? "I'm here — could you say that another way?" : answer;
}

// ---------------------------------------------------------------------------------------------
// Action commands

std::optional<std::string> LocalBrain::try_complete_task(const std::string& text, const std::string&) {
    static const Regex pattern(R"(^(done with|complete|finish|mark done|check off)\s+(.+)$)",
                               Regex::kCaseBlind | Regex::kDotAll);
    auto m = pattern.match(text);
    if (!m) return std::nullopt;
    std::string query = trim(trim(m->str(2)), ".");
    if (auto title = agenda_.complete_task(query)) return "Marked done: " + *title;
    return "I couldn't find an open task matching “" + query + "”. Say “list tasks” to see them.";
}

std::optional<std::string> LocalBrain::try_send_email(const std::string&, const std::string& lower) {
    if (!contains(lower, "send email") && lower.rfind("email send", 0) != 0) return std::nullopt;
    return std::string("Mail service unavailable.");
}

std::optional<std::string> LocalBrain::try_reply_draft(const std::string&, const std::string&) {
    return std::nullopt;  // needs the mail service
}

std::optional<std::string> LocalBrain::try_schedule(const std::string& text, const std::string& lower) {
    static const Regex verb(R"(^(schedule|book|add (an? )?appointment|put on (my )?calendar|block)\b)");
    static const Regex lead(R"(^(schedule|book|add (an? )?appointment|put on (my )?calendar|block)\s+)",
                            Regex::kCaseBlind);
    static const Regex kind(R"(^(a\s+)?(meeting|call|appointment)\s+(with\s+)?)", Regex::kCaseBlind);
    if (!verb.match(lower)) return std::nullopt;
    std::string body = trim(lead.replace_all(text, ""));
    body = kind.replace_all(body, "");
    auto split = split_title_and_when(body, reference());
    if (!split.when)
        return std::string("I can schedule that — when? Try: “schedule sync with Jordan tomorrow at 2pm”.");
    // A body of nothing but time words ("at 3pm") names no meeting.
    std::string title = split.only_time || utf8_length(split.title) < 2 ? "Meeting" : split.title;
    auto id = agenda_.add_appointment(title, *split.when);
    return "Scheduled locally: " + title + " — " + dated_time(*split.when) + " (#" + std::to_string(id) + ").";
}

std::optional<std::string> LocalBrain::try_remind_or_task(const std::string& text, const std::string& lower) {
    if (lower.rfind("add task ", 0) == 0) {
        static const Regex lead(R"(^add task\s*)", Regex::kCaseBlind);
        std::string body = trim(lead.replace_all(text, ""));
        auto split = split_title_and_when(body, reference());
        std::string title = split.title.empty() ? body : split.title;
        agenda_.add_task(title, split.when);
        if (split.when) return "Task added: " + title + " — due " + short_time(*split.when) + ". I’ll nudge you then.";
        return "Got it — I added the task: " + title;
    }
    static const Regex remind(R"(^remind me(?:\s+to)?\s+(.+)$)", Regex::kCaseBlind | Regex::kDotAll);
    auto m = remind.match(text);
    if (!m) return std::nullopt;
    std::string body = trim(m->str(1));
    auto split = split_title_and_when(body, reference());
    std::string title = split.title.empty() ? body : split.title;
    agenda_.add_task(title, split.when);
    if (split.when) return "I’ll follow up: " + title + " — " + short_time(*split.when) + ".";
    return "Got it — I added the follow-up: " + title +
           ". Add a time next time (e.g. “remind me tomorrow at 3pm to send the proposal”).";
}

std::optional<std::string> LocalBrain::try_contact_note(const std::string&, const std::string&) {
    return std::nullopt;  // needs the contacts service
}

std::optional<std::string> LocalBrain::email_draft(const std::string& text, const std::string& lower) {
    static const std::vector<std::string> triggers{"draft email", "write email", "compose email", "email to",
                                                   "draft a reply"};
    bool triggered = false;
    for (const auto& trigger : triggers) triggered = triggered || contains(lower, trigger);
    if (!triggered) return std::nullopt;

    static const Regex trigger_pattern("draft email|write email|compose email|email to|draft a reply",
                                       Regex::kCaseBlind);
    std::string hint = trigger_pattern.replace_all(text, "");

    static const Regex to_pattern(
        R"(\bto\s+([A-Za-z][\w.']*)\b(?:\s+(about|regarding|re|canceling|cancelling|cancel|for|on))?)",
        Regex::kCaseBlind);
    // A full address after "to" is taken whole: it is where the draft goes, and its name part
    // would otherwise greet "Hi jordan," and leave "@example.com" in the body.
    static const Regex to_address(
        R"(\bto\s+([\w.+'-]+@[\w-]+(?:\.[\w-]+)+)(?:\s+(about|regarding|re|canceling|cancelling|cancel|for|on)\b)?)",
        Regex::kCaseBlind);
    std::string recipient, address;
    if (auto m = to_address.search(hint)) {
        address = m->str(1);
        hint = hint.substr(0, m->start()) + hint.substr(m->end());
    } else if (auto m = to_pattern.search(hint)) {
        recipient = trim(m->str(1));
        hint = hint.substr(0, m->start()) + hint.substr(m->end());
    }
    hint = trim(trim(hint), " :-\n");
    static const Regex article(R"(^an? )", Regex::kCaseBlind);
    hint = article.replace_all(hint, "");
    if (hint.empty()) hint = "following up on our conversation";

    std::string subject = contains(lower, "cancel")                              ? "Canceling our meeting"
                          : contains(lower, "thank")                             ? "Thank you"
                          : contains(lower, "meeting") || contains(lower, "reschedul") ? "Meeting update"
                                                                            : "Following up";
    std::string body = (recipient.empty() ? std::string("Hi,") : "Hi " + recipient + ",") +
                       "\n\nI hope you're doing well. " + capitalize(hint) +
                       "\n\nPlease let me know if you have any questions.\n\nBest regards";
    EmailText polished = polish_email(subject, body);
    std::string reply = "Here's a professional draft — opening Compose so you can edit and send:\n\nSubject: " +
                        polished.subject + "\n\n" + polished.body;
    if (!address.empty())
        reply += "\n\nTo send via Tavrin: send email to " + address + " subject " + polished.subject + " body " +
                 polished.body;
    return reply;
}

EmailText LocalBrain::polish_email(std::string_view subject, std::string_view body) {
    std::string text = " " + std::string(body) + " ";
    static const std::pair<std::string_view, std::string_view> fixes[] = {
        {" i ", " I "},         {" im ", " I'm "},       {" i've ", " I've "}, {" dont ", " don't "},
        {" cant ", " can't "},  {" wont ", " won't "},   {" thats ", " that's "}, {" its ", " it's "},
        {"  ", " "},
    };
    for (const auto& [from, to] : fixes) text = replace_every(text, from, to);
    text = trim(text);
    if (text.empty() || (text.back() != '.' && text.back() != '!' && text.back() != '?')) text += ".";
    std::string clean_subject = trim(subject);
    if (clean_subject.empty()) clean_subject = "Following up";
    return {capitalize(clean_subject), text};
}

}  // namespace tavrin
