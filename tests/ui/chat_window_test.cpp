/*
 * Drives the chat window with fakes for the assistant, the settings and the voice pipeline. A sent
 * text becomes a message and a thinking chip, then runs on a worker that calls FakeBrain::ask; the
 * reply or error is posted back to the window's thread, which removes the chip, shows the outcome
 * and may speak it. Tests close the fake's gate to hold a request in the middle and check what
 * happens when the window closes or the workers shut down meanwhile. Since replies need the event
 * loop, waiting is done with qWaitFor.
 */
#include "ui/chat_window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>

#include "qt_app.hpp"
#include "support/log_capture.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"
#include "ui/workers.hpp"

namespace tavrin {
namespace {

// The assistant as the chat window sees it: records each request, answers with `reply` (or
// throws `error`), and while the gate is closed holds every request until it opens.
struct FakeBrain {
    // Guards the fields below against the worker inside ask(). Tests set the reply and the error
    // without it, before a request starts or after it has ended.
    std::mutex mutex;
    std::condition_variable cv;
    bool gate_open = true;
    std::string reply = "Next: Standup at 09:30.";
    std::optional<std::string> error;
    std::vector<std::pair<std::string, std::optional<std::string>>> asked;
    int finished = 0;

    void close_gate() {
        std::lock_guard lock(mutex);
        gate_open = false;
    }
    void open_gate() {
        {
            std::lock_guard lock(mutex);
            gate_open = true;
        }
        // Wakes every held request. The lock is released first, so a woken worker does not have to
        // wait for it again.
        cv.notify_all();
    }
    std::size_t asked_count() {
        std::lock_guard lock(mutex);
        return asked.size();
    }
    int finished_count() {
        std::lock_guard lock(mutex);
        return finished;
    }

    std::string ask(const std::string& text, const std::optional<std::string>& model) {
        std::unique_lock lock(mutex);
        // Recorded before the wait, so a count of 1 with the gate closed tells a test that the
        // request has reached the assistant and will be held.
        asked.emplace_back(text, model);
        // Waiting releases the mutex, without which open_gate() could not set the flag. With the
        // gate already open this returns at once.
        cv.wait(lock, [&] { return gate_open; });
        // Counted before the throw, so failed requests are included.
        ++finished;
        if (error) throw std::runtime_error(*error);
        return reply;
    }
};

// The settings rows as the chat window sees them: a map the test fills, and optionally a
// failure for every read or write, as a broken database would give.
struct FakeSettings {
    std::map<std::string, std::string> rows;
    std::optional<std::string> read_error;
    std::optional<std::string> write_error;

    bool on(const std::string& key) const {
        // Checked before the lookup, so a read fails even when the row exists.
        if (read_error) throw std::runtime_error(*read_error);
        const auto row = rows.find(key);
        // A missing row counts as on; a row that exists is on just when it holds "1".
        return row == rows.end() || row->second == "1";
    }
    // Ignores read_error, so a test can see what is stored while the window's own reads fail.
    std::string get(const std::string& key) const {
        const auto row = rows.find(key);
        return row == rows.end() ? std::string() : row->second;
    }
    // The functions keep a plain pointer to this object, which must therefore outlive the window
    // they are given to.
    void connect(ChatBackend& b) {
        b.speak_replies = [this] { return on("speak_replies"); };
        b.set_speak_replies = [this](bool value) {
            // Throws before the row changes, so a failed save leaves the old value in place.
            if (write_error) throw std::runtime_error(*write_error);
            rows["speak_replies"] = value ? "1" : "0";
        };
        b.wake_phrase_enabled = [this] { return on("wake_phrase_enabled"); };
    }
};

struct FakeVoice {
    // Guards what was spoken and the transcript, which the pipeline's functions reach from worker
    // threads.
    std::mutex mutex;
    std::vector<std::string> spoken;
    std::string transcript = "what's next";
    std::optional<std::string> mic_error;
    int listening = 0;

