/*
 * Extracts recipient, subject and body from free text with case-blind patterns, and makes two
 * keyword decisions about such text. parse_email_draft tries the one-piece send command first and
 * falls back to scanning line by line for headers. Each pattern is built once, on first use.
 */
#include "ui/email_draft.hpp"

#include "util/regex.hpp"
#include "util/text.hpp"

namespace tavrin {

namespace {

const Regex& send_command() {
    // The lazy subject stops at the first "body" word and the greedy body runs to the end: "send
    // email to X subject Hi body See body text" gives "Hi" and "See body text".
    static const Regex re(R"(send email to\s+(\S+)\s+subject\s+(.+?)\s+body\s+(.+)$)",
                          Regex::kCaseBlind | Regex::kDotAll);
    return re;
}

const Regex& to_line() {
    static const Regex re(R"(^\s*to:\s*(.+)$)", Regex::kCaseBlind);
    return re;
}

const Regex& subject_line() {
    static const Regex re(R"(^\s*subject:\s*(.+)$)", Regex::kCaseBlind);
    return re;
}

const Regex& send_via_line() {
    static const Regex re(R"(\n\s*To send via Tavrin:)", Regex::kCaseBlind);
    return re;
}

const Regex& deep_word() {
    static const Regex re(R"(\bdeep\b)", Regex::kCaseBlind);
    return re;
}

struct LineMatch {
    RegexMatch match;
    std::size_t line_end;  // offset of the line's line break, or the text's end
};

// The first line (without its line break) that the pattern matches.
std::optional<LineMatch> first_line_match(std::string_view text, const Regex& pattern) {
    std::size_t start = 0;
    // `<=` gives empty text, or the empty line after a final line break, one pass; the last line
    // sets start to size + 1, which ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (auto m = pattern.search(text.substr(start, end - start))) return LineMatch{*m, end};
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

EmailDraft parse_email_draft(std::string_view text) {
    if (auto m = send_command().search(text)) {
        return {trim(m->str(1)), trim(m->str(2)), trim(m->str(3))};
    }

    EmailDraft draft{{}, {}, trim(text)};
    if (auto to = first_line_match(text, to_line())) draft.to = trim(to->match.str(1));
    if (auto subject = first_line_match(text, subject_line())) {
        draft.subject = trim(subject->match.str(1));
        // line_end is an offset into the whole text, so the body starts right after the subject
        // line.
        std::string rest = trim_left(text.substr(subject->line_end), "\r\n");
        if (auto cut = send_via_line().search(rest)) rest.resize(cut->start());
        draft.body = trim(rest);
    }
    return draft;
}

bool looks_like_email_draft(std::string_view reply) {
    const std::string lower = to_lower(reply);
    if (lower.find("subject:") == std::string::npos) return false;
    // Markers must be lower case, since they are looked up in the lowered reply.
    for (const char* marker : {"best regards", "hi,", "hello,", "compose"}) {
        if (lower.find(marker) != std::string::npos) return true;
    }
    return false;
}

std::string research_model_for(std::string_view text) {
    return deep_word().contains(text) ? "sonar-deep-research" : "sonar-pro";
}

}  // namespace tavrin
