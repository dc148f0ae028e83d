/*
 * Runs the chat conversation: it builds the window, sends each request to a worker and brings the
 * answer back to the widgets. Typed text, the hold-to-talk transcript and submitted voice text all
 * meet in ask(), whose worker posts either on_reply() or on_failure(). Workers get copies of the
 * backend functions and a QPointer to the view, because the window may close while they run.
 * Widgets are changed on the GUI thread, inside the posted functions. ChatWindow owns the backend
 * the view refers to, so the view must go first.
 */
#include "ui/chat_window.hpp"

#include <algorithm>
#include <exception>

#include <QCheckBox>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "i18n/locale.hpp"
#include "ui/email_draft.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"
#include "ui/workers.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tavrin {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The hold-to-talk button's tip while the program has no voice. The catalog has no text for it,
// so it is English.
constexpr const char* kNoVoiceTip = "Voice input and speech are not available in this version.";
// The {error} slot is filled in on_failure(); the text does not go through t().
constexpr const char* kRequestFailed = "Request failed: {error}";

constexpr QSize kChatSize{740, 820};
constexpr QSize kChatMinimum{520, 580};
// Kept free around the window on each side, and the room its title bar takes above it.
constexpr int kScreenMargin = 24;
constexpr int kTitleBar = 32;

// The screen a new window opens on: the one under the pointer, else the primary one.
QScreen* opening_screen() {
    // A null result from both calls is possible when no screen is attached; the constructor then
    // falls back to the fixed sizes.
    if (QScreen* under = QGuiApplication::screenAt(QCursor::pos())) return under;
    return QGuiApplication::primaryScreen();
}

// Rethrows the stored exception to get at its type, since an exception_ptr cannot be inspected
// directly. The pointer must not be null. The message is copied into the returned string before
// the exception is released.
std::string error_text(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// Reads a settings row and falls back to on when the reader is empty or throws, so a failing
// settings store does not stop the window from opening. The key serves the log line alone.
bool setting_on(const std::function<bool()>& read, std::string_view key) {
    if (!read) return true;  // both rows count as "1" when absent
    try {
        return read();
    } catch (const std::exception& e) {
        get_logger("tavrin.ui.chat")->warn("reading {} failed: {}", key, e.what());
        return true;
    }
}

// The parent owns the frame through Qt, so callers do not delete it.
QFrame* frame(QWidget* parent, const char* style_class) {
    auto* f = new QFrame(parent);
    set_style_class(f, style_class);
    return f;
}

QLabel* label(const QString& text, const char* style_class, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    set_style_class(l, style_class);
    return l;
}

}  // namespace

// Takes the margins and the title bar off the free area, then caps the preferred size to what is
// left. A free area of 1366 × 728 leaves 1318 × 648, so the window is 740 × 648 with the full 520
// × 580 minimum. One of 500 × 400 leaves 452 × 320, which becomes both size and minimum. The floor
// of 1 keeps the size positive on a tiny or empty area.
WindowFit fit_chat_window(const QRect& available) {
    const int room_w = std::max(1, available.width() - 2 * kScreenMargin);
    const int room_h = std::max(1, available.height() - 2 * kScreenMargin - kTitleBar);
    const QSize size(std::min(kChatSize.width(), room_w), std::min(kChatSize.height(), room_h));
    // Bounding by the chosen size keeps the minimum from exceeding it; a larger minimum would make
    // Qt grow the window past the screen.
    return {size, kChatMinimum.boundedTo(size)};
}

// ---------------------------------------------------------------------------------------------
// ChatView