    // The pipeline's functions keep the fake alive for workers that outlive a test.
    static ChatVoice voice(const std::shared_ptr<FakeVoice>& self) {
        ChatVoice v;
        // Both engines report ready, and their names turn up in the window's engines line.
        v.ensure_ready = [] { return VoiceReadiness{true, true, "whisper-server", "kokoro"}; };
        v.start_listening = [self] {
            if (self->mic_error) throw std::runtime_error(*self->mic_error);
            ++self->listening;
        };
        v.stop_listening_and_transcribe = [self] {
            std::lock_guard lock(self->mutex);
            return self->transcript;
        };
        v.speak = [self](const std::string& text) {
            std::lock_guard lock(self->mutex);
            self->spoken.push_back(text);
        };
        return v;
    }
    std::size_t spoken_count() {
        std::lock_guard lock(mutex);
        return spoken.size();
    }
};

class ChatTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::qt_app(); }
    // The window goes first, so the reply of a held request finds none to land in. The gate has to
    // open before the members are destroyed, or joining the workers would wait for a request that
    // cannot end.
    void TearDown() override {
        chat.reset();
        brain->open_gate();  // let any held worker finish; the workers then join
    }

    ChatBackend backend(bool with_voice = false) {
        ChatBackend b;
        // Copies the shared pointer, so the fake lives as long as any worker still running this
        // function.
        b.ask = [brain = brain](const std::string& text, const std::optional<std::string>& model) {
            return brain->ask(text, model);
        };
        b.send_email = [](const std::string&, const std::string&, const std::string&) {
            return std::string("Mail service unavailable.");
        };
        b.check_local_model = [] { return std::optional<std::string>("llama3.2:latest"); };
        // Without this the voice functions stay empty, which the window treats as having no voice
        // pipeline.
        if (with_voice) b.voice = FakeVoice::voice(voice);
        settings.connect(b);
        return b;
    }

    // Builds the window here and not in SetUp, because the stored settings are read while it
    // opens: a test fills the rows first and then calls this.
    ChatView* open(bool with_voice = false) {
        chat = std::make_unique<ChatWindow>(backend(with_voice), workers);
        chat->open();
        ChatView* view = chat->window();
        EXPECT_NE(view, nullptr);
        if (view) {
            // Later clicks and the size checks need a window that is really on the screen.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
        }
        return view;
    }

    // Texts of the messages shown, each prefixed with its kind.
    static std::vector<std::string> transcript(ChatView* view) {
        std::vector<std::string> lines;
        // The kind is read from the widget: a card filled with CYAN_DIM is the user's, any other
        // card the assistant's, and a chip a system line. The thinking chip is among them, so it
        // counts as a line while it is shown.
        for (QWidget* m : view->bubbles()->messages()) {
            if (auto* card = qobject_cast<MessageCard*>(m)) {
                lines.push_back((card->fill() == CYAN_DIM ? "user: " : "assistant: ") +
                                card->text().toStdString());
            } else if (auto* chip = qobject_cast<SystemChip*>(m)) {
                lines.push_back("system: " + chip->text().toStdString());
            }
        }
        return lines;
    }

    // Returns without running the event loop for the reply, so the state right after the click can
    // be checked.
    static void type_and_send(ChatView* view, const QString& text) {
        view->entry()->setText(text);
        QTest::mouseClick(view->send_button(), Qt::LeftButton);
    }

    // Destroyed from the bottom up: the window, then the workers, then the fakes that their
    // functions use.
    FakeSettings settings;
    std::shared_ptr<FakeBrain> brain = std::make_shared<FakeBrain>();
    std::shared_ptr<FakeVoice> voice = std::make_shared<FakeVoice>();
    Workers workers;
    std::unique_ptr<ChatWindow> chat;
};

// This and the wake hint are the first two lines of a new window with the wake phrase on, so the
// user's first message is at index 2.
const std::string kGreeting =
    "assistant: Hi — I'm Tavrin, for work and home. Type, hold the mic, or say “Hey Tavrin”. Try a "
    "grocery list "
    "anytime.";
const std::string kWakeHint = "system: Wake phrase is on — say “Hey Tavrin”, then your request.";

