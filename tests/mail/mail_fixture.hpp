// Fake mail peers on 127.0.0.1 — Gmail (list, get, send) and Microsoft Graph (inbox list,
// sendMail) on one server — and a fake Outlook desktop object model, with a store in the test's
// own folder.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../db/store_fixture.hpp"
#include "mail/mail_service.hpp"
#include "microsoft/outlook_object_model.hpp"
#include "support/fake_server.hpp"

namespace tavrin::testing {

using nlohmann::json;

// Fixed tokens that the loaders below hand out, so a test can compare the Authorization header
// exactly.
inline constexpr const char* kGoogleToken = "ya29.MAIL-SECRET";
inline constexpr const char* kGraphToken = "EwB-GRAPH-SECRET";

// A Gmail messages.get answer with the three headers.
inline json gmail_message(const std::string& id, const std::string& from,
                          const std::string& subject, const std::string& snippet = {},
                          const std::string& date = "Tue, 5 May 2026 09:00:00 +0000") {
    // In the JSON library a braced list of pairs that each begin with a string becomes an object.
    // json::array keeps the outer list an array of such name/value objects.
    json headers = json::array(
        {{{"name", "From"}, {"value", from}}, {{"name", "Subject"}, {"value", subject}}});
    // An empty date leaves the header out altogether, while internalDate stays in the message.
    if (!date.empty()) headers.push_back({{"name", "Date"}, {"value", date}});
    // The message counts as read because UNREAD is not among its labels; a test that wants it
    // unread replaces labelIds afterwards.
    return {{"id", id},
            {"snippet", snippet},
            {"internalDate", "1778000000000"},
            {"labelIds", json::array({"INBOX"})},
            {"payload", {{"headers", headers}}}};
}

// A Graph message item.
inline json graph_message(const std::string& id, const std::string& name,
                          const std::string& address, const std::string& subject,
                          const std::string& preview = {}) {
    // The sender's name and address sit one level down, under from.emailAddress. The time and the
    // read flag are the same for all items built here.
    return {{"id", id},
            {"subject", subject},
            {"bodyPreview", preview},
            {"receivedDateTime", "2026-05-05T08:00:00Z"},
            {"isRead", true},
            {"from", {{"emailAddress", {{"name", name}, {"address", address}}}}}};
}

// One inbox item of the fake Outlook desktop.
struct FakeDesktopItem {
    std::string entry_id;
    std::string subject;
    std::string body;
    std::string sender_name;
    std::string sender_address;
    CalendarValue received;
    bool fails = false;  // every property read throws
};

// A sent message as recorded by the fake: a copy taken at the moment of send().
struct FakeDesktopMail {
    std::string to, subject, body;
};

// The state of the fake Outlook desktop application, shared by the objects it hands out.
struct FakeDesktop {
    // Visited in the order given here, since sorting is recorded but not carried out. Views refer
    // straight to these elements, so the vector must not change while one is in use.
    std::vector<FakeDesktopItem> inbox;
    // Makes sort() throw before it records anything, so a refused sort leaves no entry in sorts.
    bool sort_fails = false;
    bool send_fails = false;
    std::vector<std::string> sorts;  // "[ReceivedTime] desc"
    std::vector<FakeDesktopMail> sent;
    // Counts calls of the factory, so 0 shows that the desktop was not asked at all. prog_ids gets
    // one entry per call, in the same order.
    int opened = 0;
    std::vector<std::string> prog_ids;