ChatView::ChatView(ChatWindow& owner, const ChatBackend& backend)
    : QWidget(nullptr, Qt::Window), owner_(owner), backend_(backend) {
    // Closing destroys the view, which nulls the QPointer in ChatWindow, so the next open() builds
    // a fresh window with an empty transcript.
    setAttribute(Qt::WA_DeleteOnClose);
    apply_theme(this);
    setWindowTitle(q(t("chat.title")));
    if (QScreen* screen = opening_screen()) {
        // Entry and Send stay on screen on small or scaled displays: the window opens centred in
        // the screen's free area, no larger than fits there.
        const QRect available = screen->availableGeometry();
        const WindowFit fit = fit_chat_window(available);
        setMinimumSize(fit.minimum);
        resize(fit.size);
        // The title bar counts as part of the height being centred. On a free area of 1920 × 1040
        // at the origin, x is (1920 - 740) / 2 = 590 and y is (1040 - 820 - 32) / 2 = 94. The max
        // keeps the window from starting above the free area when that is too low even for the
        // title bar.
        move(available.x() + (available.width() - fit.size.width()) / 2,
             available.y() + std::max(0, (available.height() - fit.size.height() - kTitleBar) / 2));
    } else {
        setMinimumSize(kChatMinimum);
        resize(kChatSize);
    }
    // Must run before the lines below: it creates the transcript, entry and labels they use.
    build();

    std::string greeting = trim_right(t("chat.greeting"), "\r\n");
    bubbles_->add("assistant", greeting);
    if (setting_on(backend_.wake_phrase_enabled, "wake_phrase_enabled"))
        bubbles_->add("system", t("chat.wake_hint"));
    entry_->setFocus();
    start_warm_up();
}

// Lays out the window from top to bottom and fills the widget pointers. Every widget gets a
// parent, so Qt frees them together with the view.
void ChatView::build() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Accent strip.
    QFrame* strip = new QFrame(this);
    strip->setFixedHeight(3);
    strip->setStyleSheet(QStringLiteral("QFrame { background-color: %1; }").arg(CYAN.name()));
    root->addWidget(strip);

    // Header: logo, name and status; live research; speak replies.
    QFrame* header = frame(this, "Card");
    auto* head = new QHBoxLayout(header);
    head->setContentsMargins(18, 14, 18, 14);
    head->setSpacing(0);
    QPixmap logo = load_logo_photo(42);
    // Without a logo image both the label and its gap are left out, so the name moves to the left
    // edge.
    if (!logo.isNull()) {
        auto* logo_label = new QLabel(header);
        logo_label->setObjectName(QStringLiteral("chatLogo"));
        logo_label->setPixmap(logo);
        logo_label->setFixedSize(42, 42);
        head->addWidget(logo_label, 0, Qt::AlignVCenter);
        head->addSpacing(12);
    }
    auto* brand = new QVBoxLayout;
    brand->setSpacing(2);
    brand->addWidget(label(q(to_upper(t("app.name"))), "Brand", header));
    status_ = label(q(t("chat.status.ready")), "Cyan", header);
    brand->addWidget(status_);
    brand->addStretch(1);
    head->addLayout(brand);
    head->addSpacing(24);

    auto* research_column = new QVBoxLayout;
    research_column->setContentsMargins(0, 10, 0, 0);
    research_column->setSpacing(2);
    research_ = new QCheckBox(q(t("chat.research")), header);
    set_style_class(research_, "Panel");
    research_->setCursor(Qt::PointingHandCursor);
    // Live research starts off in each new window; its state is not saved, unlike that of the
    // speech switch.
    research_->setChecked(false);
    research_column->addWidget(research_);
    QLabel* hint = label(q(t("chat.research_hint")), "Panel", header);
    hint->setWordWrap(true);
    research_column->addWidget(hint);
    research_column->addStretch(1);
    head->addLayout(research_column, 1);
    head->addSpacing(16);

    head->addWidget(label(q(t("chat.speak_replies")), "Muted", header), 0, Qt::AlignVCenter);
    head->addSpacing(8);
    speak_ = new ToggleSwitch(setting_on(backend_.speak_replies, "speak_replies"), {}, header);
    // Connected after construction, so setting the initial value does not write the row back. If
    // saving fails the switch keeps its new position, and send_typed() goes by that position for
    // this window.
    connect(speak_, &ToggleSwitch::toggled, this, [this](bool on) {
        if (!backend_.set_speak_replies) return;
        try {
            backend_.set_speak_replies(on);
        } catch (const std::exception& e) {
            get_logger("tavrin.ui.chat")->warn("saving speak_replies failed: {}", e.what());
        }
    });
    head->addWidget(speak_, 0, Qt::AlignVCenter);
    root->addWidget(header);
    root->addWidget(frame(this, "Rule"));

    // Stage: the transcript.
    QFrame* stage = frame(this, "Void");
    auto* stage_layout = new QVBoxLayout(stage);
    stage_layout->setContentsMargins(16, 16, 16, 8);
    bubbles_ = new BubbleList(stage);
    stage_layout->addWidget(bubbles_);
    // The stage alone has a stretch factor, so extra height goes to the transcript while header
    // and footer keep theirs.
    root->addWidget(stage, 1);

    // Footer: engines line and the composer.
    QFrame* footer = frame(this, "Navy");
    auto* foot = new QVBoxLayout(footer);
    foot->setContentsMargins(16, 12, 16, 12);
    foot->setSpacing(8);
    engines_ = label(QString(), "Caption", footer);
    foot->addWidget(engines_);

    auto* composer = new QFrame(footer);
    composer->setObjectName(QStringLiteral("composer"));
    // The object name in the selector limits the border to this frame; a plain QFrame rule would
    // also reach child widgets derived from QFrame, such as labels.
    composer->setStyleSheet(
        QStringLiteral("QFrame#composer { background-color: %1; border: 1px solid %2; }")
            .arg(PANEL.name(), LINE.name()));
    auto* row = new QHBoxLayout(composer);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(0);
    entry_ = new PlaceholderEntry(q(t("chat.placeholder")), composer);
    entry_->setTextMargins(0, 8, 0, 8);
    row->addSpacing(8);
    row->addWidget(entry_, 1);
    row->addSpacing(8);
    send_button_ = new PillButton(
        q(t("chat.send")), [this] { send_typed(); }, QStringLiteral("primary"), 88, 40, composer);
    row->addWidget(send_button_);
    row->addSpacing(6);
    // The click handler stays empty because this button works by press and release, bound just
    // below.
    talk_button_ =
        new PillButton(q(t("chat.hold_to_talk")), {}, QStringLiteral("ghost"), 128, 40, composer);
    talk_button_->bind_hold([this] { talk_pressed(); }, [this] { talk_released(); });
    if (!backend_.voice) {
        talk_button_->set_enabled(false);
        talk_button_->setToolTip(QString::fromUtf8(kNoVoiceTip));
    }
    row->addWidget(talk_button_);
    foot->addWidget(composer);
    root->addWidget(footer);

    connect(entry_, &QLineEdit::returnPressed, this, &ChatView::send_typed);
}

