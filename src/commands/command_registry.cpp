/*
 * Holds the command sets and answers from them: which handler replies to a request, whether a text
 * suits the local side, and what help and context to show. Adding a set checks its patterns,
 * stores it, drops the compiled pattern and rebuilds the flat lists that point into the stored
 * sets. Requests walk the sorted steps, while help and context are gathered from the sets on each
 * call. The combined pattern is compiled under a mutex at the first text that gets as far as
 * needing it.
 */
#include "commands/command_registry.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <tuple>

#include "util/log.hpp"
#include "util/rerun.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

// One alternation of every pattern; each keeps its own groups and anchors.
std::string alternation(const std::vector<const CommandSet*>& sets) {
    std::vector<std::string> parts;
    // Patterns "^a" and "b|c" become "(?:^a)|(?:b|c)".
    for (const CommandSet* set : sets)
        for (const std::string& pattern : set->local_patterns)
            parts.push_back("(?:" + pattern + ")");
    return join(parts, "|");
}

// Whether the pattern text holds a named group: (?<name>…), (?'name'…) or (?P<name>…); not a
// look-behind, (?<=…) or (?<!…).
bool names_a_group(std::string_view text) {
    // An escaped parenthesis can also count as a group here, which costs the caller only an extra
    // compile. For "(?<=a)(?<n>b)" the first hit is passed over and the second returns true.
    for (std::size_t at = text.find("(?"); at != std::string_view::npos;
         at = text.find("(?", at + 2)) {
        const std::string_view rest = text.substr(at + 2);
        if (rest.starts_with("'") || rest.starts_with("P<")) return true;
        if (rest.starts_with("<") && !rest.starts_with("<=") && !rest.starts_with("<!"))
            return true;
    }
    return false;
}

}  // namespace

FailureReply reply_failure_with(std::string prefix) {
    // The closure owns its copy of the prefix, so the reply can be built long after the caller's
    // string is gone.
    return [prefix = std::move(prefix)](std::string_view error) {
        return prefix + std::string(error);
    };
}

void CommandRegistry::add(CommandSet set) {
    if (set.name.empty()) throw std::invalid_argument("A command set needs a name.");
    // Each pattern on its own first, so a bad one is named, not the whole alternation.
    for (const std::string& pattern : set.local_patterns)
        Regex::check(pattern);
    auto same = std::find_if(sets_.begin(), sets_.end(),
                             [&](const CommandSet& s) { return s.name == set.name; });
    // Null means the name is new. Otherwise it marks the set about to be overwritten, whose
    // patterns must not count in the checks below.
    const CommandSet* replaced = same != sets_.end() ? &*same : nullptr;
    // Patterns each valid alone make a valid alternation unless two name a group alike, so the
    // whole is compiled here only when some pattern names a group; the registry is changed only
    // once the new set is known to fit.
    auto names_groups = [](const CommandSet& s) {
        return std::any_of(s.local_patterns.begin(), s.local_patterns.end(),
                           [](const std::string& pattern) { return names_a_group(pattern); });
    };
    const bool groups = names_groups(set) || std::any_of(sets_.begin(), sets_.end(), [&](const CommandSet& s) {
                            return &s != replaced && names_groups(s);
                        });
    if (groups) {
        std::vector<const CommandSet*> after;
        // The candidate list puts the new set in the old one's place, so a set that reuses its own
        // group names does not clash with itself.
        for (const CommandSet& s : sets_)
            after.push_back(&s == replaced ? &set : &s);
        if (replaced == nullptr) after.push_back(&set);
        Regex::check(alternation(after));
    }
    // Replacing in place keeps the set's position, which decides ties between steps and between
    // help examples.
    if (replaced != nullptr)
        *same = std::move(set);
    else
        sets_.push_back(std::move(set));
    {
        std::lock_guard lock(patterns_mutex_);
        patterns_.reset();
        patterns_stale_ = true;
    }
    // The flat lists hold pointers into the sets, and storing a set can move or destroy what they
    // point to, so they are rebuilt after every add.
    rebuild();
}

bool CommandRegistry::has(std::string_view name) const {
    return std::any_of(sets_.begin(), sets_.end(),
                       [&](const CommandSet& s) { return s.name == name; });
}

void CommandRegistry::rebuild() {
    steps_.clear();
    phrases_.clear();
    sentences_.clear();
    for (const CommandSet& set : sets_) {
        for (const auto& takes : set.local_sentences)
            sentences_.push_back(&takes);
        for (const CommandStep& step : set.steps)
            steps_.push_back({&set.name, &step});
        phrases_.insert(phrases_.end(), set.local_phrases.begin(), set.local_phrases.end());
    }
    // Stage outranks priority: priority 50 in an earlier stage runs before priority 1 in a later
    // one. Equal places keep the order of the sets and of the steps within them.
    std::stable_sort(steps_.begin(), steps_.end(), [](const Step& a, const Step& b) {
        return std::tuple(static_cast<int>(a.step->place.stage), a.step->place.priority) <
               std::tuple(static_cast<int>(b.step->place.stage), b.step->place.priority);
    });
}

bool CommandRegistry::prefers_local(std::string_view text) const {
    // Only the text is lowered; phrases, sentence tests and patterns are used as written and must
    // expect lower case.
    const std::string lower = to_lower(trim(text));
    for (const std::string& phrase : phrases_)
        if (contains(lower, phrase)) return true;
    for (const auto* takes : sentences_)
        if ((*takes)(lower)) return true;
    std::shared_ptr<const Regex> patterns;
    {
        std::lock_guard lock(patterns_mutex_);
        if (patterns_stale_) {
            std::vector<const CommandSet*> all;
            for (const CommandSet& set : sets_) all.push_back(&set);
            const std::string text = alternation(all);
            // An empty expression would match every text, so without patterns the pointer stays
            // null and the answer is false.
            if (!text.empty()) patterns_ = std::make_shared<const Regex>(text);
            patterns_stale_ = false;
        }
        // The shared pointer is copied under the lock, so matching runs outside it and a later
        // reset cannot free the expression in use.
        patterns = patterns_;
    }
    return patterns && patterns->contains(lower);
}

std::string CommandRegistry::help_text(std::string_view heading) const {
    struct Example {
        int position;
        std::size_t order;
        const std::string* text;
    };
    // The map prints lines by ascending number, and unused numbers leave no gap. Within a line,
    // examples at positions 2, 1, 1 come out as second, third, first, since the running order
    // breaks ties.
    std::map<int, std::vector<Example>> lines;
    std::size_t order = 0;
    for (const CommandSet& set : sets_)
        for (const HelpExample& example : set.help)
            lines[example.line].push_back({example.position, order++, &example.text});
    std::vector<std::string> out{std::string(heading)};
    for (auto& [line, examples] : lines) {
        std::sort(examples.begin(), examples.end(), [](const Example& a, const Example& b) {
            return std::tie(a.position, a.order) < std::tie(b.position, b.order);
        });
        std::vector<std::string> texts;
        for (const Example& example : examples)
            texts.push_back(*example.text);
        out.push_back("• " + join(texts, " / "));
    }
    return join(out, "\n");
}

std::optional<std::string> CommandRegistry::run(const CommandRequest& request, CommandStage from,
                                                std::optional<CommandStage> until) const {
    for (const Step& entry : steps_) {
        const CommandStage stage = entry.step->place.stage;
        // The range includes its first stage and excludes its last; without an end it runs through
        // the final stage.
        if (stage < from || (until && stage >= *until)) continue;
        try {
            // An empty result passes the request to the next step, and the first answer ends the
            // walk.
            if (auto answer = entry.step->handle(request)) return answer;
        } catch (const std::exception& e) {
            // Exceptions that ask for the request to be run again must reach the caller, even when
            // the step has a failure reply. With such a reply, other failures end the walk as an
            // answer, and later steps are not tried.
            if (reruns_request(e) || !entry.step->on_failure) throw;
            get_logger("tavrin.local_brain")->warn("{} handler failed: {}", *entry.owner, e.what());
            return entry.step->on_failure(e.what());
        }
    }
    return std::nullopt;
}

std::vector<std::string> CommandRegistry::context(
    ContextAudience audience, std::optional<std::chrono::local_seconds> reference) const {
    std::vector<const ContextPart*> parts;
    for (const CommandSet& set : sets_)
        for (const ContextPart& part : set.context)
            if (part.read && (audience == ContextAudience::local_model ||
                              part.audience == ContextAudience::every_model))
                parts.push_back(&part);
    // Parts are ordered across all sets, with equal order values keeping set order.
    std::stable_sort(parts.begin(), parts.end(), [](const ContextPart* a, const ContextPart* b) {
        return a->order < b->order;
    });
    std::vector<std::string> out;
    for (const ContextPart* part : parts) {
        try {
            out.push_back(part->read(reference));
        } catch (const std::exception&) {
            // Context is a courtesy: a part that cannot be read is left out, unless the models
            // cannot do without it.
            if (part->required) throw;
        }
    }
    return out;
}

}  // namespace tavrin
