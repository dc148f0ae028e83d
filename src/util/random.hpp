// Cryptographically random values (libsodium).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// A random (version 4) UUID in its 36-character lower-case text form.
std::string random_uuid();
// `count` of them, drawn at once.
std::vector<std::string> random_uuids(std::size_t count);
// `count` random bytes as lower-case hexadecimal text.
std::string random_hex(std::size_t count);
// `count` random bytes as URL-safe base64 without padding (a sign-in's `state`, a verifier).
std::string random_base64url(std::size_t count);
// Whether two secrets are equal, compared in constant time.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace tavrin
