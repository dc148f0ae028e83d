/*
 * Compiles phrase patterns into small state machines and matches utterances against them word by
 * word, capturing named slots. A pattern is parsed by two mutually recursive functions that add
 * states to one table and keep the edges still to be connected in one list, emptied once the
 * accept state is joined. An utterance is split into lower-cased keys with their positions, so
 * comparison ignores case and edge punctuation while slots are cut from the text itself. Matching
 * changes only local state, and the caches are per thread, so a built template needs no lock. The
 * courtesy stripper at the end is itself a template.
 */
#include "commands/sentence_template.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "util/text.hpp"

namespace tavrin {
namespace {

constexpr std::string_view kSpaces = " \t\r\n\f\v";
// Punctuation around a word that does not change it: "list?", "(eggs)", "“milk”".
constexpr std::array<std::string_view, 20> kWordEdges{".", ",", "!", "?", ";", ":", "\"",
                                                      "'", "(", ")", "[", "]", "“", "”",
                                                      "‘", "’", "…", "*", "-", "—"};
// What a captured slot loses from its end: the sentence's own closing punctuation.
constexpr std::string_view kSlotEnd = " .!?;:,";

// The separators are all ASCII, so a multi-byte UTF-8 character is never cut in two; a
// non-breaking space, for one, stays inside its word.
bool is_space(char c) {
    return kSpaces.find(c) != std::string_view::npos;
}

// Peels both ends until a whole pass removes nothing, because one mark may hide another that
// stands earlier in the table: "(eggs)," loses the comma and then the bracket. Marks inside a word
// stay, as in "o'clock". A word made only of marks comes back empty.
std::string_view strip_edges(std::string_view word) {
    bool changed = true;
    while (changed && !word.empty()) {
        changed = false;
        for (std::string_view edge : kWordEdges) {
            if (word.size() >= edge.size() && word.substr(0, edge.size()) == edge) {
                word.remove_prefix(edge.size());
                changed = true;
            }
            if (word.size() >= edge.size() && word.substr(word.size() - edge.size()) == edge) {
                word.remove_suffix(edge.size());
                changed = true;
            }
        }
    }
    return word;
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

bool is_syntax(char c) {
    return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == '|';
}

}  // namespace

// Curly apostrophes become straight before the split, so "what’s" and "what's" give one key. That
// shortens the text, so the stored offsets are valid in `text_` only, not in the caller's string.
TemplateWords::TemplateWords(std::string_view text)
    : text_(replace_all(std::string(text), "’", "'")) {
    std::size_t at = 0;
    while (at < text_.size()) {
        while (at < text_.size() && is_space(text_[at]))
            ++at;
        std::size_t end = at;
        while (end < text_.size() && !is_space(text_[end]))
            ++end;
        if (end > at) {
            // The key loses its edge marks, but the offsets still span the whole word. A lone "-"
            // gives no key and no entry, so it never blocks a match, yet it remains in the text
            // between its neighbours: a slot over "salt - pepper" returns all of it.
            std::string_view key = strip_edges(std::string_view(text_).substr(at, end - at));
            if (!key.empty()) words_.push_back({at, end, to_lower(key)});
        }
        at = end;
    }
}

// Lets many templates asked about the same utterance share one split. Four entries per thread are
// overwritten in turn; the returned pointer shares ownership, so a result in use survives the
// reuse of its entry.
std::shared_ptr<const TemplateWords> TemplateWords::shared(std::string_view text) {
    struct Entry {
        std::string text;
        std::shared_ptr<const TemplateWords> words;
    };
    thread_local std::array<Entry, 4> recent;
    thread_local std::size_t next = 0;
    // An entry not yet filled has an empty text too; without the test of `words`, an empty
    // utterance would hit it and get a null pointer.
    for (const Entry& entry : recent)
        if (entry.words && entry.text == text) return entry.words;
    Entry& slot = recent[next];
    next = (next + 1) % recent.size();
    slot.text = std::string(text);
    slot.words = std::make_shared<const TemplateWords>(text);
    return slot.words;
}

void TemplateMatch::set(std::string name, std::string value) {
    for (auto& [key, text] : slots_)
        if (key == name) {
            text = std::move(value);
            return;
        }
    slots_.emplace_back(std::move(name), std::move(value));
}

// A slot that was not captured reads as an empty string. The static gives that reference something
// to refer to after the call; `has` tells an absent slot from an empty one.
const std::string& TemplateMatch::operator[](std::string_view name) const {
    static const std::string kNone;
    for (const auto& [key, text] : slots_)
        if (key == name) return text;
    return kNone;
}

bool TemplateMatch::has(std::string_view name) const {
    return std::any_of(slots_.begin(), slots_.end(),
                       [&](const auto& slot) { return slot.first == name; });
}

// States are named by index, since a reference into `states_` may dangle after the next add.
int SentenceTemplate::add(State state) {
    states_.push_back(std::move(state));
    return static_cast<int>(states_.size()) - 1;
}

// Points the open edges from `from` up to `to` at `target` and removes them from the list.
void SentenceTemplate::link(std::size_t from, std::size_t to, int target) {
    for (std::size_t i = from; i < to; ++i) {
        State& state = states_[static_cast<std::size_t>(open_[i].state)];
        (open_[i].alt ? state.alt : state.out) = target;
    }
    // Later entries move down to `from`. With one edge of a sequence at 2 and the next part's edge
    // at 3, linking 2 to 3 leaves the new edge at 2, so the sequence's own `from` still marks the
    // start of its open edges.
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(from), open_.begin() + static_cast<std::ptrdiff_t>(to));
}

// Takes every edge from the fragment's first to the end of the list, so the fragment must be the
// last one built.
void SentenceTemplate::join(Fragment& fragment, int target) {
    link(fragment.from, open_.size(), target);
}

SentenceTemplate::SentenceTemplate(std::string_view pattern) : pattern_(trim(pattern)) {
    // Fragments name their open edges by state and side, so the table may grow while it is
    // built; about one state for every two characters of the pattern.
    states_.reserve(pattern_.size() / 2 + 8);
    std::string_view rest = pattern_;
    // With no closing character the parse stops at the end or at a stray ")" or "]", which is what
    // is left in `rest` for the error.
    Fragment whole = parse_alternatives(rest, 0, '\0');
    if (!rest.empty())
        throw std::invalid_argument("Template “" + pattern_ + "” has a “" +
                                    std::string(rest.substr(0, 1)) + "” without its opening.");
    int accept = add({Kind::accept});
    join(whole, accept);
    start_ = whole.start;
    std::vector<Edge>().swap(open_);

    // The words a match can open with, so most templates turn a sentence away at its first word.
    std::vector<int> todo{start_};
    std::vector<bool> seen(states_.size(), false);
    while (!todo.empty()) {
        int at = todo.back();
        todo.pop_back();
        // The split made for an empty choice has no second edge and gives -1 here.
        if (at < 0 || seen[static_cast<std::size_t>(at)]) continue;
        seen[static_cast<std::size_t>(at)] = true;
        const State& state = states_[static_cast<std::size_t>(at)];
        switch (state.kind) {
            case Kind::word:
                first_words_.push_back(state.literal);
                break;
            // A slot may begin with whatever word comes, and an accept reached without a word
            // means the empty utterance matches; either way the first word cannot rule the
            // template out.
            case Kind::any:
            case Kind::accept:
                any_first_ = true;
                break;
            case Kind::split:
                todo.push_back(state.out);
                todo.push_back(state.alt);
                break;
            case Kind::save:
                todo.push_back(state.out);
                break;
        }
    }
}

SentenceTemplate::Fragment SentenceTemplate::parse_alternatives(std::string_view& rest, int depth,
                                                                char close) {
    // Each bracket is one level of recursion, so this bounds the stack: 32 nested brackets pass,
    // the 33rd throws.
    if (depth > 32) throw std::invalid_argument("Template “" + pattern_ + "” nests too deeply.");
    // A chain of splits, the first choice preferred; the choices' open edges follow one another
    // in `open_`, so together they are the whole's.
    const std::size_t from = open_.size();
    int start = -1;
    int previous = -1;  // the split whose second choice is the next alternative
    while (true) {
        const int choice = parse_sequence(rest, depth).start;
        const bool more = !rest.empty() && rest.front() == '|';
        // The split is added after its choice is parsed. "a|b|c" gives a=0, split 1 (0, else 3),
        // b=2, split 3 (2, else 4), c=4, and the whole starts at 1. The last choice needs no
        // split.
        const int entry = more ? add({Kind::split, choice, -1}) : choice;
        if (previous >= 0)
            states_[static_cast<std::size_t>(previous)].alt = entry;
        else
            start = entry;
        if (!more) break;
        previous = entry;
        rest.remove_prefix(1);
    }
    if (close != '\0') {
        // A sequence stops at either closing bracket, so a mismatch such as "(a]" is caught here
        // and reported as an unclosed "(".
        if (rest.empty() || rest.front() != close)
            throw std::invalid_argument("Template “" + pattern_ + "” has an unclosed “" +
                                        (close == ')' ? "(" : "[") + "”.");
        rest.remove_prefix(1);
    }
    return {start, from};
}

SentenceTemplate::Fragment SentenceTemplate::parse_sequence(std::string_view& rest, int depth) {
    // The sequence's open edges are those of its last part, the last entries of `open_`.
    Fragment sequence{-1, open_.size()};
    auto append = [&](Fragment next) {
        if (sequence.start < 0) {
            sequence.start = next.start;
            return;
        }
        link(sequence.from, next.from, next.start);  // the open edges before it lead into it
    };
    // Returns the edge's index in `open_`, which is a one-edge fragment's `from`. The edge has to
    // be listed before `append` runs, as that moves the entries.
    auto open_edge = [&](int state, bool alt) {
        open_.push_back({state, alt});
        return open_.size() - 1;
    };
    while (true) {
        while (!rest.empty() && is_space(rest.front()))
            rest.remove_prefix(1);
        if (rest.empty() || rest.front() == '|' || rest.front() == ')' || rest.front() == ']')
            break;
        const char c = rest.front();
        if (c == '(') {
            rest.remove_prefix(1);
            append(parse_alternatives(rest, depth + 1, ')'));
        } else if (c == '[') {
            rest.remove_prefix(1);
            Fragment inner = parse_alternatives(rest, depth + 1, ']');
            // Taking the optional part is preferred; the second edge skips it. That edge is listed
            // right after the inner ones, so `inner.from` covers both ways out.
            const int choice = add({Kind::split, inner.start, -1});
            open_edge(choice, true);
            append({choice, inner.from});
        } else if (c == '{') {
            std::size_t end = rest.find('}');
            if (end == std::string_view::npos)
                throw std::invalid_argument("Template “" + pattern_ + "” has an unclosed “{”.");
            std::string name = trim(rest.substr(1, end - 1));
            if (name.empty() || std::any_of(name.begin(), name.end(),
                                            [](char ch) { return is_space(ch) || is_syntax(ch); }))
                throw std::invalid_argument("Template “" + pattern_ +
                                            "” has a slot without a plain name.");
            // Names are unique across the whole pattern, so even two alternatives cannot share
            // one.
            if (std::find(slot_names_.begin(), slot_names_.end(), name) != slot_names_.end())
                throw std::invalid_argument("Template “" + pattern_ + "” names the slot “" + name +
                                            "” twice.");
            rest.remove_prefix(end + 1);
            const int slot = static_cast<int>(slot_names_.size());
            slot_names_.push_back(name);
            // open -> a word -> (close | another word): as few words as let the rest match.
            int open = add({Kind::save, -1, -1, 2 * slot});
            int word = add({Kind::any});
            int more = add({Kind::split});
            int close = add({Kind::save, -1, -1, 2 * slot + 1});
            states_[static_cast<std::size_t>(open)].out = word;
            states_[static_cast<std::size_t>(word)].out = more;
            states_[static_cast<std::size_t>(more)].out = close;
            states_[static_cast<std::size_t>(more)].alt = word;
            append({open, open_edge(close, false)});
        } else if (c == '}') {
            throw std::invalid_argument("Template “" + pattern_ + "” has a “}” without its “{”.");
        } else {
            std::size_t end = 0;
            while (end < rest.size() && !is_space(rest[end]) && !is_syntax(rest[end]))
                ++end;
            // The literal is only lower-cased, while an utterance's keys have also lost edge marks
            // and curly apostrophes. Write literals in that form: "list?" in a pattern would equal
            // no key.
            int word = add({Kind::word, -1, -1, -1, to_lower(rest.substr(0, end))});
            rest.remove_prefix(end);
            append({word, open_edge(word, false)});
        }
    }
    if (sequence.start < 0) {
        // Nothing here (an empty choice): a step that consumes no word.
        int empty = add({Kind::split});
        sequence = {empty, open_edge(empty, false)};
    }
    return sequence;
}

std::optional<TemplateMatch> SentenceTemplate::match(std::string_view text) const {
    // Holds the split for the length of the match; the result has its own strings and does not
    // depend on it.
    const std::shared_ptr<const TemplateWords> words = TemplateWords::shared(text);
    return match(*words);
}

std::optional<TemplateMatch> SentenceTemplate::match(const TemplateWords& words) const {
    const auto& list = words.words();
    const std::size_t n = list.size();
    if (!any_first_) {
        if (n == 0) return std::nullopt;
        if (std::find(first_words_.begin(), first_words_.end(), list.front().key) ==
            first_words_.end())
            return std::nullopt;
    }

    // Depth-first over (state, word position), the preferred edge first. A pair met a second
    // time already failed (no step returns to its own pair without reading a word), so each pair
    // is explored once and the work stays bounded by states x words.
    const std::size_t width = n + 1;
    // Positions run from 0 to n, the last meaning that every word is read, hence n + 1 columns for
    // each state.
    std::vector<bool> visited(states_.size() * width, false);
    std::vector<int> marks(2 * slot_names_.size(), -1);
    struct Frame {
        int state;  // -1: restore marks[slot] to value
        std::size_t at;
        int slot = -1;
        int value = -1;
    };
    std::vector<Frame> stack{{start_, 0}};
    while (!stack.empty()) {
        Frame frame = stack.back();
        stack.pop_back();
        if (frame.state < 0) {
            marks[static_cast<std::size_t>(frame.slot)] = frame.value;
            continue;
        }
        const std::size_t key = static_cast<std::size_t>(frame.state) * width + frame.at;
        if (visited[key]) continue;
        visited[key] = true;
        const State& state = states_[static_cast<std::size_t>(frame.state)];
        switch (state.kind) {
            case Kind::word:
                if (frame.at < n && list[frame.at].key == state.literal)
                    stack.push_back({state.out, frame.at + 1});
                break;
            case Kind::any:
                if (frame.at < n) stack.push_back({state.out, frame.at + 1});
                break;
            case Kind::split:
                // A missing edge must not be pushed: a frame with state -1 would be taken for a
                // mark to restore. The preferred edge is pushed last because the last frame is
                // popped first.
                if (state.alt >= 0) stack.push_back({state.alt, frame.at});
                stack.push_back({state.out, frame.at});
                break;
            case Kind::save:
                // The restoring frame goes below the continuation, so it is popped only when
                // everything tried with the new mark has failed, and other paths then see the old
                // value.
                stack.push_back({-1, 0, state.slot, marks[static_cast<std::size_t>(state.slot)]});
                marks[static_cast<std::size_t>(state.slot)] = static_cast<int>(frame.at);
                stack.push_back({state.out, frame.at});
                break;
            case Kind::accept:
                // The whole utterance must be read, otherwise the search goes back and lengthens a
                // slot. "add {item} to {list}" on "add salt to taste to groceries" first tries
                // "taste" as the list, stops at position 4 of 6, and ends with item "salt" and
                // list "taste to groceries".
                if (frame.at == n) {
                    TemplateMatch found;
                    for (std::size_t slot = 0; slot < slot_names_.size(); ++slot) {
                        const int from = marks[2 * slot];
                        const int to = marks[2 * slot + 1];
                        // A slot in an alternative not taken, or in a skipped optional part, still
                        // has -1 and is left out of the match.
                        if (from < 0 || to <= from) continue;
                        const auto& first = list[static_cast<std::size_t>(from)];
                        const auto& last = list[static_cast<std::size_t>(to - 1)];
                        // Cut from the first word's start to the last word's end, so case and
                        // inner punctuation survive: "Eggs, Milk!" becomes "Eggs, Milk".
                        found.set(slot_names_[slot],
                                  trim_right(std::string_view(words.text())
                                                 .substr(first.start, last.end - first.start),
                                             kSlotEnd));
                    }
                    return found;
                }
                break;
        }
    }
    return std::nullopt;
}

// Strips the polite opening, then one polite ending. "Hey Tavrin, could you please add milk,
// thanks!" gives the rest "add milk, thanks", then "add milk". The slot needs a word, so an
// utterance that is only "please" keeps it.
std::string without_courtesy(std::string_view text_in) {
    // The same utterance is asked about by every table in turn: the answer is kept for a while.
    struct Entry {
        std::string said;
        std::string bare;
    };
    thread_local std::array<Entry, 4> recent;
    thread_local std::array<bool, 4> used{};
    thread_local std::size_t next = 0;
    for (std::size_t i = 0; i < recent.size(); ++i)
        if (used[i] && recent[i].said == text_in) return recent[i].bare;
    static const SentenceTemplate opening(
        "[hey|ok|okay] [tavrin] [please|kindly|pls|plz] [would you mind|(can|could|would|will) "
        "(you|u) [please|pls|plz]|"
        "i'd like you to|i would like you to] [please|pls|plz] {rest}");
    std::string text = trim(text_in);
    if (auto m = opening.match(text)) text = (*m)["rest"];
    const std::string bare = trim_right(text, " .!?,");
    // The leading space makes the ending a word of its own, so "displease" is not cut, and the
    // size test keeps at least something before it. Only the first ending found is removed.
    for (std::string_view tail : {" please", " pls", " plz", " thanks", " thank you"})
        if (bare.size() > tail.size() && to_lower(bare.substr(bare.size() - tail.size())) == tail) {
            text = trim(bare.substr(0, bare.size() - tail.size()), " ,");
            break;
        }
    recent[next] = {std::string(text_in), text};
    used[next] = true;
    next = (next + 1) % recent.size();
    return text;
}

// Judges by the first word alone; a question mark plays no part. "can you add milk" therefore
// counts as a question, while the "add milk" that `without_courtesy` makes of it does not. The
// openings need only straight apostrophes, since the split has converted curly ones.
bool is_question(std::string_view text) {
    static const std::array<std::string_view, 46> kOpenings{
        "what",     "what's", "whats",    "when",    "when's",  "whens",  "where", "where's",
        "which",    "who",    "who's",    "whom",    "whose",   "why",    "how",   "how's",
        "hows",     "is",     "isn't",    "are",     "aren't",  "was",    "were",  "do",
        "does",     "did",    "don't",    "doesn't", "didn't",  "can",    "can't", "could",
        "couldn't", "would",  "wouldn't", "will",    "won't",   "should", "shall", "may",
        "might",    "am",     "have",     "has",     "haven't", "hasn't"};
    TemplateWords words(text);
    if (words.size() == 0) return false;
    const std::string_view first = words.words().front().key;
    return std::find(kOpenings.begin(), kOpenings.end(), first) != kOpenings.end();
}

}  // namespace tavrin
