/*
 * Draws bytes from libsodium and turns them into text: UUIDs, hexadecimal or URL-safe base64. Each
 * generating function calls ensure_sodium() before it draws, except that a request for zero UUIDs
 * returns early. The comparison at the end draws nothing and skips that step.
 */
#include "util/random.hpp"

#include <sodium.h>

#include <array>
#include <stdexcept>
#include <vector>

namespace tavrin {
namespace {

void ensure_sodium() {
    // Runs once, even when threads race here; sodium_init() returns 1 if the library was already
    // set up, hence >= 0. A failure is remembered, so later calls throw too.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("The random number source could not be initialised.");
}

std::string to_hex(const unsigned char* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0xf]);
    }
    return out;
}

// The text form of a version 4 UUID from 16 random bytes.
std::string uuid_text(unsigned char* b) {
    // Changes `b` in place, keeping the low four bits: 0xff becomes 0x4f.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(36, '-');
    std::size_t at = 0;
    for (int i = 0; i < 16; ++i) {
        // The text starts as all dashes, so skipping a position leaves one: before byte 4, `at`
        // moves from 8 to 9.
        if (i == 4 || i == 6 || i == 8 || i == 10) ++at;  // the dashes
        text[at++] = kDigits[b[i] >> 4];
        text[at++] = kDigits[b[i] & 0xf];
    }
    return text;
}

}  // namespace

std::string random_uuid() {
    ensure_sodium();
    std::array<unsigned char, 16> b{};
    randombytes_buf(b.data(), b.size());
    return uuid_text(b.data());
}

std::vector<std::string> random_uuids(std::size_t count) {
    if (count == 0)
        return {};
    ensure_sodium();
    // The system hands out random bytes 256 at a time, a system call each: one random seed,
    // stretched by ChaCha20, gives them all.
    std::array<unsigned char, randombytes_SEEDBYTES> seed{};
    randombytes_buf(seed.data(), seed.size());
    std::vector<unsigned char> bytes(count * 16);
    randombytes_buf_deterministic(bytes.data(), bytes.size(), seed.data());
    // Whoever holds the seed can regenerate the whole batch.
    sodium_memzero(seed.data(), seed.size());
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(uuid_text(bytes.data() + i * 16));
    return out;
}

std::string random_base64url(std::size_t count) {
    ensure_sodium();
    std::vector<unsigned char> raw(count);
    randombytes_buf(raw.data(), raw.size());
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The length includes the terminating NUL: 32 bytes need 44, and the resize below leaves 43
    // characters.
    std::string text(sodium_base64_ENCODED_LEN(count, variant), '\0');
    sodium_bin2base64(text.data(), text.size(), raw.data(), raw.size(), variant);
    sodium_memzero(raw.data(), raw.size());
    text.resize(text.find('\0'));
    return text;
}

bool same_secret(std::string_view a, std::string_view b) {
    // sodium_memcmp reads a.size() bytes from both sides, so the sizes must match first.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string random_hex(std::size_t count) {
    ensure_sodium();
    std::vector<unsigned char> b(count);
    randombytes_buf(b.data(), b.size());
    return to_hex(b.data(), b.size());
}

}  // namespace tavrin