QString ChatView::status_text() const {
    return status_->text();
}
QString ChatView::engines_text() const {
    return engines_->text();
}
void ChatView::set_status(const QString& text) {
    status_->setText(text);
}
void ChatView::set_engines(const QString& text) {
    engines_->setText(text);
}

// Prepares voice and checks the local model on a worker, since both may block for long, then posts
// the two footer and header texts. A failure in either step is logged and shown as missing
// capability; it does not stop the other step.
void ChatView::start_warm_up() {
    set_status(q(t("chat.status.preparing")));
    // The functions are copied because the backend belongs to ChatWindow and is reached through
    // the view, which may be gone before the worker finishes.
    owner_.workers().start([voice = backend_.voice, check = backend_.check_local_model,
                            guard = QPointer<ChatView>(this)](const WorkerLink& link) {
        auto log = get_logger("tavrin.ui.chat");
        // Both flags start false, so a failed or missing ensure_ready falls through to the
        // limited-voice texts below.
        VoiceReadiness ready;
        if (voice && voice->ensure_ready) {
            try {
                ready = voice->ensure_ready();
            } catch (const std::exception& e) {
                log->warn("voice warm-up failed: {}", e.what());
            }
        }
        std::string llm = "off";
        if (check) {
            try {
                if (auto model = check()) llm = *model;
            } catch (const std::exception& e) {
                log->warn("local model check failed: {}", e.what());
            }
        }
        const auto name = [](const std::string& backend) {
            return backend.empty() ? std::string("off") : backend;
        };
        QString status;
        QString engines;
        // A program without voice still counts as ready, with the limits named in the engines line
        // alone. With voice configured, synthesis alone also counts as ready, while recognition
        // alone or neither puts the limited text in both places.
        if (!voice) {
            status = q(t("chat.status.ready"));
            engines = q(t("chat.status.voice_limited", {{"llm", llm}}));
        } else if (ready.stt && ready.tts) {
            status = q(t("chat.status.ready"));
            engines = q(t("chat.status.ready_detail", {{"stt", name(ready.stt_backend)},
                                                       {"tts", name(ready.tts_backend)},
                                                       {"llm", llm}}));
        } else if (ready.tts) {
            status = q(t("chat.status.ready"));
            engines =
                q(t("chat.status.tts_only", {{"tts", name(ready.tts_backend)}, {"llm", llm}}));
        } else {
            status = engines = q(t("chat.status.voice_limited", {{"llm", llm}}));
        }
        link.post_to(guard, [status, engines](ChatView& view) {
            view.set_status(status);
            view.set_engines(engines);
        });
    });
}

