/*
 * Builds a self-signed TLS certificate and its private key, and leaves both as PEM files in a
 * given folder. Key, certificate fields, extensions, signature and files follow in that order,
 * since the signature covers what was set before it. A failing OpenSSL or file step throws through
 * one helper, and the owning pointers release what was already made.
 */
#include "support/tls_certificate.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace tavrin::testing {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct FileClose {
    // Not run for a null pointer, so a failed fopen never reaches fclose.
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("could not make the test certificate: ") + what);
}

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
// stores a copy, so the extension is freed here before the result is checked, and a throw leaks
// nothing.
void add_extension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, value);
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    check(added, value);
}

std::unique_ptr<std::FILE, FileClose> open_for_writing(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "wb"));
    check(file != nullptr, "cannot write the PEM file");
    return file;
}

}  // namespace

TlsCertificate make_tls_certificate(const std::filesystem::path& dir) {
    // A P-256 key: made in a moment, unlike an RSA key of a useful size.
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    std::unique_ptr<X509, CertificateFree> certificate(X509_new());
    check(certificate != nullptr, "certificate");
    X509* c = certificate.get();
    // X.509 counts versions from zero: 2 means version 3, the one that allows extensions.
    check(X509_set_version(c, 2) == 1, "version");
    check(ASN1_INTEGER_set(X509_get_serialNumber(c), 1) == 1, "serial number");
    // Starts a minute in the past, so a certificate used at once is already valid.
    check(X509_gmtime_adj(X509_getm_notBefore(c), -60) != nullptr, "start");
    check(X509_gmtime_adj(X509_getm_notAfter(c), 24L * 60 * 60) != nullptr, "end");
    check(X509_set_pubkey(c, key.get()) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(c);
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                                     0) == 1,
          "name");
    check(X509_set_issuer_name(c, name) == 1, "issuer");
    // Its own authority, valid for the loopback address the fake servers listen on.
    add_extension(c, NID_basic_constraints, "critical,CA:TRUE");
    // Hashes the public key, which must therefore be set by now.
    add_extension(c, NID_subject_key_identifier, "hash");
    add_extension(c, NID_subject_alt_name, "IP:127.0.0.1");
    check(X509_sign(c, key.get(), EVP_sha256()) > 0, "signature");

    TlsCertificate out{dir / "certificate.pem", dir / "key.pem"};
    // The temporary file handle closes at the end of the statement, which flushes the PEM text
    // before the path is returned.
    check(PEM_write_X509(open_for_writing(out.certificate).get(), c) == 1, "certificate file");
    // The null cipher writes the key unencrypted, so loading it needs no passphrase.
    check(PEM_write_PrivateKey(open_for_writing(out.key).get(), key.get(), nullptr, nullptr, 0,
                               nullptr, nullptr) == 1,
          "key file");
    return out;
}

}  // namespace tavrin::testing
