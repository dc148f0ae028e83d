#include "mail/mime.hpp"

#include <gmime/gmime.h>
#include <sodium.h>

#include <memory>
#include <stdexcept>

#include "util/shared_library.hpp"

namespace tavrin {

namespace {

// GMime, with GLib and GIO behind it, is a dozen libraries that only sending needs: it is
// opened on the first message composed, never at start, so `tavrin ask` does not map them.
// The header gives the types and constants; every call goes through these pointers. GObject
// casts are plain casts here (each GMime object starts with its parent), because the checked
// cast macros would call into GObject at link time.
struct GMimeLibrary {
    void (*init)();
    void (*object_unref)(gpointer);
    void (*free)(gpointer);
    InternetAddressList* (*address_list_parse)(GMimeParserOptions*, const char*);
    int (*address_list_length)(InternetAddressList*);
    InternetAddress* (*address_list_get_address)(InternetAddressList*, int);
    void (*address_set_charset)(InternetAddress*, const char*);
    void (*address_list_append)(InternetAddressList*, InternetAddressList*);
    GMimeMessage* (*message_new)(gboolean);
    InternetAddressList* (*message_get_addresses)(GMimeMessage*, GMimeAddressType);
    void (*message_set_subject)(GMimeMessage*, const char*, const char*);
    void (*message_set_mime_part)(GMimeMessage*, GMimeObject*);
    GMimeTextPart* (*text_part_new_with_subtype)(const char*);
    void (*text_part_set_text)(GMimeTextPart*, const char*);
    void (*text_part_set_charset)(GMimeTextPart*, const char*);
    void (*part_set_content_encoding)(GMimePart*, GMimeContentEncoding);
    GMimeFormatOptions* (*format_options_new)();
    void (*format_options_set_newline_format)(GMimeFormatOptions*, GMimeNewLineFormat);
    void (*format_options_free)(GMimeFormatOptions*);
    char* (*object_to_string)(GMimeObject*, GMimeFormatOptions*);

    explicit GMimeLibrary(const char* soname) {
        try {
            SharedLibrary library(soname);
            library.resolve("g_mime_init", init);
            library.resolve("g_object_unref", object_unref);
            library.resolve("g_free", free);
            library.resolve("internet_address_list_parse", address_list_parse);
            library.resolve("internet_address_list_length", address_list_length);
            library.resolve("internet_address_list_get_address", address_list_get_address);
            library.resolve("internet_address_set_charset", address_set_charset);
            library.resolve("internet_address_list_append", address_list_append);
            library.resolve("g_mime_message_new", message_new);
            library.resolve("g_mime_message_get_addresses", message_get_addresses);
            library.resolve("g_mime_message_set_subject", message_set_subject);
            library.resolve("g_mime_message_set_mime_part", message_set_mime_part);
            library.resolve("g_mime_text_part_new_with_subtype", text_part_new_with_subtype);
            library.resolve("g_mime_text_part_set_text", text_part_set_text);
            library.resolve("g_mime_text_part_set_charset", text_part_set_charset);
            library.resolve("g_mime_part_set_content_encoding", part_set_content_encoding);
            library.resolve("g_mime_format_options_new", format_options_new);
            library.resolve("g_mime_format_options_set_newline_format",
                            format_options_set_newline_format);
            library.resolve("g_mime_format_options_free", format_options_free);
            library.resolve("g_mime_object_to_string", object_to_string);
            // Charset tables and parser state, once per process; never closed after.
            init();
            library.keep();
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(
                std::string("Mail cannot be composed: GMime could not be loaded: ") + e.what());
        }
    }
};

const GMimeLibrary& gmime() {
    // Initialised once; a caller that finds it failing tries again next time.
    static const GMimeLibrary library("libgmime-3.0.so.0");
    return library;
}

struct GObjectUnref {
    void operator()(void* object) const {
        if (object) gmime().object_unref(object);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(char* text) const { gmime().free(text); }
};

}  // namespace

std::string compose_plain_message(std::string_view to, std::string_view subject,
                                  std::string_view body) {
    const GMimeLibrary& g = gmime();
    const std::string to_text(to);
    const std::string subject_text(subject);
    const std::string body_text(body);

    GObjectPtr<InternetAddressList> recipients(g.address_list_parse(nullptr, to_text.c_str()));
    if (!recipients || g.address_list_length(recipients.get()) == 0) {
        throw MailAddressError("No e-mail address in “" + to_text + "”.");
    }

    // A name outside ASCII is encoded in UTF-8, never in a smaller legacy charset GMime might
    // pick, the same as the subject.
    for (int i = 0; i < g.address_list_length(recipients.get()); ++i)
        g.address_set_charset(g.address_list_get_address(recipients.get(), i), "utf-8");

    GObjectPtr<GMimeMessage> message(g.message_new(TRUE));
    g.address_list_append(g.message_get_addresses(message.get(), GMIME_ADDRESS_TYPE_TO),
                          recipients.get());
    g.message_set_subject(message.get(), subject_text.c_str(), "utf-8");

    GObjectPtr<GMimeTextPart> part(g.text_part_new_with_subtype("plain"));
    g.text_part_set_text(part.get(), body_text.c_str());
    // set_text picks us-ascii for plain ASCII; the message always says what it is.
    g.text_part_set_charset(part.get(), "utf-8");
    g.part_set_content_encoding(reinterpret_cast<GMimePart*>(part.get()),
                                GMIME_CONTENT_ENCODING_BASE64);
    g.message_set_mime_part(message.get(), reinterpret_cast<GMimeObject*>(part.get()));

    GMimeFormatOptions* options = g.format_options_new();
    g.format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    std::unique_ptr<char, GFree> text(
        g.object_to_string(reinterpret_cast<GMimeObject*>(message.get()), options));
    g.format_options_free(options);
    return text ? std::string(text.get()) : std::string();
}

std::string base64url_encode(std::string_view bytes) {
    const int variant = sodium_base64_VARIANT_URLSAFE;
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variant);
    out.resize(out.size() - 1);  // the terminating NUL sodium writes
    return out;
}

}  // namespace tavrin
