#include "mail/outlook_mail_client.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "microsoft/graph_http.hpp"
#include "net/http_client.hpp"
#include "net/http_session.hpp"
#include "util/json.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace tavrin {

namespace {

using nlohmann::json;

// Graph returns just the fields selected here, so a field newly read in graph_record must be added
// to this list as well.
constexpr std::string_view kGraphFields = "id,subject,bodyPreview,from,receivedDateTime,isRead";
constexpr std::size_t kDesktopSnippet = 200;

auto logger() {
    return get_logger("tavrin.outlook_mail");
}

MailMessage graph_record(const json& item) {
    MailMessage message;
    message.provider = MAIL_PROVIDER_GRAPH;
    message.id = json_string_or(item, "id");
    message.subject = json_string_or(item, "subject");
    message.snippet = json_string_or(item, "bodyPreview");
    message.received = json_string_or(item, "receivedDateTime");
    if (const json* from = json_object(item, "from")) {
        if (const json* address = json_object(*from, "emailAddress")) {
            const std::string name = json_string_or(*address, "name");
            const std::string mail = json_string_or(*address, "address");
            // With both parts the sender reads "Name <address>"; with one it is that part alone,
            // and with neither it stays empty.
            if (!name.empty() && !mail.empty())
                message.from = name + " <" + mail + ">";
            else
                message.from = name.empty() ? mail : name;
        }
    }
    // Graph reports read, the record holds unread, hence the negation. A missing or non-boolean
    // value leaves the state absent, so unknown is not mistaken for read.
    if (const json* read = json_member(item, "isRead"); read && read->is_boolean()) {
        message.unread = !read->get<bool>();
    }
    return message;
}

// Formats the time by the kind of value Outlook gave: an instant as a UTC stamp, a local time
// without conversion, a bare day as year-month-day with zeros filled in, so month 3 becomes "03".
// For anything else it falls back to Outlook's own text, or to an empty string.
std::string received_text(const OutlookItem& item) {
    const CalendarValue value = item.received_time();
    using namespace std::chrono;
    if (const auto* instant = std::get_if<sys_time<microseconds>>(&value))
        return utc_stamp(*instant);
    if (const auto* local = std::get_if<local_time<microseconds>>(&value))
        return format_local(*local);
    if (const auto* day = std::get_if<year_month_day>(&value)) {
        return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day->year()),
                           static_cast<unsigned>(day->month()), static_cast<unsigned>(day->day()));
    }
    return item.received_text().value_or("");
}

// Unlike graph_record, the sender is the name alone, with the address used only when there is no
// name. Fields Outlook does not give become empty texts.
MailMessage desktop_record(const OutlookItem& item) {
    MailMessage message;
    message.provider = MAIL_PROVIDER_DESKTOP;
    message.id = item.entry_id().value_or("");
    const std::string name = item.sender_name().value_or("");
    message.from = name.empty() ? item.sender_email_address().value_or("") : name;
    message.subject = item.subject().value_or("");
    // Every CR LF and every LF becomes a blank.
    const std::string body = item.body().value_or("");
    std::string flat;
    flat.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        // The pair is taken together so that it gives one blank, not two: "a\r\nb" becomes "a b".
        // The bound check covers a CR at the very end; a CR without LF is kept.
        if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
            flat += ' ';
            ++i;
        } else {
            flat += body[i] == '\n' ? ' ' : body[i];
        }
    }
    // Trimmed after the line ends became blanks and before the cut, so leading empty lines do not
    // use up the preview's length.
    message.snippet = utf8_prefix(trim(flat), kDesktopSnippet);
    message.received = received_text(item);
    message.unread = item.unread();
    return message;
}

}  // namespace

OutlookMailClient::OutlookMailClient(std::string graph_base_url, GraphTokenLoader tokens,
                                     OutlookApplicationFactory desktop,
                                     std::shared_ptr<HttpSession> http)
    : base_url_(strip_trailing_slashes(graph_base_url)),
      tokens_(std::move(tokens)),
      desktop_(std::move(desktop)),
      http_(http ? std::move(http)
                 : std::make_shared<HttpSession>(HttpSessionOptions{GRAPH_CONNECTIONS, {}})) {}

// Throws for a missing loader and for an empty token, with a different text for each, so no Graph
// request is built without a token.
std::string OutlookMailClient::token() const {
    if (!tokens_) throw std::runtime_error(GRAPH_MAIL_NO_LOADER);
    std::string token = tokens_();
    if (token.empty()) throw std::runtime_error(GRAPH_MAIL_NO_TOKEN);
    return token;
}

std::vector<MailMessage> OutlookMailClient::list_messages_graph(int limit) {
    const std::string access = token();
    HttpRequest request;
    request.url = base_url_ + "/me/mailFolders/inbox/messages";
    request.header("Content-Type", "application/json");
    request.param("$top", std::to_string(std::max(limit, 1)));
    request.param("$select", std::string(kGraphFields));
    request.param("$orderby", "receivedDateTime desc");
    const json answer = graph_send(*http_, std::move(request), access).json();
    std::vector<MailMessage> out;
    if (const json* items = json_array(answer, "value")) {
        for (const json& item : *items) {
            if (item.is_object()) out.push_back(graph_record(item));
        }
    }
    return out;
}

