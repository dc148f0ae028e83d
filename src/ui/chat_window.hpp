// The chat window: the main conversation. A typed or spoken request goes to the assistant on a
// worker thread; the reply comes back as a bubble, may be spoken, and opens the compose window
// when it reads like an e-mail draft.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include "ui/compose_window.hpp"

class QCheckBox;
class QLabel;

namespace tavrin {

class Workers;
class BubbleList;
class PillButton;
class PlaceholderEntry;
class ToggleSwitch;

// Readiness of speech recognition and synthesis, with the engines' names.
struct VoiceReadiness {
    bool stt = false;
    bool tts = false;
    std::string stt_backend;  // empty when there is none
    std::string tts_backend;
};

// The voice pipeline as the chat window uses it.
struct ChatVoice {
    // Prepares recognition and synthesis. Worker thread; may block for a long time.
    std::function<VoiceReadiness()> ensure_ready;
    // Opens the microphone (waiting up to 2 seconds for it). GUI thread; throws on failure.
    std::function<void()> start_listening;
    // Stops the recording and returns its transcript ("" for nothing heard). Worker thread; may
    // throw.
    std::function<std::string()> stop_listening_and_transcribe;
    // Starts speaking a text and returns at once. Any thread.
    std::function<void(const std::string& text)> speak;
};

// What the chat window needs from the running program.
struct ChatBackend {
    // Answers one utterance. `model` names the cloud model to use (live research) or is absent
    // for the assistant's own choice. Runs on a worker thread of its own; may throw.
    std::function<std::string(const std::string& text, const std::optional<std::string>& model)>
        ask;
    // Sends an e-mail from the compose window (see SendEmail).
    SendEmail send_email;
    // Checks that the local model is ready without downloading one; returns its name, or nothing
    // when it is not usable. Worker thread. May be empty (the engines line then says "off").
    std::function<std::optional<std::string>()> check_local_model;
    // Absent while the program has no voice: hold-to-talk is then disabled and the engines line
    // says voice is unavailable.
    std::optional<ChatVoice> voice;
    // The settings rows the window uses, each on ("1") when absent: `speak_replies`, read when the
    // window opens and written when its switch flips, and `wake_phrase_enabled`, read when it
    // opens. GUI thread; may throw (the window logs it and takes the row as on). An empty reader
    // reads on, an empty writer saves nothing.
    std::function<bool()> speak_replies;
    std::function<void(bool on)> set_speak_replies;
    std::function<bool()> wake_phrase_enabled;
};

class ChatWindow;

// The chat window's first size and minimum size on a screen whose available area (without
// panels and docks) is `available`: 740 × 820 and 520 × 580 where the window fits with a margin
// around it and room for its title bar, else as much of each as fits.
struct WindowFit {
    QSize size;
    QSize minimum;
};
WindowFit fit_chat_window(const QRect& available);

// The window itself; ChatWindow opens it. Lives on the GUI thread.
class ChatView : public QWidget {
    Q_OBJECT
  public:
    ChatView(ChatWindow& owner, const ChatBackend& backend);

    // Sends the entry's text (Send button and Enter); nothing when it is empty.
    void send_typed();
    // Shows the request and asks it on a worker thread.
    void ask(const std::string& text, bool speaking);

    void set_status(const QString& text);
    void set_engines(const QString& text);

    QString status_text() const;
    QString engines_text() const;
    BubbleList* bubbles() const { return bubbles_; }
    PlaceholderEntry* entry() const { return entry_; }
    PillButton* send_button() const { return send_button_; }
    PillButton* talk_button() const { return talk_button_; }
    QCheckBox* research_check() const { return research_; }
    ToggleSwitch* speak_switch() const { return speak_; }
    // The "Thinking…" chip's row while a request is in flight, else null.
    QWidget* thinking_chip() const { return thinking_.data(); }

  private:
    void build();
    void start_warm_up();
    void on_reply(const std::string& reply, bool speaking);
    void on_failure(const std::string& error);
    void remove_thinking();
    void talk_pressed();
    void talk_released();

    ChatWindow& owner_;
    const ChatBackend& backend_;
    QLabel* status_ = nullptr;
    QLabel* engines_ = nullptr;
    QCheckBox* research_ = nullptr;
    ToggleSwitch* speak_ = nullptr;
    BubbleList* bubbles_ = nullptr;
    PlaceholderEntry* entry_ = nullptr;
    PillButton* send_button_ = nullptr;
    PillButton* talk_button_ = nullptr;
    QPointer<QWidget> thinking_;
};

// The chat window object the program keeps for its whole run: at most one window shown, a second
// open raises it. Create and use it on the GUI thread, except submit_voice.
class ChatWindow : public QObject {
    Q_OBJECT
  public:
    // The requests run on `workers`, which outlive this object.
    ChatWindow(ChatBackend backend, Workers& workers, QObject* parent = nullptr);
    ~ChatWindow() override;

    // Shows the window, or raises it and gives it focus when it is shown.
    void open();
    // Asks a spoken request and speaks the reply, opening the window first when it is closed
    // (the request is then asked 200 milliseconds after the window shows). Any thread.
    void submit_voice(const std::string& text);

    // The shown window, or null while closed.
    ChatView* window() const { return view_.data(); }
    // The compose window object, once a draft has opened it.
    ComposeWindow* compose() const { return compose_.get(); }
    // Opens (or refills) the compose window over the chat window.
    void open_compose(const std::string& to, const std::string& subject, const std::string& body);
    Workers& workers() const { return workers_; }

  private:
    void submit_voice_here(const std::string& text);

    ChatBackend backend_;
    Workers& workers_;
    QPointer<ChatView> view_;
    bool building_ = false;
    std::optional<std::string> pending_voice_;
    std::unique_ptr<ComposeWindow> compose_;
};

}  // namespace tavrin
