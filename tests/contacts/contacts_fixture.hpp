// Fake contact peers on 127.0.0.1 — the People API's connections list and Microsoft Graph's
// /me/contacts, both paged — with a store in the test's own folder.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../db/store_fixture.hpp"
#include "contacts/contacts_service.hpp"
#include "support/fake_server.hpp"

namespace tavrin::testing {

using nlohmann::json;

inline constexpr const char* kContactsGoogleToken = "ya29.PEOPLE-SECRET";
inline constexpr const char* kContactsGraphToken = "EwB-CONTACTS-SECRET";

// Builds one entry of a connections page. An empty name, email or company leaves its key out
// altogether instead of sending an empty value, so a test can describe a sparse person.
inline json person(const std::string& resource, const std::string& name, const std::string& email,
                   const std::string& company = {}) {
    json p{{"resourceName", resource}, {"etag", "e"}};
    // json::array fixes the outer level as a list and the inner braces make one object, giving
    // [{"displayName": name}].
    if (!name.empty()) p["names"] = json::array({{{"displayName", name}}});
    if (!email.empty()) p["emailAddresses"] = json::array({{{"value", email}}});
    if (!company.empty()) p["organizations"] = json::array({{{"name", company}}});
    return p;
}

inline json graph_contact(const std::string& id, const std::string& name,
                          const std::string& email) {
    // Unlike person(), this writes the address entry even when the email is empty. No mobile phone
    // or company is ever set, so a test that needs them builds its own JSON.
    return {{"id", id},
            {"displayName", name},
            {"emailAddresses", json::array({{{"name", name}, {"address", email}}})},
            {"businessPhones", json::array()}};
}

// The fake services hand out `people_pages` and `graph_pages` one page per request; a status
// other than 200 makes that provider fail.
class ContactsTest : public StoreTest {
  protected:
    FakeServer server;
    // Held by both handlers while they read the page lists and failure settings. The tests change
    // those without it, so they must do so only before or after a sync, not during one.
    std::mutex mutex;
    // One empty page, not zero pages: the handler's at(0) would throw on an empty outer list, even
    // for the first request.
    std::vector<std::vector<json>> people_pages{{}};
    std::vector<std::vector<json>> graph_pages{{}};
    int people_status = 200;
    // Counted from zero. With -1 no page matches, because a requested index is never negative.
    int people_fail_page = -1;    // this page answers 500
    std::string graph_next_base;  // where the next links point; empty: this server
    int graph_status = 200;
    bool google_connected = true;
    bool graph_connected = true;

    void SetUp() override {
        server.get("/v1/people/me/connections", [this](const httplib::Request& req,
                                                       httplib::Response& res) {
            std::lock_guard lock(mutex);
            if (people_status != 200) {
                reply_json(res,
                           {{"error",
                             {{"code", people_status},
                              {"message", "The caller does not have permission"}}}},
                           people_status);
                return;
            }
            // Page n is asked for with the token "page-n" (none for the first).
            std::size_t page = 0;
            // Dropping the five characters of "page-" leaves the index: "page-2" becomes 2.
            if (req.has_param("pageToken"))
                page = std::stoul(req.get_param_value("pageToken").substr(5));
            // Tested per page, so earlier pages still succeed: with people_fail_page at 2,
            // requests for pages 0 and 1 are answered and the third gets the 500.
            if (static_cast<int>(page) == people_fail_page) {
                reply_json(res, {{"error", {{"code", 500}, {"message", "Backend Error"}}}}, 500);
                return;
            }
            // totalPeople stays 0 whatever the page holds; only nextPageToken tells the client
            // whether to go on.
            json answer{{"connections", people_pages.at(page)}, {"totalPeople", 0}};
            // With three pages, page 0 hands out "page-1", page 1 hands out "page-2", and page 2
            // carries no token, which ends the listing.
            if (page + 1 < people_pages.size())
                answer["nextPageToken"] = "page-" + std::to_string(page + 1);
            reply_json(res, answer);
        });
        server.get("/v1.0/me/contacts", [this](const httplib::Request& req,
                                               httplib::Response& res) {
            std::lock_guard lock(mutex);
            if (graph_status != 200) {
                reply_json(
                    res,
                    {{"error", {{"code", "ErrorAccessDenied"}, {"message", "Access is denied."}}}},
                    graph_status);
                return;
            }
            std::size_t page = 0;
            if (req.has_param("page")) page = std::stoul(req.get_param_value("page"));
            json answer{{"value", graph_pages.at(page)}};
            // Here the continuation is a whole URL and not a token. A test that sets
            // graph_next_base therefore decides which host the client is told to visit next, while
            // the path and page number stay the same.
            if (page + 1 < graph_pages.size())
                answer["@odata.nextLink"] =
                    (graph_next_base.empty() ? server.url() + "/v1.0" : graph_next_base) +
                    "/me/contacts?page=" + std::to_string(page + 1);
            reply_json(res, answer);
        });
        server.start();
    }

    Settings settings() {
        Settings s;
        s.data_dir = dir / "data";
        s.people_base_url = server.url() + "/v1";
        s.graph_base_url = server.url() + "/v1.0";
        return s;
    }

    // The two callbacks report a missing sign-in differently: google returns nullopt, graph
    // throws. Both capture the fixture and read its flag on each call, so the fixture must outlive
    // any service built from them.
    ContactsProviders providers() {
        ContactsProviders p;
        p.google = [this]() -> std::optional<std::string> {
            if (!google_connected) return std::nullopt;
            return std::string(kContactsGoogleToken);
        };
        p.graph = [this]() -> std::string {
            if (!graph_connected) throw std::runtime_error("Outlook Graph not connected");
            return kContactsGraphToken;
        };
        return p;
    }

    // Copies the matching requests in the order the server lists them. The path is compared whole
    // and without its query, so every page of one listing is included.
    std::vector<RecordedRequest> requests_to(const std::string& path) {
        std::vector<RecordedRequest> out;
        for (auto& r : server.requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
};

}  // namespace tavrin::testing