MailMessage OutlookMailClient::get_message_graph(const std::string& id) {
    const std::string access = token();
    HttpRequest request;
    request.url = base_url_ + "/me/messages/" + url_encode(id);
    request.header("Content-Type", "application/json");
    request.param("$select", std::string(kGraphFields) + ",body");
    const json answer = graph_send(*http_, std::move(request), access).json();
    if (!answer.is_object()) throw std::runtime_error("Outlook Graph sent no message.");
    return graph_record(answer);
}

std::string OutlookMailClient::send_graph(const std::string& to, const std::string& subject,
                                          const std::string& body) {
    const std::string access = token();
    HttpRequest request;
    request.url = base_url_ + "/me/sendMail";
    request.json({{"message",
                   {{"subject", subject},
                    {"body", {{"contentType", "Text"}, {"content", body}}},
                    {"toRecipients", json::array({{{"emailAddress", {{"address", to}}}}})}}},
                  {"saveToSentItems", true}});
    graph_send(*http_, std::move(request), access);
    logger()->info("Outlook Graph sendMail done");
    logger()->debug("Outlook Graph sendMail to={}", to);
    return "sent";
}

// A missing factory and a factory that returns null end in the same exception, so callers can use
// the result without a check.
std::unique_ptr<OutlookApplication> OutlookMailClient::open_outlook() const {
    std::unique_ptr<OutlookApplication> app;
    if (desktop_) app = desktop_(OUTLOOK_PROG_ID);
    if (!app) throw std::runtime_error(OUTLOOK_MAIL_NO_AUTOMATION);
    return app;
}

// Each step depends on the object before it and throws when that is null. The locals are destroyed
// in reverse order, so the application is released last.
std::vector<MailMessage> OutlookMailClient::list_messages_com(int limit) {
    auto app = open_outlook();
    auto mapi = app->get_namespace(OUTLOOK_NAMESPACE);
    if (!mapi) throw std::runtime_error("Outlook gave no MAPI namespace.");
    auto folder = mapi->default_folder(OUTLOOK_FOLDER_INBOX);
    if (!folder) throw std::runtime_error("Outlook gave no inbox.");
    auto items = folder->items();
    if (!items) throw std::runtime_error("Outlook gave no inbox items.");
    // Sorting puts the newest first, which matters because the walk below stops early. If it
    // fails, the messages are still listed in the order Outlook gives them.
    try {
        items->sort("[ReceivedTime]", true);
    } catch (const std::exception& e) {
        logger()->debug("Outlook inbox sort failed: {}", e.what());
    }
    const std::size_t wanted = static_cast<std::size_t>(std::max(limit, 1));
    std::vector<MailMessage> out;
    items->for_each([&](const OutlookItem& item) {
        // Caught for each item, so one unreadable entry is skipped without losing the rest.
        // Skipped entries do not count towards the limit, since the result compares the records
        // collected.
        try {
            out.push_back(desktop_record(item));
        } catch (const std::exception& e) {
            logger()->debug("skip outlook com item: {}", e.what());
        }
        return out.size() < wanted;
    });
    return out;
}

MailMessage OutlookMailClient::get_message_com(const std::string& entry_id) {
    auto app = open_outlook();
    auto mapi = app->get_namespace(OUTLOOK_NAMESPACE);
    if (!mapi) throw std::runtime_error("Outlook gave no MAPI namespace.");
    auto item = mapi->item_from_id(entry_id);
    if (!item) throw std::runtime_error("Outlook has no such message.");
    return desktop_record(*item);
}

// The item is filled in completely before send(). An exception from any step goes to the caller,
// so "sent" is returned only when all of them went through.
std::string OutlookMailClient::send_com(const std::string& to, const std::string& subject,
                                        const std::string& body) {
    auto app = open_outlook();
    auto mail = app->create_item(OUTLOOK_ITEM_MAIL);
    if (!mail) throw std::runtime_error("Outlook could not create a mail item.");
    mail->set_to(to);
    mail->set_subject(subject);
    mail->set_body(body);
    mail->send();
    logger()->info("Outlook COM send done");
    logger()->debug("Outlook COM send to={}", to);
    return "sent";
}

// Only an exception leads to the desktop; an empty list from Graph is a valid answer. If the
// desktop fails too, the caller sees its error and Graph's is only in the log.
std::vector<MailMessage> OutlookMailClient::list_messages(int limit) {
    if (tokens_) {
        try {
            return list_messages_graph(limit);
        } catch (const std::exception& e) {
            logger()->warn("Outlook Graph list failed, trying COM: {}", e.what());
        }
    }
    return list_messages_com(limit);
}

MailMessage OutlookMailClient::get_message(const std::string& id) {
    // Guesses the source from the id's form: one with a "/" or more than 40 characters is tried at
    // Graph first, while one of exactly 40 without a slash goes straight to the desktop. After a
    // Graph error the same id is looked up in the desktop.
    if (tokens_ && (contains(id, "/") || id.size() > 40)) {
        try {
            return get_message_graph(id);
        } catch (const std::exception& e) {
            logger()->debug("Outlook Graph get failed: {}", e.what());
        }
    }
    return get_message_com(id);
}

// Falls back like list_messages: any exception from Graph starts a second attempt through the
// desktop, whose own error reaches the caller.
std::string OutlookMailClient::send(const std::string& to, const std::string& subject,
                                    const std::string& body) {
    if (tokens_) {
        try {
            return send_graph(to, subject, body);
        } catch (const std::exception& e) {
            logger()->warn("Outlook Graph send failed, trying COM: {}", e.what());
        }
    }
    return send_com(to, subject, body);
}

}  // namespace tavrin