    // The returned function keeps a pointer to this object, which therefore has to stay in place
    // and outlive it. It is defined further down because it needs the complete FakeDesktopApp.
    OutlookApplicationFactory factory();
};

// Presents one inbox item through the object model interface. It holds a reference and not a copy,
// so it is valid only as long as the item stays where it is.
class FakeDesktopItemView : public OutlookItem {
  public:
    explicit FakeDesktopItemView(const FakeDesktopItem& item) : item_(item) {}
    std::optional<std::string> entry_id() const override { return read(item_.entry_id); }
    std::optional<std::string> subject() const override { return read(item_.subject); }
    std::optional<std::string> body() const override { return read(item_.body); }
    std::optional<std::string> sender_name() const override { return read(item_.sender_name); }
    std::optional<std::string> sender_email_address() const override {
        return read(item_.sender_address);
    }
    CalendarValue received_time() const override {
        // Called just for its exception: the value is thrown away, but an item marked as failing
        // must fail here too, although the time is no string.
        read({});
        return item_.received;
    }
    std::optional<std::string> received_text() const override { return read("someday"); }
    // No value means that the read state is unknown. This does not go through read(), so a failing
    // item answers it as well.
    std::optional<bool> unread() const override { return std::nullopt; }

  private:
    std::optional<std::string> read(const std::string& value) const {
        if (item_.fails) throw std::runtime_error("item is unavailable");
        return value;
    }
    const FakeDesktopItem& item_;
};

// Imitates the chain application, namespace, folder, items. Each object handed out refers to the
// same FakeDesktop, so a test sees the effects there after the objects themselves are gone.
class FakeDesktopApp : public OutlookApplication {
  public:
    explicit FakeDesktopApp(FakeDesktop& state) : state_(state) {}

    class Items : public OutlookItems {
      public:
        explicit Items(FakeDesktop& state) : state_(state) {}
        // Only notes the request, for example “[ReceivedTime] desc”, and leaves the inbox as it
        // is. A test has to fill the inbox in the order it wants to get back.
        void sort(std::string_view property, bool descending) override {
            if (state_.sort_fails) throw std::runtime_error("cannot sort");
            state_.sorts.push_back(std::string(property) + (descending ? " desc" : " asc"));
        }
        void set_include_recurrences(bool) override {}
        std::unique_ptr<OutlookItems> restrict_to(std::string_view) override {
            throw std::runtime_error("the inbox takes no filter here");
        }
        // Stops as soon as the visitor returns false. The view lives for one round of the loop, so
        // the visitor must copy what it wants to keep.
        void for_each(const std::function<bool(const OutlookItem&)>& visit) override {
            for (const auto& item : state_.inbox) {
                FakeDesktopItemView view(item);
                if (!visit(view)) return;
            }
        }

      private:
        FakeDesktop& state_;
    };
    class Folder : public OutlookFolder {
      public:
        explicit Folder(FakeDesktop& state) : state_(state) {}
        std::unique_ptr<OutlookItems> items() override {
            return std::make_unique<Items>(state_);
        }

      private:
        FakeDesktop& state_;
    };
    class Namespace : public OutlookNamespace {
      public:
        explicit Namespace(FakeDesktop& state) : state_(state) {}
        std::unique_ptr<OutlookFolder> default_folder(int type) override {
            if (type != OUTLOOK_FOLDER_INBOX) throw std::runtime_error("not the inbox");
            return std::make_unique<Folder>(state_);
        }
        // The first item with that id wins. An unknown id throws instead of returning null, so
        // callers get either an item or an exception.
        std::unique_ptr<OutlookItem> item_from_id(const std::string& id) override {
            for (const auto& item : state_.inbox)
                if (item.entry_id == id) return std::make_unique<FakeDesktopItemView>(item);
            throw std::runtime_error("no such item");
        }

