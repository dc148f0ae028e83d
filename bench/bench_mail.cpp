// Inbox triage of 25 Gmail messages against a fake Gmail whose every answer takes 50 ms: one
// list request and 25 message requests. Fetched one after another that is 26 round trips; the
// client fetches up to GmailClient::FETCH_PARALLELISM (25) at once, so the triage should cost
// about two.
// The figure `round_trips` is the triage's time over one bare round trip to the same server;
// `connections` the connections the server accepted per triage (26 if every request opened its
// own, none once the client's connections are open). The client keeps its connections, as the
// mail service does for the program's life: one triage before the timed ones opens them, and
// `first_round_trips` is that one's figure.
// The same listing over https on loopback, with a certificate made at start and trusted by the
// client's session: without kept connections each of the 26 requests would pay a TCP and a TLS
// handshake.
// Run: cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
//      cmake --build build-release --target bench_mail && build-release/bench/bench_mail
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mail/gmail_client.hpp"
#include "mail/mail_service.hpp"
#include "net/http_client.hpp"
#include "net/http_session.hpp"
#include "support/fake_server.hpp"
#include "support/tls_certificate.hpp"
#include "temp_store.hpp"

namespace {

using namespace std::chrono;
using nlohmann::json;

constexpr std::size_t MESSAGES = 25;
constexpr milliseconds DELAY{50};

// JSON with the type Google's APIs give. cpp-httplib compresses a body typed exactly
// "application/json" with brotli at its slowest setting: milliseconds of the fake server's time
// per answer, which the client would be charged for here.
void reply_google(httplib::Response& res, const json& body) {
    res.set_content(body.dump(), "application/json; charset=UTF-8");
}

struct SlowGmail {
    tavrin::testing::FakeServer server;

    SlowGmail() { routes(); }
    explicit SlowGmail(const tavrin::testing::TlsCertificate& tls) : server(tls) { routes(); }

    void routes() {
        // Enough workers that the server never queues the client's parallel requests.
        server.set_worker_threads(32);
        server.get("/ping", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(DELAY);
            reply_google(res, json::object());
        });
        server.get("/gmail/v1/users/me/messages",
                   [](const httplib::Request&, httplib::Response& res) {
                       std::this_thread::sleep_for(DELAY);
                       json listed = json::array();
                       for (std::size_t i = 0; i < MESSAGES; ++i)
                           listed.push_back({{"id", "m" + std::to_string(i)}});
                       reply_google(res, {{"messages", listed}});
                   });
        server.get(R"(/gmail/v1/users/me/messages/(m\d+))", [](const httplib::Request& req,
                                                               httplib::Response& res) {
            std::this_thread::sleep_for(DELAY);
            const std::string id = req.matches[1];
            reply_google(
                res, {{"id", id},
                      {"snippet", "Numbers for the quarterly review, can you check?"},
                      {"labelIds", {"INBOX", "UNREAD"}},
                      {"payload",
                       {{"headers",
                         {{{"name", "From"}, {"value", "Dana <dana@example.com>"}},
                          {{"name", "Subject"}, {"value", "Budget " + id}},
                          {{"name", "Date"}, {"value", "Tue, 5 May 2026 09:00:00 +0000"}}}}}}});
        });
        server.start();
    }
};

double seconds_of(const std::function<void()>& work) {
    const auto start = steady_clock::now();
    work();
    return duration<double>(steady_clock::now() - start).count();
}

// The median of five requests to `url`, each through `send`.
double seconds_of_round_trip(const std::string& url,
                             const std::function<void(const tavrin::HttpRequest&)>& send) {
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        tavrin::HttpRequest request;
        request.url = url;
        times.push_back(seconds_of([&] { send(request); }));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Runs `triage` once untimed, which opens the client's connections, then once per iteration.
void measure(benchmark::State& state, const tavrin::testing::FakeServer& server,
             double round_trip, const std::function<void()>& triage) {
    const double first = seconds_of(triage);
    const std::size_t connections_before = server.connections();
    double total = 0;
    for (auto _ : state) total += seconds_of(triage);
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["round_trips"] = total / iterations / round_trip;
    state.counters["first_round_trips"] = first / round_trip;
    state.counters["round_trip_ms"] = round_trip * 1000;
    state.counters["connections"] =
        static_cast<double>(server.connections() - connections_before) / iterations;
}

void BM_OneRoundTrip(benchmark::State& state) {
    SlowGmail gmail;
    for (auto _ : state) {
        tavrin::HttpRequest request;
        request.url = gmail.server.url() + "/ping";
        benchmark::DoNotOptimize(tavrin::http_send(request));
    }
}
BENCHMARK(BM_OneRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TriageOf25Messages(benchmark::State& state) {
    SlowGmail gmail;
    tavrin::bench::TempStore temp;
    tavrin::Settings settings;
    settings.data_dir = temp.dir;
    settings.gmail_base_url = gmail.server.url() + "/gmail/v1";
    tavrin::MailProviders providers;
    providers.google = [] { return std::optional<std::string>("bench-token"); };
    tavrin::MailService mail(*temp.store, settings, std::move(providers));

    // A fresh connection each: on loopback a TCP handshake costs next to nothing.
    const double round_trip = seconds_of_round_trip(
        gmail.server.url() + "/ping", [](const tavrin::HttpRequest& r) { tavrin::http_send(r); });
    measure(state, gmail.server, round_trip, [&] {
        if (mail.triage_inbox(MESSAGES).find("25 of 25") == std::string::npos)
            state.SkipWithError("triage did not list 25");
    });
}
BENCHMARK(BM_TriageOf25Messages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TlsListOf25Messages(benchmark::State& state) {
    tavrin::bench::TempStore temp;  // for its folder: the key and certificate go there
    const tavrin::testing::TlsCertificate tls = tavrin::testing::make_tls_certificate(temp.dir);
    SlowGmail gmail(tls);
    const tavrin::HttpSessionOptions trusting{tavrin::GmailClient::FETCH_PARALLELISM,
                                              tls.certificate.string()};
    tavrin::GmailClient client(
        gmail.server.url() + "/gmail/v1", [] { return std::optional<std::string>("bench-token"); },
        std::make_shared<tavrin::HttpSession>(trusting));

    // Over a connection already open (the median leaves the first ping's handshakes out): the
    // answer's own time, as in a listing once the client's connections are there.
    tavrin::HttpSession pings(trusting);
    const double round_trip = seconds_of_round_trip(
        gmail.server.url() + "/ping", [&](const tavrin::HttpRequest& r) { pings.send(r); });
    measure(state, gmail.server, round_trip, [&] {
        if (client.list_messages(MESSAGES).size() != MESSAGES)
            state.SkipWithError("the listing did not give 25");
    });
}
BENCHMARK(BM_TlsListOf25Messages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