TEST_F(ChatTest, OpensWithGreetingWakeHintAndStoredSwitch) {
    settings.rows["speak_replies"] = "0";
    ChatView* view = open();
    EXPECT_EQ(view->windowTitle(), "Tavrin");
    // The offscreen screen is 800 × 600: the window takes what fits of 740 × 820.
    const QRect available = view->screen()->availableGeometry();
    // Uses the same function as the window, so this checks that its answer is applied; the
    // ChatWindowFit cases check the numbers.
    const WindowFit fit = fit_chat_window(available);
    EXPECT_EQ(view->size(), fit.size);
    EXPECT_EQ(view->minimumSize(), fit.minimum);
    EXPECT_TRUE(available.contains(view->geometry())) << "the whole window is on the screen";
    EXPECT_EQ(transcript(view), (std::vector<std::string>{kGreeting, kWakeHint}));
    EXPECT_FALSE(view->speak_switch()->value());
    EXPECT_FALSE(view->research_check()->isChecked());

    // The switch writes the row at once.
    QTest::mouseClick(view->speak_switch(), Qt::LeftButton);
    // Read straight after the click, with no waiting: the save happens within the click.
    EXPECT_EQ(settings.get("speak_replies"), "1");
    QTest::mouseClick(view->speak_switch(), Qt::LeftButton);
    EXPECT_EQ(settings.get("speak_replies"), "0");
}

// Just the wake row is stored here, so the switch also shows the default for a missing
// speak_replies row.
TEST_F(ChatTest, NoWakeHintWhenTheWakePhraseIsOff) {
    settings.rows["wake_phrase_enabled"] = "0";
    ChatView* view = open();
    EXPECT_EQ(transcript(view), (std::vector<std::string>{kGreeting}));
    EXPECT_TRUE(view->speak_switch()->value()) << "speak_replies defaults to on";
}

TEST_F(ChatTest, UnreadableSettingsReadAsOnAndAFailedSaveIsLogged) {
    // In place before the window opens, since the failed reads are logged during opening.
    testing::LogCapture log("tavrin.ui.chat");
    // Both rows say off, so a switch that shows on can only come from the failed read falling back
    // to the default.
    settings.rows["speak_replies"] = "0";
    settings.rows["wake_phrase_enabled"] = "0";
    settings.read_error = "database is locked";
    settings.write_error = "disk I/O error";
    ChatView* view = open();
    EXPECT_EQ(transcript(view), (std::vector<std::string>{kGreeting, kWakeHint}));
    EXPECT_TRUE(view->speak_switch()->value());
    EXPECT_NE(log.text().find("reading wake_phrase_enabled failed: database is locked"),
              std::string::npos);
    EXPECT_NE(log.text().find("reading speak_replies failed: database is locked"),
              std::string::npos);

    QTest::mouseClick(view->speak_switch(), Qt::LeftButton);
    // A failed save is logged and does not turn the switch back, so it may differ from the stored
    // row until the next opening.
    EXPECT_FALSE(view->speak_switch()->value()) << "the switch follows the click";
    EXPECT_EQ(settings.get("speak_replies"), "0") << "nothing was saved";
    EXPECT_NE(log.text().find("saving speak_replies failed: disk I/O error"), std::string::npos);
}

TEST_F(ChatTest, WithoutBackendSettingsBothRowsReadAsOn) {
    // Every function of this backend is empty, and calling an empty std::function throws. The
    // window has to test for one before each call it makes here.
    chat = std::make_unique<ChatWindow>(ChatBackend{}, workers);
    chat->open();
    ChatView* view = chat->window();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(transcript(view), (std::vector<std::string>{kGreeting, kWakeHint}));
    EXPECT_TRUE(view->speak_switch()->value());
    // With nothing to save to, the click still moves the switch.
    QTest::mouseClick(view->speak_switch(), Qt::LeftButton);
    EXPECT_FALSE(view->speak_switch()->value());
}

TEST_F(ChatTest, WithoutVoiceTheTalkButtonIsDisabledAndTheEnginesLineSaysVoiceIsLimited) {
    ChatView* view = open(false);
    EXPECT_FALSE(view->talk_button()->is_enabled());
    EXPECT_EQ(view->talk_button()->text(), "Hold to talk");
    EXPECT_FALSE(view->talk_button()->toolTip().isEmpty());
    // The engines line is filled by a warm-up on a worker, so it arrives after opening; the
    // disabled talk button is there from the start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->engines_text().isEmpty(); }));
    EXPECT_EQ(view->engines_text(), QString::fromUtf8("Voice limited · LLM llama3.2:latest"));
    EXPECT_EQ(view->status_text(), "Ready");
}

