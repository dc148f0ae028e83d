// The part of the Outlook desktop object model (the automation objects of the installed Outlook
// application) that Tavrin uses: the calendar walk and event creation (OutlookConnector), and
// the inbox's items, one item by its EntryID and a sent message (desktop mail). An
// implementation wraps the automation objects of one platform; where there is none, each user
// reports that automation support is required. Every call may throw; the text of the exception
// is the object model's reason.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "services/event_time.hpp"

namespace tavrin {

// Identifiers of the object model.
inline constexpr std::string_view OUTLOOK_PROG_ID = "Outlook.Application";
inline constexpr std::string_view OUTLOOK_NAMESPACE = "MAPI";
inline constexpr int OUTLOOK_FOLDER_INBOX = 6;
inline constexpr int OUTLOOK_FOLDER_CALENDAR = 9;
inline constexpr int OUTLOOK_ITEM_MAIL = 0;
inline constexpr int OUTLOOK_ITEM_APPOINTMENT = 1;

// One item of a folder: an appointment of the calendar or a message of the inbox. A property the
// item does not have reads as nothing. Times are date-times without zone (local wall-clock time)
// or with one; anything else means the item has no usable time.
class OutlookItem {
  public:
    virtual ~OutlookItem() = default;
    virtual std::optional<std::string> entry_id() const { return std::nullopt; }
    virtual std::optional<std::string> subject() const { return std::nullopt; }
    virtual std::optional<std::string> body() const { return std::nullopt; }
    // Appointments.
    virtual CalendarValue start() const { return std::monostate{}; }
    virtual CalendarValue end() const { return std::monostate{}; }
    virtual std::optional<std::string> location() const { return std::nullopt; }
    // Messages.
    virtual std::optional<std::string> sender_name() const { return std::nullopt; }
    virtual std::optional<std::string> sender_email_address() const { return std::nullopt; }
    virtual CalendarValue received_time() const { return std::monostate{}; }
    // ReceivedTime as the object model writes it, for a value that is no time.
    virtual std::optional<std::string> received_text() const { return std::nullopt; }
    virtual std::optional<bool> unread() const { return std::nullopt; }
};

// A folder's item collection, or a restriction of it.
class OutlookItems {
  public:
    virtual ~OutlookItems() = default;
    // Recurring appointments appear as their single occurrences.
    virtual void set_include_recurrences(bool include) = 0;
    // Sorts by a property such as "[Start]" or "[ReceivedTime]".
    virtual void sort(std::string_view property, bool descending) = 0;
    // The items that match a filter such as "[Start] >= '05/03/2024 02:00 PM'".
    virtual std::unique_ptr<OutlookItems> restrict_to(std::string_view filter) = 0;
    // Visits the items in order while `visit` returns true. An error thrown by `visit` ends the
    // walk and reaches the caller.
    virtual void for_each(const std::function<bool(const OutlookItem&)>& visit) = 0;
};

class OutlookFolder {
  public:
    virtual ~OutlookFolder() = default;
    virtual std::unique_ptr<OutlookItems> items() = 0;
};

class OutlookNamespace {
  public:
    virtual ~OutlookNamespace() = default;
    virtual std::unique_ptr<OutlookFolder> default_folder(int folder_type) = 0;
    // The item with this EntryID; throws when there is none.
    virtual std::unique_ptr<OutlookItem> item_from_id(const std::string& entry_id) = 0;
};

// A new item, filled and then saved (an appointment) or sent (a message). Setting a property
// the item's kind does not have is the object model's error.
class OutlookNewItem {
  public:
    virtual ~OutlookNewItem() = default;
    virtual void set_subject(const std::string& subject) = 0;
    virtual void set_body(const std::string& body) = 0;
    // Appointments.
    virtual void set_start(std::chrono::local_seconds start) = 0;
    virtual void set_end(std::chrono::local_seconds end) = 0;
    virtual void set_location(const std::string& location) = 0;
    virtual void save() = 0;
    // Known once saved; absent or empty when the object model gives none.
    virtual std::optional<std::string> entry_id() const = 0;
    // Messages.
    virtual void set_to(const std::string& to) = 0;
    virtual void send() = 0;
};

class OutlookApplication {
  public:
    virtual ~OutlookApplication() = default;
    virtual std::unique_ptr<OutlookNamespace> get_namespace(std::string_view type) = 0;
    // OUTLOOK_ITEM_APPOINTMENT or OUTLOOK_ITEM_MAIL.
    virtual std::unique_ptr<OutlookNewItem> create_item(int item_type) = 0;
};

// Opens the application object with this programmatic identifier.
using OutlookApplicationFactory =
    std::function<std::unique_ptr<OutlookApplication>(std::string_view prog_id)>;

}  // namespace tavrin
