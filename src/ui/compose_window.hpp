// The compose window: edit an e-mail and send it through the connected mail account, or copy
// it to the clipboard. One instance at most; opening it again refills and raises it.
#pragma once

#include <functional>
#include <string>

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tavrin {

class Workers;

// Sends one message and returns the mail service's sentence ("Sent via Gmail (…)."). May throw;
// the failure's text is shown. Runs on a worker thread.
using SendEmail = std::function<std::string(const std::string& to, const std::string& subject,
                                            const std::string& body)>;

// The window itself; ComposeWindow opens it.
class ComposeView : public QWidget {
    Q_OBJECT
  public:
    ComposeView(SendEmail send, Workers& workers, QWidget* owner);

    // Replaces each part that is not empty.
    void refill(const std::string& to, const std::string& subject, const std::string& body);
    void send();
    void copy_draft();

    QLineEdit* to_field() const { return to_; }
    QLineEdit* subject_field() const { return subject_; }
    QPlainTextEdit* body_field() const { return body_; }
    QPushButton* send_button() const { return send_button_; }
    QPushButton* copy_button() const { return copy_button_; }
    QPushButton* close_button() const { return close_button_; }
    QString status_text() const;

  private:
    void show_send_result(const std::string& message);

    SendEmail send_email_;
    Workers& workers_;
    QLineEdit* to_;
    QLineEdit* subject_;
    QPlainTextEdit* body_;
    QPushButton* send_button_;
    QPushButton* copy_button_;
    QPushButton* close_button_;
    QLabel* status_;
};

class ComposeWindow {
  public:
    // The send requests run on `workers`, which outlive this object.
    ComposeWindow(SendEmail send, Workers& workers);

    // Shows the window (a secondary window of `owner` when given, closed with it), or refills
    // and raises it when it is shown.
    void open(const std::string& to = {}, const std::string& subject = {},
              const std::string& body = {}, QWidget* owner = nullptr);
    // The shown window, or null while closed.
    ComposeView* window() const { return view_.data(); }

  private:
    SendEmail send_;
    Workers& workers_;
    QPointer<ComposeView> view_;
};

// Shows a non-blocking message box over `parent` that deletes itself when dismissed.
void show_message_box(QWidget* parent, bool warning, const QString& title, const QString& text);

}  // namespace tavrin
