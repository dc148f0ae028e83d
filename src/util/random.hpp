// Cryptographically random values (libsodium).
#pragma once

#include <cstddef>
#include <string>

namespace tavrin {

// A random (version 4) UUID in its 36-character lower-case text form.
std::string random_uuid();
// `count` random bytes as lower-case hexadecimal text.
std::string random_hex(std::size_t count);

}  // namespace tavrin
