// The part of the Outlook desktop object model (the automation objects of the installed Outlook
// application) that the desktop calendar walk and event creation use. An implementation wraps
// the automation objects of one platform; where there is none, OutlookConnector reports that
// automation support is required. Every call may throw; the text of the exception is the
// object model's reason.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "services/event_time.hpp"

namespace tavrin {

// Identifiers of the object model.
inline constexpr std::string_view OUTLOOK_PROG_ID = "Outlook.Application";
inline constexpr std::string_view OUTLOOK_NAMESPACE = "MAPI";
inline constexpr int OUTLOOK_FOLDER_CALENDAR = 9;
inline constexpr int OUTLOOK_ITEM_APPOINTMENT = 1;

// One item of the calendar folder. Start and End are date-times without zone (local
// wall-clock time) or with one; anything else means the item has no usable time.
class OutlookItem {
  public:
    virtual ~OutlookItem() = default;
    virtual CalendarValue start() const = 0;
    virtual CalendarValue end() const = 0;
    virtual std::optional<std::string> subject() const = 0;
    virtual std::optional<std::string> location() const = 0;
    virtual std::optional<std::string> body() const = 0;
    virtual std::optional<std::string> entry_id() const = 0;
};

// A folder's item collection, or a restriction of it.
class OutlookItems {
  public:
    virtual ~OutlookItems() = default;
    // Recurring appointments appear as their single occurrences.
    virtual void set_include_recurrences(bool include) = 0;
    // Sorts by a property such as "[Start]".
    virtual void sort(std::string_view property, bool descending) = 0;
    // The items that match a filter such as "[Start] >= '05/03/2024 02:00 PM'".
    virtual std::unique_ptr<OutlookItems> restrict_to(std::string_view filter) = 0;
    // Visits every item in order. An error thrown by `visit` ends the walk and reaches the caller.
    virtual void for_each(const std::function<void(const OutlookItem&)>& visit) = 0;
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
};

// A new appointment, filled and then saved.
class OutlookNewItem {
  public:
    virtual ~OutlookNewItem() = default;
    virtual void set_subject(const std::string& subject) = 0;
    virtual void set_start(std::chrono::local_seconds start) = 0;
    virtual void set_end(std::chrono::local_seconds end) = 0;
    virtual void set_location(const std::string& location) = 0;
    virtual void set_body(const std::string& body) = 0;
    virtual void save() = 0;
    // Known once saved; absent or empty when the object model gives none.
    virtual std::optional<std::string> entry_id() const = 0;
};

class OutlookApplication {
  public:
    virtual ~OutlookApplication() = default;
    virtual std::unique_ptr<OutlookNamespace> get_namespace(std::string_view type) = 0;
    virtual std::unique_ptr<OutlookNewItem> create_item(int item_type) = 0;
};

// Opens the application object with this programmatic identifier.
using OutlookApplicationFactory =
    std::function<std::unique_ptr<OutlookApplication>(std::string_view prog_id)>;

}  // namespace tavrin
