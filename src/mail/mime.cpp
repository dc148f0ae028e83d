#include "mail/mime.hpp"

#include <gmime/gmime.h>
#include <sodium.h>

#include <memory>
#include <mutex>

namespace tavrin {

namespace {

// GMime sets up its charset tables and parser state once per process; every use goes through
// here first.
void ensure_gmime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

struct GObjectUnref {
    void operator()(void* object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(char* text) const { g_free(text); }
};

}  // namespace

std::string compose_plain_message(std::string_view to, std::string_view subject,
                                  std::string_view body) {
    ensure_gmime();
    const std::string to_text(to);
    const std::string subject_text(subject);
    const std::string body_text(body);

    GObjectPtr<InternetAddressList> recipients(
        internet_address_list_parse(nullptr, to_text.c_str()));
    if (!recipients || internet_address_list_length(recipients.get()) == 0) {
        throw MailAddressError("No e-mail address in “" + to_text + "”.");
    }

    // A name outside ASCII is encoded in UTF-8, never in a smaller legacy charset GMime might
    // pick, the same as the subject.
    for (int i = 0; i < internet_address_list_length(recipients.get()); ++i) {
        internet_address_set_charset(internet_address_list_get_address(recipients.get(), i),
                                     "utf-8");
    }

    GObjectPtr<GMimeMessage> message(g_mime_message_new(TRUE));
    internet_address_list_append(g_mime_message_get_addresses(message.get(), GMIME_ADDRESS_TYPE_TO),
                                 recipients.get());
    g_mime_message_set_subject(message.get(), subject_text.c_str(), "utf-8");

    GObjectPtr<GMimeTextPart> part(g_mime_text_part_new_with_subtype("plain"));
    g_mime_text_part_set_text(part.get(), body_text.c_str());
    // set_text picks us-ascii for plain ASCII; the message always says what it is.
    g_mime_text_part_set_charset(part.get(), "utf-8");
    g_mime_part_set_content_encoding(GMIME_PART(part.get()), GMIME_CONTENT_ENCODING_BASE64);
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(part.get()));

    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    std::unique_ptr<char, GFree> text(
        g_mime_object_to_string(GMIME_OBJECT(message.get()), options));
    g_mime_format_options_free(options);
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
