// Runs PCRE2 patterns over UTF-8 text and returns matches that own copies of their group texts.
// The constructor compiles the pattern and reads its group names; search, match and full_match
// pass different options to run, and find_all and both replace_all forms build on search. Threads
// share the compiled code, whose only changing parts are two atomics, while each thread has its
// own match context and JIT stack. The width macro must be defined before pcre2.h, since it makes
// the unsuffixed names mean the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "util/regex.hpp"

#include "util/text.hpp"

#include <pcre2.h>

#include <atomic>
#include <stdexcept>

namespace tavrin {

// A pattern is interpreted for its first few matches and JIT-compiled once it has proved to be
// in regular use: compiling costs more than a handful of interpreted matches, and a one-shot
// process such as `tavrin ask` uses most patterns once or not at all. The JIT-compiled copy is
// made apart from the code other threads may be matching with, by the one match that reaches
// the count, and published when complete.
struct Regex::Code {
    static constexpr unsigned kMatchesBeforeJit = 8;

    // Kept for the object's whole life, even after the JIT copy exists: run still reads the group
    // count and sizes its match data from it.
    pcre2_code* code = nullptr;
    // Null until the copy is published, then not replaced, so a pointer handed out by for_match
    // stays valid until the destructor.
    mutable std::atomic<pcre2_code*> compiled{nullptr};
    mutable std::atomic<unsigned> matches{0};

    ~Code() {
        pcre2_code_free(compiled.load());
        pcre2_code_free(code);
    }

    // The code for the next match: the JIT-compiled copy once there is one.
    const pcre2_code* for_match() const {
        // The acquire pairs with the release store below, so a thread that sees the pointer also
        // sees the finished JIT code behind it.
        if (const pcre2_code* jit = compiled.load(std::memory_order_acquire)) return jit;
        // fetch_add returns the count before this call, so adding 1 gives this match's own number.
        // Matches 1 to 7 are interpreted, number 8 compiles, and later ones are interpreted until
        // the copy is published. Testing for equality picks out a single thread and keeps a failed
        // attempt from being repeated on the next match.
        if (matches.fetch_add(1, std::memory_order_relaxed) + 1 != kMatchesBeforeJit) return code;
        pcre2_code* copy = pcre2_code_copy(code);
        if (copy == nullptr) return code;
        if (pcre2_jit_compile(copy, PCRE2_JIT_COMPLETE) != 0) {
            pcre2_code_free(copy);  // no JIT here: interpreting stays correct
            return code;
        }
        compiled.store(copy, std::memory_order_release);
        return copy;
    }
};

namespace {

// Per-thread match context with the limits and a JIT stack large enough for long subjects.
struct ThreadMatchContext {
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* jit_stack = nullptr;
    ThreadMatchContext() {
        context = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(context, Regex::kMatchLimit);
        // The depth limit restrains the interpreter's nested backtracking and is ignored by JIT
        // code; the match limit applies to both.
        pcre2_set_depth_limit(context, 100'000);
        jit_stack = pcre2_jit_stack_create(64 * 1024, 4 * 1024 * 1024, nullptr);
        // With a null callback, PCRE2 takes the last argument as the stack itself. If the stack
        // could not be created, JIT code uses its small default on the machine stack.
        if (jit_stack) pcre2_jit_stack_assign(context, nullptr, jit_stack);
    }
    ~ThreadMatchContext() {
        pcre2_jit_stack_free(jit_stack);
        pcre2_match_context_free(context);
    }
};

// Built on a thread's first match and freed when the thread ends. One JIT stack cannot serve two
// matches at the same time, so it is not shared between threads.
pcre2_match_context* thread_context() {
    thread_local ThreadMatchContext ctx;
    return ctx.context;
}

std::string error_text(int code) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(code, buffer, sizeof buffer);
    return reinterpret_cast<const char*>(buffer);
}

}  // namespace

bool RegexMatch::has(std::size_t index) const {
    // Covers two cases: an index beyond the pattern's groups, and a group that exists but took no
    // part, whose span still holds npos.
    return index < spans_.size() && spans_[index].begin != std::string::npos;
}

std::string RegexMatch::str(std::size_t index) const {
    return has(index) ? *texts_[index] : std::string();
}

std::string RegexMatch::str(std::string_view name) const { return group(name).value_or(std::string()); }

std::optional<std::string> RegexMatch::group(std::size_t index) const {
    return has(index) ? texts_[index] : std::nullopt;
}

std::optional<std::string> RegexMatch::group(std::string_view name) const {
    // The name map is only created for patterns with named groups, so null means that no name can
    // be found.
    if (!names_) return std::nullopt;
    auto it = names_->find(name);
    return it == names_->end() ? std::nullopt : group(it->second);
}

std::size_t RegexMatch::start(std::size_t index) const {
    return index < spans_.size() ? spans_[index].begin : std::string::npos;
}

std::size_t RegexMatch::end(std::size_t index) const {
    return index < spans_.size() ? spans_[index].end : std::string::npos;
}

namespace {

// The compiled pattern (not yet JIT-compiled); throws std::invalid_argument when it is invalid.
pcre2_code* compile_pattern(std::string_view pattern, unsigned flags) {
    // Without PCRE2_MATCH_INVALID_UTF, malformed bytes would make pcre2_match return an error,
    // which run would report as no match even when valid text elsewhere in the subject fits.
    uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (flags & Regex::kCaseBlind) options |= PCRE2_CASELESS;
    if (flags & Regex::kDotAll) options |= PCRE2_DOTALL;
    if (flags & Regex::kMultiline) options |= PCRE2_MULTILINE;
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     options, &error, &offset, nullptr);
    if (!code) {
        throw std::invalid_argument("invalid regular expression at offset " + std::to_string(offset) +
                                    ": " + error_text(error));
    }
    return code;
}

}  // namespace

