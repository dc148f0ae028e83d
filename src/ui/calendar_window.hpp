// The calendars window: the connected calendar sources, and buttons to import an .ics file, add
// a subscription address, connect Google or Outlook and synchronise everything. Each action runs
// on a worker thread; its outcome shows in the status line (and a failure in a message box too),
// and the list is filled again either way. One instance at most; opening it again raises it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;

namespace tavrin {

class Workers;

struct CalendarSourceLine {
    std::int64_t id = 0;
    std::string kind;
    std::string label;
    std::optional<std::string> last_sync_at;
};

// What the window asks of the calendar service. `list_sources` runs on the GUI thread; every
// other member runs on a worker thread, returns the text the status line shows after "done: ",
// and throws with the text to show on failure.
struct CalendarActions {
    std::function<std::vector<CalendarSourceLine>()> list_sources;
    std::function<std::string(const std::string& path)> import_file;
    std::function<std::string(const std::string& url)> add_url;
    std::function<std::string()> connect_google;
    std::function<std::string()> connect_outlook_desktop;
    std::function<std::string()> connect_outlook_graph;
    std::function<std::string()> sync_all;
};

// How the window asks for a file and for an address; absent means the user cancelled. The
// defaults are the platform's file chooser and a one-line prompt.
struct CalendarPrompts {
    std::function<std::optional<std::string>(QWidget* parent)> choose_file;
    std::function<std::optional<std::string>(QWidget* parent)> ask_url;
};
CalendarPrompts default_calendar_prompts();

class CalendarView : public QWidget {
    Q_OBJECT
  public:
    CalendarView(CalendarActions actions, CalendarPrompts prompts, Workers& workers,
                 QWidget* owner);

    void fill_list();
    void import_ics();
    void add_url();
    void connect_google();
    void connect_outlook_desktop();
    void connect_outlook_graph();
    void sync_all();

    QListWidget* list() const { return list_; }
    QPushButton* button(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }
    QString status_text() const;
    // Shows a text in the status line (a sign-in code while a connection waits for the user).
    void show_status(const std::string& text);

  private:
    void run(const std::string& label, std::function<std::string()> operation);
    void finish(const std::string& message, bool failed);

    CalendarActions actions_;
    CalendarPrompts prompts_;
    Workers& workers_;
    QListWidget* list_;
    std::vector<QPushButton*> buttons_;
    QLabel* status_;
};

class CalendarWindow {
  public:
    // The actions run on `workers`, which outlive this object.
    CalendarWindow(CalendarActions actions, Workers& workers,
                   CalendarPrompts prompts = default_calendar_prompts());

    // Shows the window, or raises it when it is shown.
    void open(QWidget* owner = nullptr);
    // The shown window, or null while closed.
    CalendarView* window() const { return view_->data(); }

    // Shows a notice in the status line of the window when it is open, from any thread: a
    // sign-in started here waits on a worker while the user enters a code elsewhere. The
    // returned function may outlive this object; once the workers have closed it does nothing.
    std::function<void(const std::string& text)> notice_from_any_thread() const;

  private:
    CalendarActions actions_;
    CalendarPrompts prompts_;
    Workers& workers_;
    // Shared with notices in flight, which read it on the GUI thread only.
    std::shared_ptr<QPointer<CalendarView>> view_ = std::make_shared<QPointer<CalendarView>>();
};

}  // namespace tavrin