      private:
        FakeDesktop& state_;
    };
    // Collects the fields of a new message until send(). The setters that belong to appointments,
    // and save(), throw, so code that treats a mail like a calendar entry fails at once.
    class NewMail : public OutlookNewItem {
      public:
        explicit NewMail(FakeDesktop& state) : state_(state) {}
        void set_to(const std::string& to) override { mail_.to = to; }
        void set_subject(const std::string& subject) override { mail_.subject = subject; }
        void set_body(const std::string& body) override { mail_.body = body; }
        void set_start(std::chrono::local_seconds) override { throw std::runtime_error("a message has no Start"); }
        void set_end(std::chrono::local_seconds) override { throw std::runtime_error("a message has no End"); }
        void set_location(const std::string&) override { throw std::runtime_error("a message has no Location"); }
        void save() override { throw std::runtime_error("the message is sent, not saved"); }
        std::optional<std::string> entry_id() const override { return std::nullopt; }
        void send() override {
            // Thrown before the message is recorded, so sent holds only messages that were
            // accepted.
            if (state_.send_fails) throw std::runtime_error("Outlook refused to send");
            state_.sent.push_back(mail_);
        }

      private:
        FakeDesktop& state_;
        FakeDesktopMail mail_;
    };

    std::unique_ptr<OutlookNamespace> get_namespace(std::string_view type) override {
        if (type != "MAPI") throw std::runtime_error("unknown namespace");
        return std::make_unique<Namespace>(state_);
    }
    std::unique_ptr<OutlookNewItem> create_item(int type) override {
        if (type != OUTLOOK_ITEM_MAIL) throw std::runtime_error("not a mail item");
        return std::make_unique<NewMail>(state_);
    }

  private:
    FakeDesktop& state_;
};

inline OutlookApplicationFactory FakeDesktop::factory() {
    // Each call returns a new application object over the same state. The call is counted before
    // that object is made.
    return [this](std::string_view prog_id) -> std::unique_ptr<OutlookApplication> {
        ++opened;
        prog_ids.emplace_back(prog_id);
        return std::make_unique<FakeDesktopApp>(*this);
    };
}

// Gmail and Graph answers the fake server gives; change them before the call under test.
class MailTest : public StoreTest {
  protected:
    FakeServer server;
    // The handlers run on the server's threads. Each holds this for its whole answer, so requests
    // to this fake never overlap inside a handler; a test about parallel fetching needs a server
    // of its own.
    std::mutex mutex;
    std::vector<json> gmail;             // messages.get answers, in list order
    std::set<std::string> gmail_broken;  // ids whose get answers 500
    // Any value other than 200 turns the list answer into an error body with that status. Fetching
    // a single message does not depend on it.
    int gmail_list_status = 200;
    bool gmail_lists_everything = false;  // a server that ignores maxResults
    int gmail_send_status = 200;
    std::vector<json> graph;  // inbox items, newest first
    int graph_list_status = 200;
    // Values from 400 up give a JSON error; lower ones are sent as the bare status without a body.
    int graph_send_status = 202;
    // The loaders read both flags on each call, so a test can disconnect an account after the
    // service has been built.
    bool google_connected = true;
    bool graph_connected = true;
    FakeDesktop desktop;

