// The part of the Outlook desktop object model (the automation objects of the installed Outlook
// application) that desktop mail uses: the inbox's items, one item by its EntryID, and a new
// mail item that is sent. An implementation wraps the automation objects of one platform; where
// there is none, OutlookMailClient reports that automation support is required. Every call may
// throw; the text of the exception is the object model's reason.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "services/event_time.hpp"

namespace tavrin {

inline constexpr int OUTLOOK_FOLDER_INBOX = 6;
inline constexpr int OUTLOOK_ITEM_MAIL = 0;

// One item of a mail folder.
class OutlookMailItem {
  public:
    virtual ~OutlookMailItem() = default;
    virtual std::optional<std::string> entry_id() const = 0;
    virtual std::optional<std::string> subject() const = 0;
    virtual std::optional<std::string> body() const = 0;
    virtual std::optional<std::string> sender_name() const = 0;
    virtual std::optional<std::string> sender_email_address() const = 0;
    // ReceivedTime: a date-time with or without zone; nothing when it is no time value.
    virtual CalendarValue received_time() const = 0;
    // ReceivedTime as the object model writes it, for a value that is no time.
    virtual std::optional<std::string> received_text() const = 0;
    // UnRead, when the item has it.
    virtual std::optional<bool> unread() const = 0;
};

class OutlookMailItems {
  public:
    virtual ~OutlookMailItems() = default;
    // Sorts by a property such as "[ReceivedTime]".
    virtual void sort(std::string_view property, bool descending) = 0;
    // Visits the items in order while `visit` returns true. An error thrown by `visit` ends the
    // walk and reaches the caller.
    virtual void for_each(const std::function<bool(const OutlookMailItem&)>& visit) = 0;
};

class OutlookMailFolder {
  public:
    virtual ~OutlookMailFolder() = default;
    virtual std::unique_ptr<OutlookMailItems> items() = 0;
};

class OutlookMailNamespace {
  public:
    virtual ~OutlookMailNamespace() = default;
    virtual std::unique_ptr<OutlookMailFolder> default_folder(int folder_type) = 0;
    // The item with this EntryID; throws when there is none.
    virtual std::unique_ptr<OutlookMailItem> item_from_id(const std::string& entry_id) = 0;
};

// A new mail item, filled and then sent.
class OutlookNewMail {
  public:
    virtual ~OutlookNewMail() = default;
    virtual void set_to(const std::string& to) = 0;
    virtual void set_subject(const std::string& subject) = 0;
    virtual void set_body(const std::string& body) = 0;
    virtual void send() = 0;
};

class OutlookMailApplication {
  public:
    virtual ~OutlookMailApplication() = default;
    virtual std::unique_ptr<OutlookMailNamespace> get_namespace(std::string_view type) = 0;
    virtual std::unique_ptr<OutlookNewMail> create_mail(int item_type) = 0;
};

// Opens the application object with this programmatic identifier ("Outlook.Application").
using OutlookMailApplicationFactory =
    std::function<std::unique_ptr<OutlookMailApplication>(std::string_view prog_id)>;

}  // namespace tavrin
