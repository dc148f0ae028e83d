/*
 * Builds the e-mail form, sends its contents on a worker thread and shows the outcome in the
 * form's status line. ComposeWindow creates a ComposeView when none exists and otherwise reuses
 * the one it has. A send reads the fields on the GUI thread, hands copies to the workers, and its
 * answer comes back to the view through the worker link. Closing a view destroys it, and the
 * guarded pointers held by ComposeWindow and by running sends then read null.
 */
#include "ui/compose_window.hpp"

#include <exception>

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/theme.hpp"
#include "ui/workers.hpp"
#include "util/text.hpp"

namespace tavrin {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

void show_message_box(QWidget* parent, bool warning, const QString& title, const QString& text) {
    // The box lives on the heap because open() returns at once, while the box is still on screen.
    auto* box = new QMessageBox(warning ? QMessageBox::Warning : QMessageBox::Information, title,
                                text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

ComposeView::ComposeView(SendEmail send, Workers& workers, QWidget* owner)
    : QWidget(owner, Qt::Window), send_email_(std::move(send)), workers_(workers) {
    // Closing destroys the view, which nulls ComposeWindow's pointer, so the next open() builds a
    // fresh form.
    setAttribute(Qt::WA_DeleteOnClose);
    apply_theme(this);
    setWindowTitle(QStringLiteral("Compose email — Tavrin"));
    resize(580, 540);
    setMinimumSize(480, 420);

    auto* content = new QVBoxLayout(this);
    content->setContentsMargins(18, 18, 18, 18);
    content->setSpacing(0);

    auto field_label = [&](const QString& text) {
        auto* label = new QLabel(text, this);
        content->addWidget(label);
        content->addSpacing(2);
    };
    field_label(QStringLiteral("To"));
    to_ = new QLineEdit(this);
    content->addWidget(to_);
    content->addSpacing(8);
    field_label(QStringLiteral("Subject"));
    subject_ = new QLineEdit(this);
    content->addWidget(subject_);
    content->addSpacing(8);
    field_label(QStringLiteral("Body"));
    body_ = new QPlainTextEdit(this);
    style_text(body_);
    // Room for six body lines plus 24 pixels: a line spacing of 18 gives 6 * 18 + 24 = 132.
    body_->setMinimumHeight(QFontMetrics(make_font(FONT_BODY)).lineSpacing() * 6 + 24);
    content->addWidget(body_, 1);
    content->addSpacing(12);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    send_button_ = new QPushButton(QStringLiteral("Send"), this);
    set_style_class(send_button_, "Accent");
    copy_button_ = new QPushButton(QStringLiteral("Copy draft"), this);
    close_button_ = new QPushButton(QStringLiteral("Close"), this);
    for (QPushButton* b : {send_button_, copy_button_, close_button_})
        b->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(send_button_);
    buttons->addSpacing(8);
    buttons->addWidget(copy_button_);
    buttons->addStretch(1);
    buttons->addWidget(close_button_);
    content->addLayout(buttons);
    content->addSpacing(10);

    status_ = new QLabel(QStringLiteral("Uses Gmail or Outlook when connected."), this);
    set_style_class(status_, "Muted");
    status_->setWordWrap(true);
    status_->setMaximumWidth(520);
    content->addWidget(status_);

    connect(send_button_, &QPushButton::clicked, this, &ComposeView::send);
    connect(copy_button_, &QPushButton::clicked, this, &ComposeView::copy_draft);
    connect(close_button_, &QPushButton::clicked, this, &QWidget::close);
}

QString ComposeView::status_text() const {
    return status_->text();
}

void ComposeView::refill(const std::string& to, const std::string& subject,
                         const std::string& body) {
    // An empty argument keeps what the user typed, so opening the window again without arguments
    // preserves the draft.
    if (!to.empty()) to_->setText(q(to));
    if (!subject.empty()) subject_->setText(q(subject));
    if (!body.empty()) body_->setPlainText(q(body));
}

void ComposeView::copy_draft() {
    // The body is trimmed but the subject is taken as typed, and the recipient is left out of the
    // copied text.
    const std::string body = trim(body_->toPlainText().toStdString());
    const QString draft =
        QStringLiteral("Subject: ") + subject_->text() + QStringLiteral("\n\n") + q(body);
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(draft);
    status_->setText(QStringLiteral("Draft copied to clipboard."));
}

void ComposeView::send() {
    // The fields are read here, on the GUI thread, because the worker must not touch widgets.
    const std::string to = trim(to_->text().toStdString());
    const std::string subject = trim(subject_->text().toStdString());
    const std::string body = trim(body_->toPlainText().toStdString());
    // Only the recipient is required; an empty subject or body is sent as it is.
    if (to.empty()) {
        show_message_box(this, true, QStringLiteral("Compose"),
                         QStringLiteral("Add a recipient address."));
        return;
    }
    status_->setText(QStringLiteral("Sending…"));
    // Everything is captured by value, so the job can finish after the view has closed.
    workers_.start([send = send_email_, to, subject, body,
                    guard = QPointer<ComposeView>(this)](const WorkerLink& link) {
        std::string message;
        try {
            // Thrown inside the try, so an empty send function ends up as "Send failed: Mail
            // service unavailable." in the status line.
            if (!send) throw std::runtime_error("Mail service unavailable.");
            message = send(to, subject, body);
        } catch (const std::exception& e) {
            message = std::string("Send failed: ") + e.what();
        } catch (...) {
            message = "Send failed: unknown error";
        }
        link.post_to(guard, [message](ComposeView& view) { view.show_send_result(message); });
    });
}

void ComposeView::show_send_result(const std::string& message) {
    status_->setText(q(message));
    const std::string lower = to_lower(message);
    // "Sent via Gmail" opens a box as well, while "Send failed: not sent" contains "fail" and
    // stays in the status line.
    if (lower.find("sent") != std::string::npos && lower.find("fail") == std::string::npos) {
        show_message_box(this, false, QStringLiteral("Compose"), q(message));
    }
}

ComposeWindow::ComposeWindow(SendEmail send, Workers& workers)
    : send_(std::move(send)), workers_(workers) {}

void ComposeWindow::open(const std::string& to, const std::string& subject, const std::string& body,
                         QWidget* owner) {
    if (!view_) {
        // send_ is copied, not moved, because a later view needs it again; `owner` matters only
        // here, not when a view is reused.
        view_ = new ComposeView(send_, workers_, owner);
        view_->refill(to, subject, body);
        view_->show();
    } else {
        view_->refill(to, subject, body);
        // Also restores a minimised window, which raise() alone would not do.
        view_->showNormal();
    }
    view_->raise();
    view_->activateWindow();
}

}  // namespace tavrin