TEST_F(ChatTest, SendShowsThinkingChipThenTheReply) {
    ChatView* view = open();
    // Closed before sending, so the thinking state holds still while it is checked; with an open
    // gate the reply could come at any moment.
    brain->close_gate();
    type_and_send(view, "  what's next  ");
    EXPECT_TRUE(view->entry()->text().isEmpty());
    ASSERT_NE(view->thinking_chip(), nullptr);
    EXPECT_EQ(view->status_text(), QString::fromUtf8("Thinking…"));
    EXPECT_FALSE(view->send_button()->is_enabled());
    EXPECT_EQ(transcript(view).back(), "system: Thinking…");
    // The message is shown without its outer blanks, and the assistant receives it that way too.
    EXPECT_EQ(transcript(view)[2], "user: what's next");

    brain->open_gate();
    // The chip goes when the reply is handled, so its absence marks the end of a request in many
    // of these tests.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->thinking_chip() == nullptr; }));
    EXPECT_EQ(transcript(view), (std::vector<std::string>{kGreeting, kWakeHint, "user: what's next",
                                                          "assistant: Next: Standup at 09:30."}));
    EXPECT_EQ(view->status_text(), "Ready");
    EXPECT_TRUE(view->send_button()->is_enabled());
    ASSERT_EQ(brain->asked_count(), 1u);
    // Read without the lock because the one request is over.
    EXPECT_EQ(brain->asked[0].first, "what's next");
    // Without the research box ticked no model is named, and the choice is left to the assistant.
    EXPECT_EQ(brain->asked[0].second, std::nullopt);
}

TEST_F(ChatTest, EnterSendsAndEmptyTextDoesNothing) {
    ChatView* view = open();
    view->entry()->setText("   ");
    QTest::keyClick(view->entry(), Qt::Key_Return);
    QTest::mouseClick(view->send_button(), Qt::LeftButton);
    EXPECT_EQ(view->thinking_chip(), nullptr);
    // Still the greeting and the hint: blanks sent by Enter or by button add no message.
    EXPECT_EQ(transcript(view).size(), 2u);

    view->entry()->setText("add milk to the grocery list");
    QTest::keyClick(view->entry(), Qt::Key_Return);
    // The count alone would not do: greeting, hint, message and thinking chip are also four lines.
    // The chip must be gone for the fourth to be the reply.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return transcript(view).size() == 4 && view->thinking_chip() == nullptr; }));
    EXPECT_EQ(transcript(view)[2], "user: add milk to the grocery list");
}

TEST_F(ChatTest, FailingAskIsShownAndTheWindowTakesTheNextRequest) {
    ChatView* view = open();
    brain->error = "database is locked";
    type_and_send(view, "what's next");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->thinking_chip() == nullptr; }));
    EXPECT_EQ(view->status_text(), "Request failed: database is locked");
    EXPECT_TRUE(view->send_button()->is_enabled());
    // The error goes to the status line and not into the conversation, so the last line is still
    // the user's own.
    EXPECT_EQ(transcript(view).back(), "user: what's next");

    brain->error.reset();
    // The same text again: it is asked once more, and success also replaces the error in the
    // status.
    type_and_send(view, "what's next");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return transcript(view).back() == "assistant: Next: Standup at 09:30."; }));
    EXPECT_EQ(view->status_text(), "Ready");
}

TEST_F(ChatTest, ClosingBeforeTheReplyDropsItSafely) {
    ChatView* view = open();
    brain->close_gate();
    type_and_send(view, "what's next");
    // Makes sure the worker is inside ask() and held there, so the window really closes in the
    // middle of a request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return brain->asked_count() == 1; }));
    view->close();
    // Closing destroys the view later, from the event loop; the gate opens once it is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->window() == nullptr; }));

    brain->open_gate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workers.running() == 0; }));
    QApplication::processEvents();  // the worker's result arrives and is dropped
    EXPECT_EQ(chat->window(), nullptr);

    // A new opening starts fresh: the greeting again, no earlier conversation.
    chat->open();
    ASSERT_NE(chat->window(), nullptr);
    EXPECT_EQ(transcript(chat->window()), (std::vector<std::string>{kGreeting, kWakeHint}));
}

