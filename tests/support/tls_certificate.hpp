// A key and a self-signed certificate for 127.0.0.1, made afresh when a test or benchmark runs:
// the fake server answers https with them, and the client is told to trust the certificate.
#pragma once

#include <filesystem>

namespace tavrin::testing {

struct TlsCertificate {
    std::filesystem::path certificate;  // PEM; also the authority the client trusts
    std::filesystem::path key;          // PEM, unencrypted
};

// Writes certificate.pem and key.pem into `dir`; throws std::runtime_error when OpenSSL fails.
TlsCertificate make_tls_certificate(const std::filesystem::path& dir);

}  // namespace tavrin::testing
