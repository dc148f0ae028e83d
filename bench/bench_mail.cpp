// Inbox triage of 25 Gmail messages against a fake Gmail whose every answer takes 50 ms: one
// list request and 25 message requests. Fetched one after another that is 26 round trips; the
// client fetches up to GmailClient::FETCH_PARALLELISM at once, so the triage should cost about
// three.
// The figure `round_trips` is the triage's time over one bare round trip to the same server.
// Run: cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
//      cmake --build build-release --target bench_mail && build-release/bench/bench_mail
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mail/mail_service.hpp"
#include "net/http_client.hpp"
#include "support/fake_server.hpp"
#include "temp_store.hpp"

namespace {

using namespace std::chrono;
using nlohmann::json;

constexpr int MESSAGES = 25;
constexpr milliseconds DELAY{50};

struct SlowGmail {
    tavrin::testing::FakeServer server;

    SlowGmail() {
        // Enough workers that the server never queues the client's parallel requests.
        server.set_worker_threads(32);
        server.get("/ping", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(DELAY);
            tavrin::testing::reply_json(res, json::object());
        });
        server.get("/gmail/v1/users/me/messages",
                   [](const httplib::Request&, httplib::Response& res) {
                       std::this_thread::sleep_for(DELAY);
                       json listed = json::array();
                       for (int i = 0; i < MESSAGES; ++i)
                           listed.push_back({{"id", "m" + std::to_string(i)}});
                       tavrin::testing::reply_json(res, {{"messages", listed}});
                   });
        server.get(R"(/gmail/v1/users/me/messages/(m\d+))", [](const httplib::Request& req,
                                                               httplib::Response& res) {
            std::this_thread::sleep_for(DELAY);
            const std::string id = req.matches[1];
            tavrin::testing::reply_json(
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

double seconds_of_round_trip(const std::string& url) {
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        const auto start = steady_clock::now();
        tavrin::HttpRequest request;
        request.url = url;
        tavrin::http_send(request);
        times.push_back(duration<double>(steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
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

    const double round_trip = seconds_of_round_trip(gmail.server.url() + "/ping");
    double total = 0;
    for (auto _ : state) {
        const auto start = steady_clock::now();
        const std::string text = mail.triage_inbox(MESSAGES);
        total += duration<double>(steady_clock::now() - start).count();
        if (text.find("25 of 25") == std::string::npos)
            state.SkipWithError("triage did not list 25");
    }
    state.counters["round_trips"] = total / static_cast<double>(state.iterations()) / round_trip;
    state.counters["round_trip_ms"] = round_trip * 1000;
}
BENCHMARK(BM_TriageOf25Messages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
