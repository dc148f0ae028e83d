/*
 * Pins down how inbox messages are scored and how the result is shown. One shared context of
 * contacts and event titles feeds a table of messages, each with its expected score and hint;
 * further tests cover how that context is normalised, how snippets are cut and which characters
 * are dropped. The layout test hands in ready-made scores, so it checks the text alone and does
 * not depend on the scoring rules.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/triage.hpp"

namespace tavrin {
namespace {

struct ScoreCase {
    const char* name;
    MailMessage message;
    int score;
    const char* hint;
};

TriageContext context() {
    TriageContext c;
    add_triage_contact(c, "Dana Lee", "Dana.Lee@Example.com ");
    add_triage_contact(c, "Al", "");           // too short to be a name test
    add_triage_contact(c, "Priya Raman", "");  // name only
    c.event_titles = {"1:1 w/ al", "quarterly budget review", "hiring sync"};
    return c;
}

// Leaving unread out means the read state is unknown, which the table expects to score like a read
// message.
MailMessage mail(std::string from, std::string subject, std::string snippet = {},
                 std::optional<bool> unread = std::nullopt) {
    MailMessage m;
    m.provider = "gmail";
    m.from = std::move(from);
    m.subject = std::move(subject);
    m.snippet = std::move(snippet);
    m.unread = unread;
    return m;
}

TEST(TriageScore, Table) {
    // The rows can be read against the plain score of 1: a known address gives 6, a contact's name
    // 4, an event word 5, unread 3 and a no-reply sender -3. Bonuses add up while the hint is
    // chosen separately: "Contract for Priya" is 9 plus 3 for the name, 12 in all, and keeps its
    // priority hint.
    const std::vector<ScoreCase> cases = {
        {"plain", mail("stranger@elsewhere.org", "Hello there"), 1, "FYI / archive candidate"},
        {"reply to an overdue invoice", mail("stranger@elsewhere.org", "Re: invoice overdue"), 12,
         "Priority — reply or act today"},
        {"meeting invite question", mail("stranger@elsewhere.org", "Team meeting invite?"), 8,
         "Calendar / meeting related"},
        {"urgent newsletter", mail("deals@shop.example", "urgent savings", "newsletter"), 5,
         "Low priority / newsletter"},
        {"urgent about a meeting", mail("stranger@elsewhere.org", "URGENT: meeting moved"), 13,
         "Calendar / meeting related"},
        {"question", mail("stranger@elsewhere.org", "Lunch plans", "can you make it"), 4,
         "Likely needs a reply"},
        {"known contact address", mail("Dana <dana.lee@example.com>", "Hello"), 6, "Known contact"},
        {"known contact with a name too: no name bonus",
         mail("Dana Lee <dana.lee@example.com>", "Hi Priya"), 6, "Known contact"},
        {"contact name in the sender", mail("Priya Raman <priya@other.example>", "Hello"), 4,
         "Matches a CRM contact"},
        {"first name in the subject", mail("x@other.example", "Notes for priya"), 4,
         "Matches a CRM contact"},
        {"name bonus reaching 8 keeps the earlier hint",
         mail("x@other.example", "Contract for Priya"), 12, "Priority — reply or act today"},
        {"upcoming event with one of three words", mail("x@other.example", "The budget numbers"), 5,
         "Related to upcoming meeting"},
        {"event of short words only is skipped", mail("x@other.example", "1:1 w/ al"), 1,
         "FYI / archive candidate"},
        {"unread plain", mail("stranger@elsewhere.org", "Hello there", "", true), 3,
         "FYI / archive candidate"},
        {"read plain", mail("stranger@elsewhere.org", "Hello there", "", false), 1,
         "FYI / archive candidate"},
        {"unread reply", mail("stranger@elsewhere.org", "Re: lunch", "", true), 6,
         "Likely needs a reply"},
        {"noreply sender", mail("no-reply@service.example", "Your receipt"), -3,
         "Low priority / newsletter"},
    };
    const TriageContext c = context();
    for (const auto& test : cases) {
        const TriageScore got = triage_score(test.message, c);
        // EXPECT rather than ASSERT lets the loop go on, so one run reports every row that is off,
        // by name.
        EXPECT_EQ(got.score, test.score) << test.name;
        EXPECT_EQ(got.hint, test.hint) << test.name;
    }
}

TEST(TriageScore, ContactContextIsTrimmedLowerCasedWithFirstNames) {
    const TriageContext c = context();
    EXPECT_EQ(c.addresses, std::vector<std::string>{"dana.lee@example.com"});
    // Each full name is followed by its first word; "Al" is a single word and appears once. It
    // stays in the list although it is too short to match, so the length test belongs to the
    // scoring.
    EXPECT_EQ(c.names,
              (std::vector<std::string>{"dana lee", "dana", "al", "priya raman", "priya"}));
}

TEST(TriageSnippet, LongSnippetsAreCutTo117AndAnEllipsis) {
    // 120 characters are the longest text left whole. At 121 the cut keeps 117, and the three dots
    // bring it back to 120.
    EXPECT_EQ(triage_snippet(std::string(120, 'a')), std::string(120, 'a'));
    EXPECT_EQ(triage_snippet(std::string(121, 'a')), std::string(117, 'a') + "...");
    EXPECT_EQ(triage_snippet(std::string(130, 'b')), std::string(117, 'b') + "...");
    // Characters, not bytes.
    std::string umlauts;
    // Each "ü" takes two bytes in UTF-8, so a cut after 117 bytes would split the 59th character
    // in half.
    for (int i = 0; i < 125; ++i)
        umlauts += "ü";
    std::string cut;
    for (int i = 0; i < 117; ++i)
        cut += "ü";
    EXPECT_EQ(triage_snippet(umlauts), cut + "...");
}

TEST(TriageText, ControlCharactersNeverReachTheText) {
    // Escape, bell and the two-byte control U+009B vanish, while the CRLF pair and the tab each
    // become one space. The printable rest of the escape sequence stays as harmless text.
    EXPECT_EQ(mail_display_text("Hi\x1b]0;owned\x07 there\r\nnext\tline\xc2\x9b"),
              "Hi]0;owned there next line");
}

TEST(TriageText, Layout) {
    MailMessage urgent =
        mail("Boss <boss@example.com>", "  Re: invoice overdue ", std::string(130, 'z'));
    // Everything is blank here to bring out the fallbacks: "[mail]", "(no subject)", "unknown" and
    // no snippet line.
    MailMessage quiet = mail("", "", "   ");
    quiet.provider = "";
    MailMessage graph = mail("Dana <d@example.com>", "Lunch?");
    graph.provider = "outlook_graph";
    const std::vector<ScoredMessage> top = {{urgent, {12, "Priority — reply or act today"}},
                                            {graph, {4, "Likely needs a reply"}},
                                            {quiet, {1, "FYI / archive candidate"}}};
    // The 7 is the number of messages looked at, of which three are listed. Only the one scored 12
    // gets the warning sign and counts as needing attention; 4 and 1 do not.
    EXPECT_EQ(triage_text(top, 7),
              "Inbox triage — 3 of 7 recent (highest priority first):\n"
              "Needs attention: 1\n"
              "• ⚠ [gmail] Re: invoice overdue — from Boss <boss@example.com>\n"
              "  → Priority — reply or act today\n"
              "  " +
                  std::string(117, 'z') +
                  "...\n"
                  "• [outlook_graph] Lunch? — from Dana <d@example.com>\n"
                  "  → Likely needs a reply\n"
                  "• [mail] (no subject) — from unknown\n"
                  "  → FYI / archive candidate\n"
                  "Sources: gmail=1, outlook_graph=1, mail=1\n"
                  "Tip: “reply to <subject or sender> about …” drafts from context; “send email to "
                  "name@example.com subject … body …” sends.");

    // Subjects and senders are cut for the terminal and the chat alike.
    MailMessage wordy = mail(std::string(100, 's'), std::string(200, 'w'));
    // Subjects follow the snippet limit, 117 characters plus dots, while senders are held to 80:
    // 77 plus dots.
    EXPECT_NE(triage_text({{wordy, {1, "FYI / archive candidate"}}}, 1)
                  .find("• [gmail] " + std::string(117, 'w') + "... — from " + std::string(77, 's') + "...\n"),
              std::string::npos);

    const std::vector<ScoredMessage> calm = {{graph, {4, "Likely needs a reply"}}};
    // When no message needs attention the line is left out altogether, not shown with a zero.
    EXPECT_EQ(triage_text(calm, 1).find("Needs attention"), std::string::npos);
}

}  // namespace
}  // namespace tavrin