void ChatView::send_typed() {
    const std::string text = entry_->value();
    if (text.empty()) return;
    entry_->clear();
    // The switch is read at sending time, so flipping it later does not change whether this reply
    // is spoken.
    ask(text, speak_->value());
}

void ChatView::remove_thinking() {
    // Deleting the row nulls the QPointer, so a repeated call, or one after the row has gone, does
    // nothing.
    if (thinking_) delete thinking_.data();
}

// Shows the request at once and hands the slow part to a worker. Send stays disabled until
// on_reply() or on_failure() enables it again, so every outcome must reach one of the two.
void ChatView::ask(const std::string& text, bool speaking) {
    bubbles_->add("user", text);
    const std::string thinking = t("chat.status.thinking");
    set_status(q(thinking));
    // A spoken request can arrive while another is waiting; removing the old chip first keeps at
    // most one on screen.
    remove_thinking();
    thinking_ = bubbles_->add("system", thinking);
    send_button_->set_enabled(false);

    std::optional<std::string> model;
    // Left empty without live research, which leaves the choice of model to the assistant. The
    // check box is read here because the worker must not touch widgets.
    if (research_->isChecked()) model = research_model_for(text);

    owner_.workers().start([ask = backend_.ask, text, model, speaking,
                            guard = QPointer<ChatView>(this)](const WorkerLink& link) {
        std::string reply;
        std::exception_ptr error;
        try {
            // Thrown inside the try block so that a missing assistant takes the same path as a
            // failed request and Send is enabled again.
            if (!ask) throw std::runtime_error("the assistant is not available");
            reply = ask(text, model);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            std::string message = error_text(error);
            get_logger("tavrin.ui.chat")->warn("ask failed: {}", message);
            link.post_to(guard, [message](ChatView& view) { view.on_failure(message); });
        } else {
            link.post_to(guard,
                         [reply, speaking](ChatView& view) { view.on_reply(reply, speaking); });
        }
    });
}

// Ends the request and shows the reply, before the optional steps that follow. A draft
// additionally opens the compose window; the full text stays in the transcript too.
void ChatView::on_reply(const std::string& reply, bool speaking) {
    send_button_->set_enabled(true);
    remove_thinking();
    bubbles_->add("assistant", reply);
    if (looks_like_email_draft(reply)) {
        const EmailDraft draft = parse_email_draft(reply);
        owner_.open_compose(draft.to, draft.subject, draft.body);
        set_status(q(t("chat.status.ready") + " · compose ready"));
    } else {
        set_status(q(t("chat.status.ready")));
    }
    // Speaking comes last and its failure is only logged, as the reply is already readable.
    if (speaking && backend_.voice && backend_.voice->speak) {
        try {
            backend_.voice->speak(reply);
        } catch (const std::exception& e) {
            get_logger("tavrin.ui.chat")->warn("speaking the reply failed: {}", e.what());
        }
    }
}

// The error goes to the status line and not into the transcript; the user's own bubble stays
// there.
void ChatView::on_failure(const std::string& error) {
    send_button_->set_enabled(true);
    remove_thinking();
    set_status(q(fill_placeholders(kRequestFailed, std::vector<Placeholder>{{"error", error}})));
}