    void SetUp() override {
        server.get("/gmail/v1/users/me/messages", [this](const httplib::Request& req,
                                                         httplib::Response& res) {
            std::lock_guard lock(mutex);
            if (gmail_list_status != 200) {
                reply_json(res,
                           {{"error", {{"code", gmail_list_status}, {"message", "Backend Error"}}}},
                           gmail_list_status);
                return;
            }
            // The request has to carry maxResults: a missing parameter reads as an empty string,
            // on which stoul throws.
            const std::size_t max = std::stoul(req.get_param_value("maxResults"));
            json listed = json::array();
            // With 12 messages and maxResults=5 the loop lists five ids; with
            // gmail_lists_everything it lists all twelve.
            for (std::size_t i = 0; i < gmail.size() && (gmail_lists_everything || i < max); ++i)
                listed.push_back({{"id", gmail[i]["id"]}, {"threadId", "t"}});
            reply_json(res, {{"messages", listed}, {"resultSizeEstimate", listed.size()}});
        });
        // Takes one path segment after “messages/”, so the plain list path does not match it.
        server.get(R"(/gmail/v1/users/me/messages/([^/]+))", [this](const httplib::Request& req,
                                                                    httplib::Response& res) {
            std::lock_guard lock(mutex);
            const std::string id = req.matches[1];
            // Checked before the lookup, so a broken message is still listed and fails only when
            // it is fetched.
            if (gmail_broken.count(id)) {
                reply_json(res, {{"error", {{"code", 500}, {"message", "Internal error"}}}}, 500);
                return;
            }
            for (const auto& m : gmail)
                if (m["id"] == id) return reply_json(res, m);
            reply_json(res, {{"error", {{"code", 404}, {"message", "Not Found"}}}}, 404);
        });
        server.post("/gmail/v1/users/me/messages/send", [this](const httplib::Request&,
                                                               httplib::Response& res) {
            std::lock_guard lock(mutex);
            if (gmail_send_status != 200) {
                reply_json(
                    res,
                    {{"error",
                      {{"code", gmail_send_status}, {"message", "Insufficient Permission"}}}},
                    gmail_send_status);
                return;
            }
            // The id is the same for each send; the confirmation “Sent via Gmail (18f-sent-1).”
            // expected by the tests comes from it.
            reply_json(res, {{"id", "18f-sent-1"}, {"threadId", "t"}, {"labelIds", {"SENT"}}});
        });
        server.get("/v1.0/me/mailFolders/inbox/messages", [this](const httplib::Request& req,
                                                                 httplib::Response& res) {
            std::lock_guard lock(mutex);
            if (graph_list_status != 200) {
                reply_json(
                    res,
                    {{"error", {{"code", "ErrorInternalServerError"}, {"message", "Server busy"}}}},
                    graph_list_status);
                return;
            }
            const std::size_t top = std::stoul(req.get_param_value("$top"));
            json value = json::array();
            for (std::size_t i = 0; i < graph.size() && i < top; ++i)
                value.push_back(graph[i]);
            reply_json(res, {{"value", value}});
        });
        server.post("/v1.0/me/sendMail", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            if (graph_send_status >= 400) {
                reply_json(
                    res,
                    {{"error", {{"code", "ErrorAccessDenied"}, {"message", "Access is denied."}}}},
                    graph_send_status);
                return;
            }
            res.status = graph_send_status;
        });
        // Started after the routes are in place. settings() needs the address of the running
        // server, so it is of use only from here on.
        server.start();
    }

    Settings settings() {
        Settings s;
        s.data_dir = dir / "data";
        s.gmail_base_url = server.url() + "/gmail/v1";
        s.graph_base_url = server.url() + "/v1.0";
        return s;
    }

    // Returns no value when the account is not connected, whereas the Graph loader below throws in
    // that case. Both capture the fixture, so services built from them must not outlive the test.
    GoogleTokenLoader google_tokens() {
        return [this]() -> std::optional<std::string> {
            if (!google_connected) return std::nullopt;
            return std::string(kGoogleToken);
        };
    }
    GraphTokenLoader graph_tokens() {
        return [this]() -> std::string {
            if (!graph_connected) throw std::runtime_error("Outlook Graph not connected");
            return kGraphToken;
        };
    }
    // Gmail, Graph, desktop: the same order in which the service asks them by default.
    MailProviders providers() { return {google_tokens(), graph_tokens(), desktop.factory()}; }

    // Each call builds a new service over the same store, so nothing held inside an earlier
    // service carries over. A test that sets something on the service, such as its clock, has to
    // keep the pointer.
    std::unique_ptr<MailService> service() {
        return std::make_unique<MailService>(*store, settings(), providers());
    }

    // Requests the fake server saw on a path.
    std::size_t count(const std::string& path) {
        // Compares the whole path, so a count for the message list does not include fetches of
        // single messages below it.
        std::size_t n = 0;
        for (const auto& r : server.requests())
            if (r.path == path) ++n;
        return n;
    }
};

}  // namespace tavrin::testing
