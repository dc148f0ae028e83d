// Sentence templates: the ways people say one command, written as a small pattern over words.
//
//   (add|put) {item} (to|on) [my|the] {list} [list]
//
//   word        a literal word, compared with the utterance's word without its edge punctuation
//   (a|b c)     one of the alternatives; an alternative may be several words, or empty: (a|)
//   [a|b c]     optional: one of the alternatives, or nothing
//   {name}      a slot: one or more words, as few as let the rest of the template match
//
// A template matches the whole utterance word by word, without regard to case. Alternatives are
// tried left to right, optional parts are taken before they are skipped, so the first reading is
// deterministic. Matching costs at most (template size) x (words) steps: a failed position is
// never tried twice, so a long input can never make it backtrack without end.
//
// A TemplateTable holds one subsystem's templates, each with the intent it stands for, tried in
// the order written; the first template that matches and that the caller accepts wins.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin {

// An utterance cut into words: each word's place in the text and its form for comparing
// (lower-cased, without the punctuation around it, so "List?" is the word "list"). Slots capture
// the text as it was written, so a title keeps its capitals.
class TemplateWords {
  public:
    explicit TemplateWords(std::string_view text);

    // The words of `text`, cut once: the last few texts cut on this thread are kept, so the
    // template tables that look at one utterance (the router asks every subsystem whether it
    // stays local) share one cutting of it.
    static std::shared_ptr<const TemplateWords> shared(std::string_view text);

    struct Word {
        std::size_t start;  // byte offset of the word in the text
        std::size_t end;    // one past its last byte
        std::string key;
    };

    const std::string& text() const { return text_; }
    const std::vector<Word>& words() const { return words_; }
    std::size_t size() const { return words_.size(); }

  private:
    std::string text_;
    std::vector<Word> words_;
};

// The captured slots of a match: each the text the slot's words span in the utterance, with
// the punctuation that ends a sentence removed from its end.
class TemplateMatch {
  public:
    void set(std::string name, std::string value);
    // The slot's text, or empty when the template has no such slot.
    const std::string& operator[](std::string_view name) const;
    bool has(std::string_view name) const;

  private:
    std::vector<std::pair<std::string, std::string>> slots_;
};

class SentenceTemplate {
  public:
    // Compiles the pattern; throws std::invalid_argument naming the fault for an unbalanced
    // bracket, an empty or unclosed slot, or a slot name used twice.
    explicit SentenceTemplate(std::string_view pattern);

    std::optional<TemplateMatch> match(std::string_view text) const;
    std::optional<TemplateMatch> match(const TemplateWords& words) const;

    const std::string& pattern() const { return pattern_; }

  private:
    enum class Kind { word, any, split, save, accept };
    struct State {
        Kind kind;
        int out = -1;
        int alt = -1;         // split: the second choice
        int slot = -1;        // save: 2 x slot index (+1 for its end)
        std::string literal;  // word
    };
    struct Edge {
        int state;
        bool alt;  // the state's second choice rather than its `out`
    };
    // A part of the pattern being built: its first state, and where its outgoing edges still to
    // be joined begin in `open_` (they run to its end).
    struct Fragment {
        int start;
        std::size_t from;
    };

    int add(State state);
    Fragment parse_sequence(std::string_view& rest, int depth);
    Fragment parse_alternatives(std::string_view& rest, int depth, char close);
    // Points the open edges open_[from, to) at `target` and forgets them.
    void link(std::size_t from, std::size_t to, int target);
    void join(Fragment& fragment, int target);

    std::string pattern_;
    std::vector<State> states_;
    std::vector<Edge> open_;  // while the pattern is read
    std::vector<std::string> slot_names_;
    int start_ = -1;
    // The words a match can begin with; empty when a slot or an empty choice can come first.
    std::vector<std::string> first_words_;
    bool any_first_ = false;
};

// One subsystem's templates. Rows are (intent, pattern); a bad pattern throws at construction.
template <typename Intent>
class TemplateTable {
  public:
    struct Hit {
        Intent intent;
        TemplateMatch slots;
    };
    using Accept = std::function<bool(Intent, const TemplateMatch&)>;

    TemplateTable(std::initializer_list<std::pair<Intent, std::string_view>> rows) {
        rows_.reserve(rows.size());
        for (const auto& [intent, pattern] : rows)
            rows_.push_back({intent, SentenceTemplate(pattern)});
    }

    // The first row that matches and that `accept` (when given) takes.
    std::optional<Hit> match(const TemplateWords& words, const Accept& accept = {}) const {
        for (const Row& row : rows_) {
            auto slots = row.sentence.match(words);
            if (slots && (!accept || accept(row.intent, *slots)))
                return Hit{row.intent, std::move(*slots)};
        }
        return std::nullopt;
    }
    std::optional<Hit> match(std::string_view text, const Accept& accept = {}) const {
        const std::shared_ptr<const TemplateWords> words = TemplateWords::shared(text);
        return match(*words, accept);
    }

  private:
    struct Row {
        Intent intent;
        SentenceTemplate sentence;
    };
    std::vector<Row> rows_;
};

// The utterance, trimmed, without a polite opening or closing that does not change what is asked:
// "please" (or "pls"), "can you", "could you please", "would you mind", a final "please" or
// "thanks".
std::string without_courtesy(std::string_view text);

// Whether the utterance asks something rather than tells the assistant to do something: it
// opens with a question word ("what", "when's", "how", "is", "do", "did", "can", ...). A
// question never changes the user's records unless a template of its own says what it changes.
bool is_question(std::string_view text);

}  // namespace tavrin