// Changes the button before opening the microphone, which may take a moment, and puts it back if
// that fails.
void ChatView::talk_pressed() {
    if (!backend_.voice) return;
    talk_button_->set_kind(QStringLiteral("mic"));
    talk_button_->set_text(q(t("chat.status.listening")));
    set_status(q(t("chat.status.listening")));
    try {
        if (!backend_.voice->start_listening) throw std::runtime_error("no microphone");
        backend_.voice->start_listening();
    } catch (const std::exception& e) {
        set_status(q(t("chat.status.mic_error", {{"error", e.what()}})));
        talk_button_->set_kind(QStringLiteral("ghost"));
        talk_button_->set_text(q(t("chat.hold_to_talk")));
    }
}

// Restores the button at once and transcribes on a worker. A usable transcript comes back to the
// GUI thread and enters ask() like typed text.
void ChatView::talk_released() {
    if (!backend_.voice) return;
    talk_button_->set_kind(QStringLiteral("ghost"));
    talk_button_->set_text(q(t("chat.hold_to_talk")));
    set_status(q(t("chat.status.transcribing")));
    owner_.workers().start([transcribe = backend_.voice->stop_listening_and_transcribe,
                            guard = QPointer<ChatView>(this)](const WorkerLink& link) {
        std::string text;
        std::exception_ptr error;
        try {
            if (transcribe) text = transcribe();
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            const std::string message = error_text(error);
            link.post_to(guard, [message](ChatView& view) {
                view.set_status(q(t("chat.status.stt_error", {{"error", message}})));
            });
            return;
        }
        // Trimming makes a transcript of blanks count as nothing heard, the same as an empty one
        // or a missing transcribe function.
        text = trim(text);
        link.post_to(guard, [text](ChatView& view) {
            if (text.empty()) {
                view.set_status(q(t("chat.status.didnt_catch")));
            } else {
                // Spoken requests ask for a spoken reply whatever the switch says.
                view.ask(text, true);
            }
        });
    });
}

// ---------------------------------------------------------------------------------------------
// ChatWindow

ChatWindow::ChatWindow(ChatBackend backend, Workers& workers, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), workers_(workers) {}

// The view has no Qt parent, so it is deleted here; when the window is closed the pointer is null
// and the delete does nothing.
ChatWindow::~ChatWindow() {
    // The shown window refers to this object; it goes first.
    delete view_.data();
}

void ChatWindow::open() {
    if (view_) {
        view_->showNormal();
        view_->raise();
        view_->activateWindow();
        view_->entry()->setFocus();
        return;
    }
    // view_ is set once the ChatView constructor returns, so this flag is what stops a nested call
    // during construction from building a second window.
    if (building_) return;
    building_ = true;
    view_ = new ChatView(*this, backend_);
    // The text is taken out and cleared before the timer starts, so a later open() cannot ask it
    // again.
    if (pending_voice_) {
        const std::string text = std::move(*pending_voice_);
        pending_voice_.reset();
        // Passing the view as the timer's context cancels the call if the window closes within the
        // 200 milliseconds, which keeps the raw pointer in the lambda valid.
        QTimer::singleShot(200, view_.data(),
                           [view = view_.data(), text] { view->ask(text, true); });
    }
    view_->show();
    view_->raise();
    view_->activateWindow();
    building_ = false;
}

void ChatWindow::submit_voice(const std::string& text) {
    // Queued even when called on the GUI thread, so the work runs from the event loop of this
    // object's thread, with its own copy of the text. Qt drops the call if this object is
    // destroyed first.
    QMetaObject::invokeMethod(
        this, [this, text] { submit_voice_here(text); }, Qt::QueuedConnection);
}

void ChatWindow::submit_voice_here(const std::string& raw) {
    const std::string text = trim(raw);
    if (text.empty()) return;
    if (!view_) {
        // Stored before open(), which picks it up. If a window is already being built, that open()
        // finds it after the constructor returns. There is one slot, so a newer text replaces one
        // still waiting.
        pending_voice_ = text;
        if (!building_) open();
        return;
    }
    view_->showNormal();
    view_->raise();
    view_->activateWindow();
    view_->ask(text, true);
}

void ChatWindow::open_compose(const std::string& to, const std::string& subject,
                              const std::string& body) {
    // Created at the first draft and then reused, so later drafts go to the same ComposeWindow
    // object.
    if (!compose_) compose_ = std::make_unique<ComposeWindow>(backend_.send_email, workers_);
    compose_->open(to, subject, body, view_.data());
}

}  // namespace tavrin
