// The Google credential of the installed-app sign-in, as the token file keeps it: one JSON
// object with the access token, the refresh token, the token endpoint, the client identity,
// the granted scopes and the access token's expiry (an absolute UTC time). The field names are
// those of Google's own "authorized user" files, so files written by earlier installs read too.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavrin {

struct GoogleCredential {
    std::string access_token;
    std::string refresh_token;
    std::string token_uri;
    std::string client_id;
    std::string client_secret;
    std::vector<std::string> scopes;
    std::optional<std::chrono::sys_seconds> expiry;  // absent: not known, taken as valid

    // Expired at `now`, with a minute to spare so a token does not lapse during a request.
    bool expired(std::chrono::sys_seconds now) const;

    nlohmann::json to_json() const;
    // Absent when the value is no object. Missing members read as empty.
    static std::optional<GoogleCredential> from_json(const nlohmann::json& value);
};

// An absolute UTC time as the token file writes it: 2026-03-14T09:05:00Z.
std::string google_expiry_text(std::chrono::sys_seconds when);
// Reads that form and the ones other writers use: an optional fraction of a second and "Z", an
// offset ("+01:00") or nothing (taken as UTC). Absent when it does not read.
std::optional<std::chrono::sys_seconds> parse_google_expiry(std::string_view text);

}  // namespace tavrin
