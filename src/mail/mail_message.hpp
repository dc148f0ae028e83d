// One mail message as every provider delivers it: which provider, its id there, the sender,
// subject, a short preview and when it arrived, all as the provider gave them (texts may hold
// anything a sender wrote: show them through printable_for_terminal). The read state is known
// when the provider reports it.
#pragma once

#include <optional>
#include <string>

namespace tavrin {

inline constexpr const char* MAIL_PROVIDER_GMAIL = "gmail";
inline constexpr const char* MAIL_PROVIDER_GRAPH = "outlook_graph";
inline constexpr const char* MAIL_PROVIDER_DESKTOP = "outlook_com";

struct MailMessage {
    std::string provider;
    std::string id;
    std::string from;
    std::string subject;
    std::string snippet;
    std::string received;
    std::optional<bool> unread;  // absent: the provider gave no read state
};

}  // namespace tavrin