// Quit while a request is held: quit does not wait for it, and its late reply reaches no window,
// whether the window is still there or already destroyed.
TEST_F(ChatTest, QuitWhileARequestIsHeldDropsItsLateReply) {
    ChatView* view = open();
    // The warm-up counts as a running worker. It has to finish first, or the counts of 1 below
    // could include it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workers.running() == 0; }));  // the warm-up
    brain->close_gate();
    type_and_send(view, "what's next");
    type_and_send(view, "and after that");  // Send is disabled: nothing more is asked
    ASSERT_TRUE(QTest::qWaitFor([&] { return brain->asked_count() == 1; }));

    // With no time allowed, close() returns at once with the number of workers still running, here
    // the held one.
    EXPECT_EQ(workers.close(std::chrono::milliseconds(0)), 1u) << "quit leaves the held request";
    EXPECT_TRUE(workers.is_closed());
    view->ask("one more", false);  // no new work after quit
    // Still 1: a request made after closing starts no worker.
    EXPECT_EQ(workers.running(), 1u);

    brain->open_gate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workers.running() == 0; }));
    QApplication::processEvents();
    // The request did run to its end; what was dropped is its reply.
    EXPECT_EQ(brain->finished_count(), 1);
    EXPECT_NE(transcript(view).back(), "assistant: Next: Standup at 09:30.");
    EXPECT_NE(view->thinking_chip(), nullptr) << "the reply never arrived";
}

TEST_F(ChatTest, WindowsDestroyedBeforeAHeldRequestEndsAreNotTouched) {
    // Voice is present and speaking defaults to on, so a reply that was wrongly handled would also
    // be heard.
    ChatView* view = open(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return workers.running() == 0; }));
    brain->close_gate();
    type_and_send(view, "what's next");
    ASSERT_TRUE(QTest::qWaitFor([&] { return brain->asked_count() == 1; }));
    // Closing the workers comes before destroying the window, so the held request can no longer
    // report to it when it ends.
    EXPECT_EQ(workers.close(std::chrono::milliseconds(0)), 1u);
    chat.reset();  // the windows go, as at quit

    // The worker ends after everything it answered to is gone; it touches none of it (the
    // sanitizer builds check this).
    brain->open_gate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workers.running() == 0; }));
    QApplication::processEvents();
    EXPECT_EQ(brain->finished_count(), 1);
    // The request finished, yet its reply was not passed on to be spoken.
    EXPECT_EQ(voice->spoken_count(), 0u);
}

TEST_F(ChatTest, SecondOpenRaisesTheShownWindow) {
    ChatView* view = open();
    chat->open();
    EXPECT_EQ(chat->window(), view);
    // The second opening did not repeat the greeting or the hint.
    EXPECT_EQ(transcript(view).size(), 2u);
}

// One row of the model table: whether the research box is ticked, the text sent, and the model
// expected with the request; no value means none is named.
struct ResearchCase {
    const char* name;
    bool research;
    const char* text;
    std::optional<std::string> model;
};

class ChatResearch : public ChatTest, public ::testing::WithParamInterface<ResearchCase> {};

TEST_P(ChatResearch, NamesTheModel) {
    const auto& c = GetParam();
    ChatView* view = open();
    // Ticked before sending, as the model is chosen for the request being sent.
    view->research_check()->setChecked(c.research);
    type_and_send(view, c.text);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->thinking_chip() == nullptr; }));
    ASSERT_EQ(brain->asked_count(), 1u);
    EXPECT_EQ(brain->asked[0].second, c.model);
}

// With the box ticked, the word "deep" picks the deeper model in any letter case, as in "a Deep
// look at rates". It must be a whole word: "dig deeper" stays with the ordinary one. Without the
// tick the word has no effect.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChatResearch,
    ::testing::Values(ResearchCase{"off", false, "deep news", std::nullopt},
                      ResearchCase{"on", true, "latest news", "sonar-pro"},
                      ResearchCase{"on_deep", true, "a Deep look at rates", "sonar-deep-research"},
                      ResearchCase{"on_deeper", true, "dig deeper", "sonar-pro"}),
    [](const auto& info) { return std::string(info.param.name); });

