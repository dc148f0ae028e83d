// Regular expressions over PCRE2 with Unicode semantics (UTF + UCP: \w, \b, \s and \d follow
// Unicode, not ASCII). A pattern is compiled once (JIT where available) and is safe to use from
// any number of threads. Every match runs under a match limit, so no subject can hang a search:
// a search that hits the limit reports no match. Malformed UTF-8 in a subject never fails a
// search; malformed sequences simply match nothing.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

class RegexMatch {
public:
    // Number of groups, group 0 (the whole match) included.
    std::size_t size() const { return spans_.size(); }
    // Whether group `index` took part in the match.
    bool has(std::size_t index) const;
    // The group's text, or empty when it did not take part.
    std::string str(std::size_t index = 0) const;
    std::string str(std::string_view name) const;
    // The group's text, or absent when it did not take part (or does not exist).
    std::optional<std::string> group(std::size_t index) const;
    std::optional<std::string> group(std::string_view name) const;
    // Byte offsets into the subject; npos for a group that did not take part.
    std::size_t start(std::size_t index = 0) const;
    std::size_t end(std::size_t index = 0) const;

private:
    friend class Regex;
    struct Span {
        std::size_t begin = std::string::npos;
        std::size_t end = std::string::npos;
    };
    std::vector<Span> spans_;
    std::vector<std::optional<std::string>> texts_;
    std::shared_ptr<const std::map<std::string, std::size_t, std::less<>>> names_;
};

class Regex {
public:
    enum Flags : unsigned {
        kNone = 0,
        kCaseBlind = 1u << 0,  // case-insensitive, Unicode-aware
        kDotAll = 1u << 1,     // "." also matches line breaks
        kMultiline = 1u << 2,  // ^ and $ match at line breaks
    };

    // Throws std::invalid_argument with PCRE2's message and offset when the pattern is invalid.
    explicit Regex(std::string_view pattern, unsigned flags = kNone);
    // Throws as the constructor does when the pattern is invalid; compiles nothing to keep.
    static void check(std::string_view pattern, unsigned flags = kNone);

    // First match anywhere at or after byte `offset`.
    std::optional<RegexMatch> search(std::string_view subject, std::size_t offset = 0) const;
    // Match anchored at byte `offset` (it need not reach the end).
    std::optional<RegexMatch> match(std::string_view subject, std::size_t offset = 0) const;
    // Match that covers the whole subject.
    std::optional<RegexMatch> full_match(std::string_view subject) const;
    bool contains(std::string_view subject) const { return search(subject).has_value(); }

    // Every non-overlapping match, left to right.
    std::vector<RegexMatch> find_all(std::string_view subject) const;

    // Replaces every match. In `replacement`, $1, ${2} and ${name} insert groups ($$ is a
    // dollar sign); a group that did not take part inserts nothing.
    std::string replace_all(std::string_view subject, std::string_view replacement) const;
    // Replaces every match with what `fn` returns for it.
    std::string replace_all(std::string_view subject,
                            const std::function<std::string(const RegexMatch&)>& fn) const;

    const std::string& pattern() const { return pattern_; }

    // Limit on backtracking steps per match; exceeding it counts as no match.
    static constexpr unsigned kMatchLimit = 2'000'000;

private:
    struct Code;
    std::optional<RegexMatch> run(std::string_view subject, std::size_t offset, unsigned options) const;

    std::string pattern_;
    std::shared_ptr<const Code> code_;
    std::shared_ptr<const std::map<std::string, std::size_t, std::less<>>> names_;
};

}  // namespace tavrin
