/*
 * Checks three text functions with tables of cases: one splits a reply into recipient, subject and
 * body, one decides whether a reply looks like a draft, and one picks a research model from the
 * wording of a request. Each table feeds a single parameterised test that makes one comparison per
 * row. The rows share no state, so a new rule can be covered by adding a row.
 */
#include "ui/email_draft.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

// The expected draft lists recipient, subject and body in that order, and a part that was not
// found is an empty string.
struct DraftCase {
    const char* name;
    std::string text;
    EmailDraft expected;
};

class ParseEmailDraft : public ::testing::TestWithParam<DraftCase> {};

// The whole draft is compared at once, so a wrong split fails even when one of the parts is right.
TEST_P(ParseEmailDraft, ReadsRecipientSubjectAndBody) {
    EXPECT_EQ(parse_email_draft(GetParam().text), GetParam().expected);
}

// A send command beats a Subject line, and its subject ends at the first "body": "Q3 body plan
// BODY the body text" gives the subject "Q3" and the body "plan  BODY the body text". Without a
// command, the body starts after the first filled Subject line and stops before a "To send via
// Tavrin" line. A To line below the subject supplies the recipient and also stays in the body.
// With an empty Subject line, the whole trimmed text becomes the body.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseEmailDraft,
    ::testing::Values(
        DraftCase{
            "send_command_wins_over_subject_line",
            "Subject: Old subject\nHi Sam,\nSee you soon.\n\nTo send via Tavrin: send email to "
            "sam@example.com subject Lunch Friday body Are you free at noon?\nBest",
            {"sam@example.com", "Lunch Friday", "Are you free at noon?\nBest"}},
        DraftCase{"send_command_any_case_shortest_subject",
                  "SEND EMAIL TO  a@b.co  Subject  Q3 body plan  BODY the body text  ",
                  {"a@b.co", "Q3", "plan  BODY the body text"}},
        DraftCase{"send_command_across_lines",
                  "send email to x@y.z\nsubject Hello there\nbody Line one\nLine two",
                  {"x@y.z", "Hello there", "Line one\nLine two"}},
        DraftCase{"subject_line_without_recipient",
                  "Here is a draft:\nSubject: Quarterly review\n\nHi Dana,\n\nThe numbers are "
                  "in.\n\nBest regards\n"
                  "\nTo send via Tavrin: add the address and say send.",
                  {"", "Quarterly review", "Hi Dana,\n\nThe numbers are in.\n\nBest regards"}},
        DraftCase{"recipient_and_subject_lines",
                  "To: dana@example.com\nSubject:   Budget  \r\n\r\nHello,\nAttached.",
                  {"dana@example.com", "Budget", "Hello,\nAttached."}},
        DraftCase{"recipient_line_after_subject_line",
                  "  subject: Later\nBody first\nto: late@example.com",
                  {"late@example.com", "Later", "Body first\nto: late@example.com"}},
        DraftCase{"first_subject_line_counts",
                  "Subject: One\nSubject: Two\nText",
                  {"", "One", "Subject: Two\nText"}},
        DraftCase{"send_via_cut_is_case_blind",
                  "Subject: S\nBody\n   to SEND via tavrin: whatever",
                  {"", "S", "Body"}},
        DraftCase{
            "neither_form", "  Just a note about lunch.\n\n", {"", "", "Just a note about lunch."}},
        DraftCase{"empty_subject_line_is_no_subject", "Subject:\nText", {"", "", "Subject:\nText"}},
        DraftCase{"subject_as_last_line", "Subject: Only", {"", "Only", ""}},
        DraftCase{"empty_text", "", {"", "", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// The name becomes part of the test's name, so it must be unique in its table and use only
// letters, digits and underscores.
struct LooksCase {
    const char* name;
    const char* reply;
    bool draft;
};

class LooksLikeDraft : public ::testing::TestWithParam<LooksCase> {};

// Neither half is enough alone: the reply needs "subject:" in any case and also a sign of a
// letter, such as a greeting or a closing.
TEST_P(LooksLikeDraft, NeedsSubjectAndAMarker) {
    EXPECT_EQ(looks_like_email_draft(GetParam().reply), GetParam().draft);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LooksLikeDraft,
    ::testing::Values(LooksCase{"subject_and_hi", "Subject: Lunch\nHi,\nFriday works.", true},
                      LooksCase{"subject_and_regards", "SUBJECT: x\nBEST REGARDS", true},
                      LooksCase{"subject_and_hello", "subject: y\nHello, team", true},
                      LooksCase{"subject_and_compose", "I can compose it. Subject: z", true},
                      LooksCase{"subject_without_marker",
                                "The subject: of the meeting is the budget.", false},
                      LooksCase{"marker_without_subject", "Hi, how are you?", false},
                      LooksCase{"subject_without_colon", "Subject line: hi there", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct ModelCase {
    const char* name;
    const char* text;
    const char* model;
};

class ResearchModel : public ::testing::TestWithParam<ModelCase> {};

// Case is ignored, and the word must stand alone.
TEST_P(ResearchModel, DeepAsAWholeWordPicksDeepResearch) {
    EXPECT_EQ(research_model_for(GetParam().text), GetParam().model);
}

// Punctuation ends a word, so "go (deep)." picks the deep model, while "deeper" and "deeply" are
// longer words and fall back to sonar-pro.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResearchModel,
    ::testing::Values(ModelCase{"deep_word", "do a deep dive on solar", "sonar-deep-research"},
                      ModelCase{"deep_upper", "DEEP research please", "sonar-deep-research"},
                      ModelCase{"deep_punctuated", "go (deep).", "sonar-deep-research"},
                      ModelCase{"deeper", "dig deeper into this", "sonar-pro"},
                      ModelCase{"deeply", "think deeply", "sonar-pro"},
                      ModelCase{"no_deep", "latest news", "sonar-pro"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrin
