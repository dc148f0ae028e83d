// Reads a message back with GMime, as a receiving mail program would: decoded subject,
// recipients and body text.
#pragma once

#include <gmime/gmime.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace tavrin::testing {

struct DecodedMail {
    std::string subject;
    std::string to;          // the recipients, decoded, as GMime writes them for display
    std::string to_address;  // the first recipient's bare address
    std::string to_name;     // its display name
    std::string body;        // the text part, decoded
    std::string charset;
    std::string transfer_encoding;
};

inline DecodedMail decode_mail(const std::string& raw) {
    g_mime_init();  // GMime counts its initialisations; a second call does nothing new
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(raw.data(), raw.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    g_object_unref(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    if (!message) throw std::runtime_error("GMime could not read the message");

    DecodedMail out;
    if (const char* subject = g_mime_message_get_subject(message)) out.subject = subject;
    InternetAddressList* to = g_mime_message_get_to(message);
    if (char* text = internet_address_list_to_string(to, nullptr, FALSE)) {
        out.to = text;
        g_free(text);
    }
    if (internet_address_list_length(to) > 0) {
        InternetAddress* first = internet_address_list_get_address(to, 0);
        if (const char* name = internet_address_get_name(first)) out.to_name = name;
        if (INTERNET_ADDRESS_IS_MAILBOX(first))
            out.to_address = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(first));
    }
    GMimeObject* body = g_mime_message_get_mime_part(message);
    if (body && GMIME_IS_TEXT_PART(body)) {
        char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(body));
        if (text) {
            out.body = text;
            g_free(text);
        }
        if (const char* charset = g_mime_text_part_get_charset(GMIME_TEXT_PART(body)))
            out.charset = charset;
        out.transfer_encoding =
            g_mime_content_encoding_to_string(g_mime_part_get_content_encoding(GMIME_PART(body)));
    }
    g_object_unref(message);
    return out;
}

// URL-safe base64 back to bytes (padding optional).
inline std::string base64url_decode(std::string text) {
    for (char& c : text) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    while (text.size() % 4)
        text += '=';
    gsize length = 0;
    guchar* bytes = g_base64_decode(text.c_str(), &length);
    std::string out(reinterpret_cast<const char*>(bytes), length);
    g_free(bytes);
    return out;
}

}  // namespace tavrin::testing