// A reply of the assistant, whether it should open the compose window, and the subject expected
// there.
struct DraftReplyCase {
    const char* name;
    std::string reply;
    bool compose;
    std::string subject;
};

class ChatDraft : public ChatTest, public ::testing::WithParamInterface<DraftReplyCase> {};

TEST_P(ChatDraft, DraftRepliesOpenCompose) {
    const auto& c = GetParam();
    // Set before anything is sent, so the worker reads it without a race.
    brain->reply = c.reply;
    ChatView* view = open();
    type_and_send(view, "draft an email to Dana");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->thinking_chip() == nullptr; }));
    // The compose object may not exist before a draft needs it, so both steps are checked for
    // null.
    ComposeView* compose = chat->compose() ? chat->compose()->window() : nullptr;
    EXPECT_EQ(compose != nullptr, c.compose);
    if (compose) {
        EXPECT_EQ(view->status_text(), QString::fromUtf8("Ready · compose ready"));
        EXPECT_EQ(compose->subject_field()->text().toStdString(), c.subject);
        // The subject line is taken out of the body, and the line breaks after it are kept.
        EXPECT_EQ(compose->body_field()->toPlainText(), "Hi,\nThe numbers are in.\nBest regards");
        // As a child of the chat view, the compose window is destroyed along with it.
        EXPECT_EQ(compose->parentWidget(), view);
    } else {
        EXPECT_EQ(view->status_text(), "Ready");
    }
}

// A reply opening with a "Subject:" line is a draft; the same word inside a sentence is not, and
// that reply stays an ordinary message.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChatDraft,
    ::testing::Values(
        DraftReplyCase{"draft", "Subject: Q3 numbers\nHi,\nThe numbers are in.\nBest regards", true,
                       "Q3 numbers"},
        DraftReplyCase{"mention_only", "The subject: line of that email was empty.", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- with a voice pipeline --------------------------------------------------------------------

TEST_F(ChatTest, WarmUpReportsTheEngines) {
    ChatView* view = open(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->engines_text().isEmpty(); }));
    // The voice engines' names come from the fake pipeline and the model's from check_local_model,
    // joined into one line.
    EXPECT_EQ(view->engines_text(),
              QString::fromUtf8("Ready · STT whisper-server · TTS kokoro · LLM llama3.2:latest"));
    EXPECT_EQ(view->status_text(), "Ready");
    EXPECT_TRUE(view->talk_button()->is_enabled());
    EXPECT_EQ(view->talk_button()->text(), "Hold to talk");
}

TEST_F(ChatTest, TypedRequestsSpeakOnlyWithTheSwitchOnHeldRequestsAlways) {
    settings.rows["speak_replies"] = "0";
    ChatView* view = open(true);
    type_and_send(view, "what's next");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->thinking_chip() == nullptr && brain->finished_count() == 1; }));
    // The switch is off, so the typed request's reply is shown but not spoken.
    EXPECT_EQ(voice->spoken_count(), 0u);

    PillButton* talk = view->talk_button();
    // Holding the button starts listening within the press itself, so the status can be checked
    // without waiting.
    QTest::mousePress(talk, Qt::LeftButton, Qt::NoModifier, talk->rect().center());
    EXPECT_EQ(talk->kind(), "mic");
    EXPECT_EQ(view->status_text(), QString::fromUtf8("Listening…"));
    QTest::mouseRelease(talk, Qt::LeftButton, Qt::NoModifier, talk->rect().center());
    EXPECT_EQ(talk->kind(), "ghost");
    // Release hands the recording to a worker, which transcribes it, asks and speaks. The reply is
    // heard although the switch is still off, because the request was spoken.
    ASSERT_TRUE(QTest::qWaitFor([&] { return voice->spoken_count() == 1; }));
    EXPECT_EQ(voice->spoken[0], "Next: Standup at 09:30.");
    // One typed and one held request.
    EXPECT_EQ(brain->asked_count(), 2u);
}

