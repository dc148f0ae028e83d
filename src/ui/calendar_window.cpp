/*
 * Shows the calendar sources in a window and runs imports, connections and syncs from its buttons.
 * A button handler collects its input through a prompt if it needs one, then hands the operation
 * to run, which executes it on a worker and posts the outcome back to finish. CalendarWindow keeps
 * at most one view open and reuses it. The view deletes itself on close, so code that may run
 * later reaches it through a QPointer.
 */
#include "ui/calendar_window.hpp"

#include <exception>
#include <stdexcept>

#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "i18n/locale.hpp"
#include "ui/compose_window.hpp"
#include "ui/theme.hpp"
#include "ui/workers.hpp"

namespace tavrin {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

CalendarPrompts default_calendar_prompts() {
    CalendarPrompts prompts;
    prompts.choose_file = [](QWidget* parent) -> std::optional<std::string> {
        // Qt separates the entries of a file filter with ";;".
        const QString filters = q(t("filetypes.icalendar")) + QStringLiteral(" (*.ics);;") +
                                q(t("filetypes.all")) + QStringLiteral(" (*)");
        const QString path = QFileDialog::getOpenFileName(parent, q(t("cal.dialog.import_title")),
                                                          QString(), filters);
        // A cancelled dialog returns an empty path, which becomes an absent value here.
        if (path.isEmpty()) return std::nullopt;
        return path.toStdString();
    };
    prompts.ask_url = [](QWidget* parent) -> std::optional<std::string> {
        bool ok = false;
        const QString text =
            QInputDialog::getText(parent, q(t("cal.dialog.url_title")),
                                  q(t("cal.dialog.url_prompt")), QLineEdit::Normal, QString(), &ok);
        // Confirming an empty box counts as cancelling.
        if (!ok || text.isEmpty()) return std::nullopt;
        return text.toStdString();
    };
    return prompts;
}

CalendarView::CalendarView(CalendarActions actions, CalendarPrompts prompts, Workers& workers,
                           QWidget* owner)
    : QWidget(owner, Qt::Window),
      actions_(std::move(actions)),
      prompts_(std::move(prompts)),
      workers_(workers) {
    // Closing destroys the view instead of hiding it. Nothing may keep a plain pointer to it
    // across events.
    setAttribute(Qt::WA_DeleteOnClose);
    apply_theme(this);
    setWindowTitle(q(t("cal.title")));
    resize(560, 460);

    auto* content = new QVBoxLayout(this);
    content->setContentsMargins(18, 18, 18, 18);
    content->setSpacing(0);

    auto* heading = new QLabel(q(t("cal.heading")), this);
    set_style_class(heading, "Heading");
    content->addWidget(heading);
    content->addSpacing(10);

    list_ = new QListWidget(this);
    style_listbox(list_);
    // Room for about ten lines of text in the list's own font.
    list_->setMinimumHeight(QFontMetrics(list_->font()).lineSpacing() * 10);
    content->addWidget(list_, 1);
    content->addSpacing(10);

    // Builds one row of buttons from pairs of a translation key and the handler to call. Each
    // button is also kept in buttons_, and the stretch at the end holds the row to the left.
    auto add_row =
        [&](std::initializer_list<std::pair<const char*, void (CalendarView::*)()>> row) {
            auto* line = new QHBoxLayout;
            line->setSpacing(6);
            for (const auto& [key, slot] : row) {
                auto* b = new QPushButton(q(t(key)), this);
                b->setCursor(Qt::PointingHandCursor);
                connect(b, &QPushButton::clicked, this, slot);
                line->addWidget(b);
                buttons_.push_back(b);
            }
            line->addStretch(1);
            content->addLayout(line);
        };
    add_row({{"cal.import_ics", &CalendarView::import_ics},
             {"cal.add_url", &CalendarView::add_url},
             {"cal.google", &CalendarView::connect_google},
             {"cal.outlook_desktop", &CalendarView::connect_outlook_desktop}});
    content->addSpacing(8);
    add_row({{"cal.outlook_graph", &CalendarView::connect_outlook_graph},
             {"cal.sync_all", &CalendarView::sync_all}});
    content->addSpacing(10);

    status_ = new QLabel(this);
    set_style_class(status_, "Muted");
    status_->setWordWrap(true);
    content->addWidget(status_);

    // Comes last because it writes to list_ and, on an error, to status_, so both must exist by
    // then.
    fill_list();
}

QString CalendarView::status_text() const {
    return status_->text();
}

void CalendarView::fill_list() {
    list_->clear();
    std::vector<CalendarSourceLine> sources;
    try {
        // An unset action and a failing one both leave the sources empty and so show the "empty"
        // row; a failure also puts its message in the status line.
        if (actions_.list_sources) sources = actions_.list_sources();
    } catch (const std::exception& e) {
        status_->setText(q(e.what()));
    }
    if (sources.empty()) {
        list_->addItem(q(t("cal.empty")));
        return;
    }
    for (const auto& s : sources) {
        // A missing sync time and an empty one are both shown as never synced.
        const std::string sync =
            s.last_sync_at && !s.last_sync_at->empty() ? *s.last_sync_at : t("cal.never");
        list_->addItem(q(t(
            "cal.row",
            {{"id", std::to_string(s.id)}, {"kind", s.kind}, {"label", s.label}, {"sync", sync}})));
    }
}

void CalendarView::import_ics() {
    // An unset prompt is treated like a cancelled one: nothing runs and the status stays as it
    // was.
    const auto path = prompts_.choose_file ? prompts_.choose_file(this) : std::nullopt;
    if (!path) return;
    // The function and the path are copied into the operation, since it runs after this handler
    // has returned. If import_file is unset, the wrapper still passes the check in run, but
    // calling it throws std::bad_function_call, which is reported there as a failure.
    run(t("cal.import_ics_label"), [f = actions_.import_file, p = *path] { return f(p); });
}

void CalendarView::add_url() {
    const auto url = prompts_.ask_url ? prompts_.ask_url(this) : std::nullopt;
    if (!url || url->empty()) return;
    // Copies its input and handles an unset action in the same way as import_ics.
    run(t("cal.add_url_label"), [f = actions_.add_url, u = *url] { return f(u); });
}

void CalendarView::connect_google() {
    // Passed on unwrapped, so an unset action is caught by the check in run.
    run(t("cal.google_label"), actions_.connect_google);
}

void CalendarView::connect_outlook_desktop() {
    run(t("cal.outlook_label"), actions_.connect_outlook_desktop);
}

void CalendarView::connect_outlook_graph() {
    run(t("cal.outlook_graph_label"), actions_.connect_outlook_graph);
}

void CalendarView::sync_all() {
    run(t("cal.sync_label"), actions_.sync_all);
}

// Shows the "doing" status at once, then starts the worker. The worker's closure holds copies and
// a guarded pointer but not `this`, and it builds just the message; widgets are left to finish.
void CalendarView::run(const std::string& label, std::function<std::string()> operation) {
    status_->setText(q(t("cal.status.doing", {{"label", label}})));
    workers_.start([label, operation = std::move(operation),
                    guard = QPointer<CalendarView>(this)](const WorkerLink& link) {
        std::string message;
        bool failed = false;
        try {
            // Thrown inside the try so that an unset operation takes the same route as one that
            // fails.
            if (!operation) throw std::runtime_error("calendar service unavailable");
            message = t("cal.status.done", {{"label", label}, {"result", operation()}});
        } catch (const std::exception& e) {
            failed = true;
            // The handler after this one takes exceptions of other types, so the status does not
            // stay at "doing" whatever the operation throws.
            message = t("cal.status.failed", {{"label", label}, {"error", e.what()}});
        } catch (...) {
            failed = true;
            message = t("cal.status.failed", {{"label", label}, {"error", "unknown error"}});
        }
        // Hands over the guard because the window may have been closed, and the view deleted,
        // while the operation ran.
        link.post_to(guard,
                     [message, failed](CalendarView& view) { view.finish(message, failed); });
    });
}

void CalendarView::show_status(const std::string& text) { status_->setText(q(text)); }

void CalendarView::finish(const std::string& message, bool failed) {
    // The status is set before the list is refilled, so if reading the sources fails, that error
    // replaces the message. The box comes last, when the window behind it is already up to date.
    status_->setText(q(message));
    fill_list();
    if (failed) show_message_box(this, true, q(t("app.name")), q(message));
}

CalendarWindow::CalendarWindow(CalendarActions actions, Workers& workers, CalendarPrompts prompts)
    : actions_(std::move(actions)), prompts_(std::move(prompts)), workers_(workers) {}

void CalendarWindow::open(QWidget* owner) {
    // A reference to the shared QPointer, so the assignment below is seen by the notice functions
    // too. It turns null when the view is destroyed, and the next open then builds a new one.
    QPointer<CalendarView>& view = *view_;
    if (!view) {
        // The owner matters just here; an already open view keeps the one it was created with.
        view = new CalendarView(actions_, prompts_, workers_, owner);
        view->show();
    } else {
        // Sources may have changed since the view was last filled. showNormal also brings a
        // minimised window back.
        view->fill_list();
        view->showNormal();
    }
    view->raise();
    view->activateWindow();
}

std::function<void(const std::string& text)> CalendarWindow::notice_from_any_thread() const {
    // Captures the way to the QPointer and not a view, so a notice reaches whichever view is open
    // when the posted task runs, even one opened after this function was made.
    return [link = workers_.link(), view = view_](const std::string& text) {
        link.post([view, text] {
            // Looked up inside the posted task, not when the notice is sent. With no view open the
            // text is dropped.
            if (CalendarView* shown = view->data()) shown->show_status(text);
        });
    };
}

}  // namespace tavrin