void Regex::check(std::string_view pattern, unsigned flags) { pcre2_code_free(compile_pattern(pattern, flags)); }

Regex::Regex(std::string_view pattern, unsigned flags) : pattern_(pattern) {
    pcre2_code* code = compile_pattern(pattern, flags);
    auto holder = std::make_shared<Code>();
    holder->code = code;
    // Copies of a Regex share this object, and with it the match count and the JIT copy.
    code_ = holder;

    uint32_t name_count = 0, entry_size = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &name_count);
    if (name_count > 0) {
        pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
        pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
        auto names = std::make_shared<std::map<std::string, std::size_t, std::less<>>>();
        for (uint32_t i = 0; i < name_count; ++i) {
            // An entry is a two-byte group number, high byte first, then the NUL-terminated name.
            // Bytes 0 and 3 followed by "year" map "year" to group 3.
            PCRE2_SPTR entry = table + i * entry_size;
            std::size_t number = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
            // The name is copied out because the table belongs to the compiled code, while a
            // RegexMatch holds the map and may outlive the Regex.
            names->emplace(reinterpret_cast<const char*>(entry + 2), number);
        }
        names_ = names;
    }
}

std::optional<RegexMatch> Regex::run(std::string_view subject, std::size_t offset,
                                     unsigned options) const {
    // An offset equal to the size is allowed, since an empty match can sit at the very end.
    if (offset > subject.size()) return std::nullopt;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code_->code, nullptr), pcre2_match_data_free);
    int rc = pcre2_match(code_->for_match(), reinterpret_cast<PCRE2_SPTR>(subject.data()),
                         subject.size(), offset, options, data.get(), thread_context());
    // No match, the match limit, or any other failure: all read as "no match".
    if (rc <= 0) return std::nullopt;
    uint32_t pairs = pcre2_get_ovector_count(data.get());
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    uint32_t groups = 0;
    pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &groups);
    RegexMatch m;
    m.names_ = names_;
    // Sized by the pattern's groups, not by how many matched, so size() is the same for each match
    // of a pattern. (a)|(b) on "a" gives three entries, with group 2 left at npos.
    m.spans_.resize(groups + 1);
    m.texts_.resize(groups + 1);
    for (uint32_t i = 0; i <= groups && i < pairs; ++i) {
        if (ovector[2 * i] == PCRE2_UNSET) continue;
        m.spans_[i] = {ovector[2 * i], ovector[2 * i + 1]};
        m.texts_[i] = std::string(subject.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]));
    }
    return m;
}

std::optional<RegexMatch> Regex::search(std::string_view subject, std::size_t offset) const {
    return run(subject, offset, 0);
}

std::optional<RegexMatch> Regex::match(std::string_view subject, std::size_t offset) const {
    return run(subject, offset, PCRE2_ANCHORED);
}

std::optional<RegexMatch> Regex::full_match(std::string_view subject) const {
    // The end anchor takes part in the matching, so the engine tries other alternatives to reach
    // it: a|ab covers "ab" through its second branch, where match would stop after "a".
    return run(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

std::vector<RegexMatch> Regex::find_all(std::string_view subject) const {
    std::vector<RegexMatch> out;
    std::size_t offset = 0;
    // The <= lets an empty match at the end be found; the step past it then makes offset exceed
    // the size and ends the loop. For x* on "axb" the matches are empty at 0, "x" at 1, empty at 2
    // and empty at 3.
    while (offset <= subject.size()) {
        auto m = search(subject, offset);
        if (!m) break;
        std::size_t end = m->end();
        // An empty match moves on by one character so the loop always advances.
        offset = end > m->start() ? end : (end < subject.size() ? end + code_point_width(subject, end) : end + 1);
        out.push_back(std::move(*m));
    }
    return out;
}

std::string Regex::replace_all(std::string_view subject,
                               const std::function<std::string(const RegexMatch&)>& fn) const {
    std::string out;
    std::size_t copied = 0;
    // All matches are collected before fn is first called. With \d+ on "a1b22" and fn returning
    // "#", the loop appends "a", "#", "b", "#", giving "a#b#".
    for (const auto& m : find_all(subject)) {
        out.append(subject.substr(copied, m.start() - copied));
        out.append(fn(m));
        copied = m.end();
    }
    out.append(subject.substr(copied));
    return out;
}

std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
    // Parse the template once: literal runs and group references.
    struct Piece {
        std::string literal;
        std::optional<std::size_t> index;
        std::string name;
    };
    std::vector<Piece> pieces;
    std::string literal;
    // Called before each group reference so that pieces keep the template's order. The clear gives
    // the moved-from string a known empty state before it is filled again.
    auto flush = [&] {
        if (!literal.empty()) pieces.push_back({std::move(literal), std::nullopt, {}});
        literal.clear();
    };
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        char c = replacement[i];
        // A dollar sign at the very end has nothing to refer to and stays as text.
        if (c != '$' || i + 1 >= replacement.size()) {
            literal.push_back(c);
            continue;
        }
        char n = replacement[i + 1];
        if (n == '$') {
            literal.push_back('$');
            ++i;
        } else if (n >= '0' && n <= '9') {
            flush();
            // Reads at most two digits: "$123" is group 12 followed by a literal "3". To put a
            // digit right after group 1, write "${1}2".
            std::size_t j = i + 1, value = 0;
            while (j < replacement.size() && replacement[j] >= '0' && replacement[j] <= '9' && j < i + 3)
                value = value * 10 + static_cast<std::size_t>(replacement[j++] - '0');
            pieces.push_back({{}, value, {}});
            // Stops on the last digit because the loop's own increment moves past it.
            i = j - 1;
        } else if (n == '{') {
            auto close = replacement.find('}', i + 2);
            if (close == std::string_view::npos) {
                // With no closing brace, only the dollar sign is taken here; the brace and what
                // follows go through the loop as ordinary template text.
                literal.push_back(c);
                continue;
            }
            flush();
            std::string ref(replacement.substr(i + 2, close - i - 2));
            bool numeric = !ref.empty() && ref.find_first_not_of("0123456789") == std::string::npos;
            if (numeric) {
                pieces.push_back({{}, static_cast<std::size_t>(std::stoul(ref)), {}});
            } else {
                pieces.push_back({{}, std::nullopt, ref});
            }
            i = close;
        } else {
            // Before any other character the dollar sign is literal, and that character is handled
            // in the next round, so "$x" stays "$x".
            literal.push_back(c);
        }
    }
    flush();
    return replace_all(subject, [&](const RegexMatch& m) {
        std::string out;
        for (const auto& p : pieces) {
            if (!p.literal.empty()) {
                out += p.literal;
            } else if (p.index) {
                out += m.str(*p.index);
            } else {
                out += m.str(std::string_view(p.name));
            }
        }
        return out;
    });
}

}  // namespace tavrin