TEST_F(ChatTest, EmptyTranscriptAndMicFailureAreShown) {
    voice->transcript = "  ";
    voice->mic_error = "Microphone busy";
    ChatView* view = open(true);
    // The warm-up is over before the press, so its own "Ready" cannot replace the messages checked
    // below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->engines_text().isEmpty(); }));
    PillButton* talk = view->talk_button();
    QTest::mousePress(talk, Qt::LeftButton, Qt::NoModifier, talk->rect().center());
    // The failure is thrown by start_listening within the press, and the button falls back to its
    // resting look at once.
    EXPECT_EQ(view->status_text(), "Mic error: Microphone busy");
    EXPECT_EQ(talk->kind(), "ghost");
    QTest::mouseRelease(talk, Qt::LeftButton, Qt::NoModifier, talk->rect().center());
    // A transcript of two blanks counts as nothing said: the status asks for another try and the
    // assistant is not called.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->status_text() == QString::fromUtf8("Didn't catch that — try again"); }));
    EXPECT_EQ(brain->asked_count(), 0u);
}

TEST_F(ChatTest, SpokenRequestOpensTheClosedWindowAndIsSpoken) {
    settings.rows["speak_replies"] = "0";
    // Built but not opened, so the window has to be created by the spoken request.
    chat = std::make_unique<ChatWindow>(backend(true), workers);
    // Called from a thread that has ended by the next line; the window then appears from the event
    // loop on the main thread.
    std::thread([&] { chat->submit_voice("  what's next "); }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->window() != nullptr; }));
    ChatView* view = chat->window();
    // Spoken with the switch off, as for held requests.
    ASSERT_TRUE(QTest::qWaitFor([&] { return voice->spoken_count() == 1; }));
    EXPECT_EQ(transcript(view)[2], "user: what's next");
    EXPECT_EQ(transcript(view).back(), "assistant: Next: Standup at 09:30.");

    // With the window shown, the request is asked at once.
    chat->submit_voice("add milk");
    ASSERT_TRUE(QTest::qWaitFor([&] { return voice->spoken_count() == 2; }));
    EXPECT_EQ(chat->window(), view);
    chat->submit_voice("   ");
    QApplication::processEvents();
    // The blank request was dropped, so the count stays at two.
    EXPECT_EQ(brain->asked_count(), 2u);
}

// --- the first size -----------------------------------------------------------------------------

struct FitCase {
    const char* name;
    QRect available;
    QSize size;
    QSize minimum;
};

// Calls the size function directly with made-up screens, so these cases need no window or
// application object.
class ChatWindowFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(ChatWindowFit, TakesWhatFitsOfTheFullSize) {
    const auto& c = GetParam();
    // On 1366 × 768 the height is 768 - 2 · 24 - 32 = 688, below the full 820, while the width
    // stays 740. On 911 × 480 just 400 remain in height, less than the usual minimum of 580, so
    // the minimum drops to 400 as well.
    const WindowFit fit = fit_chat_window(c.available);
    EXPECT_EQ(fit.size, c.size);
    EXPECT_EQ(fit.minimum, c.minimum);
    // A minimum above the first size would make the window grow past the free area; this must hold
    // on the tiny screen too, where both are 352 × 220.
    EXPECT_LE(fit.minimum.width(), fit.size.width());
    EXPECT_LE(fit.minimum.height(), fit.size.height());
}

// A margin of 24 on each side and 32 for the title bar stay free.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChatWindowFit,
    ::testing::Values(
        FitCase{"full_hd", QRect(0, 0, 1920, 1080), QSize(740, 820), QSize(520, 580)},
        FitCase{"just_fits", QRect(0, 0, 788, 900), QSize(740, 820), QSize(520, 580)},
        FitCase{"laptop_1366x768", QRect(0, 0, 1366, 768), QSize(740, 688), QSize(520, 580)},
        FitCase{"laptop_with_panel", QRect(0, 32, 1366, 736), QSize(740, 656), QSize(520, 580)},
        FitCase{"laptop_at_150_percent", QRect(0, 0, 911, 480), QSize(740, 400), QSize(520, 400)},
        FitCase{"narrow", QRect(0, 0, 600, 1000), QSize(552, 820), QSize(520, 580)},
        FitCase{"tiny", QRect(0, 0, 400, 300), QSize(352, 220), QSize(352, 220)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrin
