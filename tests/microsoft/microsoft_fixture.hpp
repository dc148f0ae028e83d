// A store, a fake Microsoft peer on 127.0.0.1, a fixed clock whose waits advance it, and a
// token file sealed with a key of the test's own folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../db/store_fixture.hpp"
#include "microsoft/outlook_connector.hpp"
#include "platform/credential_file.hpp"
#include "support/fake_server.hpp"
#include "support/time_zone.hpp"

namespace tavrin::testing {

using namespace std::chrono;

class MicrosoftTest : public StoreTest {
  protected:
    ScopedTimeZone tz{"<+02>-2"};
    FakeServer server;
    // 2024-05-01 12:30 UTC, 14:30 on the local clock.
    sys_seconds clock = sys_days{2024y / May / 1} + 12h + 30min;
    std::mutex waits_mutex;
    std::vector<seconds> waits;
    DataProtector protector{dir / "config" / "Tavrin"};

    Settings settings() {
        Settings s;
        s.data_dir = dir / "data";
        s.azure_client_id = "client-1";
        s.microsoft_authority_url = server.url() + "/common";
        s.graph_base_url = server.url() + "/v1.0";
        return s;
    }

    // Waits are recorded and move the clock on instead of taking time.
    GraphAuthHooks hooks() {
        GraphAuthHooks h;
        h.now = [this] {
            std::lock_guard lock(waits_mutex);
            return system_clock::time_point{clock};
        };
        h.sleep = [this](seconds wait, std::stop_token) {
            std::lock_guard lock(waits_mutex);
            waits.push_back(wait);
            clock += wait;
            return true;
        };
        h.protector = protector;
        return h;
    }
    OutlookConnectorOptions options() {
        OutlookConnectorOptions o;
        o.now = hooks().now;
        return o;
    }

    // A connector with a Microsoft account of its own.
    std::unique_ptr<OutlookConnector> connector(OutlookConnectorOptions o, GraphAuthHooks h) {
        accounts.push_back(std::make_unique<GraphAuth>(settings(), std::move(h)));
        return std::make_unique<OutlookConnector>(*store, settings(), *accounts.back(),
                                                  std::move(o));
    }
    std::unique_ptr<OutlookConnector> connector(OutlookConnectorOptions o) {
        return connector(std::move(o), hooks());
    }
    std::unique_ptr<OutlookConnector> connector() { return connector(options()); }
    std::vector<std::unique_ptr<GraphAuth>> accounts;

    CredentialFile token_file() {
        return CredentialFile(dir / "data" / "outlook_graph_token.json", protector);
    }
    // A stored sign-in whose access token lasts `left` from now.
    void store_token(seconds left = 3600s, bool with_refresh = true) {
        nlohmann::json token = {{"access_token", "AT-SECRET-1"},
                                {"token_type", "Bearer"},
                                {"expires_at", (clock + left).time_since_epoch().count()}};
        if (with_refresh) token["refresh_token"] = "RT-SECRET-1";
        token_file().save(token);
    }
};

}  // namespace tavrin::testing
