/*
 * Connects the contact service to the command registry. register_contacts_commands adds a lookup
 * step that answers questions about contacts and, when there is a service, a step that writes
 * notes, a context entry with the summary, and two adapters through which other subsystems find
 * people and get lines for a meeting brief. The steps return nullopt for text they do not
 * recognise. The lambdas and adapters keep a plain pointer or reference to the service, so it must
 * outlive whatever the registry holds.
 */
#include "contacts/commands.hpp"

#include <optional>
#include <string>

#include "commands/command_registry.hpp"
#include "commands/offers.hpp"
#include "contacts/contact_table.hpp"
#include "contacts/contacts_service.hpp"
#include "contacts/sentences.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace tavrin {

namespace {

constexpr int kSearchLimit = 8;

// The first matching phrase decides, so text with both "sync contacts" and "list contacts" starts
// a sync. Text that fits none of the phrases gets the summary.
std::string contacts_reply(ContactsService& contacts, const CommandRequest& r) {
    if (contains(r.lower, "sync contacts")) {
        return contacts_sync_text(contacts.sync_all());
    }
    if (contains_any(r.lower, {"crm summary", "list contacts"})) return contacts.crm_summary();
    // Ignoring case lets the pattern run on r.text instead of r.lower, so the reply can quote the
    // name as it was typed: "Who is Ana Ruiz" gives the query "Ana Ruiz".
    static const Regex find(R"((?:find contact|search contact|who is)\s+(.+)$)", Regex::kCaseBlind);
    if (auto m = find.search(r.text)) {
        const std::string query = trim(m->str(1));
        const auto hits = contacts.search(query, kSearchLimit);
        if (hits.empty()) return no_contacts_text(query);
        return contact_lines(hits);
    }
    return contacts.crm_summary();
}

// The contact list as the other subsystems see it.
class ContactsAddressBook : public AddressBook {
  public:
    explicit ContactsAddressBook(ContactsService& contacts) : contacts_(contacts) {}
    std::optional<Person> find_person(std::string_view words) override {
        // Only one hit is asked for, so the order in which the service returns matches decides who
        // is meant.
        const auto hits = contacts_.search(std::string(words), 1);
        if (hits.empty()) return std::nullopt;
        return Person{hits.front().name, hits.front().email};
    }
    std::vector<Person> known_people(int limit) override {
        std::vector<Person> people;
        for (const Contact& contact : contacts_.list(limit))
            people.push_back({contact.name, contact.email});
        return people;
    }

  private:
    ContactsService& contacts_;
};

// The meeting brief's "Related contacts:": up to three people whose name (or its first word, of
// a name of three or more characters) the meeting's title, notes or location mention.
class RelatedContacts : public BriefSection {
  public:
    explicit RelatedContacts(ContactsService& contacts) : contacts_(contacts) {}
    std::vector<std::string> brief_lines(const BriefEvent& event) override {
        const std::string haystack =
            to_lower(event.title + " " + event.notes + " " + event.location);
        std::vector<std::string> related;
        for (const Contact& c : contacts_.list(80)) {
            const std::string name = trim(c.name);
            // Counts characters, not bytes. A very short name would turn up inside unrelated words
            // of the meeting's text.
            if (utf8_length(name) < 3) continue;
            const std::string lower = to_lower(name);
            // Without a space, find gives npos and the whole name is the word. For "Ana Ruiz" the
            // word is "ana", so "Lunch with Ana" is enough to list her.
            const std::string word = lower.substr(0, lower.find(' '));
            if (haystack.find(word) == std::string::npos &&
                haystack.find(lower) == std::string::npos)
                continue;
            if (related.size() == 3) break;
            std::string line = "• " + c.name;
            if (!c.email.empty()) line += " — " + c.email;
            if (!c.notes.empty()) line += " · " + utf8_prefix(c.notes, 80);
            related.push_back(line);
        }
        if (related.empty()) return {};
        // The heading goes in only after at least one person is found, so a meeting without
        // matches adds no lines to the brief.
        related.insert(related.begin(), "Related contacts:");
        return related;
    }

  private:
    ContactsService& contacts_;
};

std::optional<std::string> note(ContactsService& contacts, const CommandRequest& r) {
    // The name is matched as briefly as possible and ends at the first usable colon: "note for
    // Ana: call: Monday" gives "Ana" and "call: Monday". kDotAll lets the note run over several
    // lines.
    static const Regex form(R"(^note (?:for|on) (.+?):\s*(.+)$)",
                            Regex::kCaseBlind | Regex::kDotAll);
    auto m = form.match(r.text);
    if (!m) return std::nullopt;
    const std::string who = trim(m->str(1));
    const std::string text = trim(m->str(2));
    const auto hits = contacts.search(who, 1);
    if (hits.empty()) return "No contact named “" + who + "”. Sync contacts or add them first.";
    // The full text is stored; only the reply is cut, to 120 characters.
    contacts.add_note(hits.front().id, text);
    return "Noted on " + hits.front().name + ": " + utf8_prefix(text, 120);
}

}  // namespace

std::string contacts_sync_text(const std::map<std::string, int>& counts) {
    std::vector<std::string> items;
    // Google first, then Outlook, whatever order the map keeps.
    for (const char* provider : {CONTACTS_SOURCE_GOOGLE, CONTACTS_SOURCE_GRAPH}) {
        auto found = counts.find(provider);
        // A provider missing from the map is shown as -1, which keeps it apart from one whose
        // count is 0.
        items.push_back(std::string(provider) + "=" +
                        std::to_string(found == counts.end() ? -1 : found->second));
    }
    return "Contacts sync: " + join(items, ", ");
}

std::string contact_lines(const std::vector<Contact>& hits) {
    std::string reply = "Contacts:";
    for (const Contact& c : hits) {
        // Each field is shortened on its own, so one long value cannot crowd out the others. A
        // contact without a company shows its source instead.
        reply += "\n• " + shorten(c.name, 80) + " — " + (c.email.empty() ? "no email" : shorten(c.email, 80)) +
                 " (" + shorten(c.company.empty() ? c.source : c.company, 80) + ")";
    }
    return reply;
}

std::string no_contacts_text(const std::string& query) {
    return "No contacts matching “" + query + "”.";
}

// A null service is allowed: the lookup step is still registered and says the service is
// unavailable, while notes, context and adapters are left out.
void register_contacts_commands(CommandRegistry& commands, ContactsService* contacts) {
    CommandSet set{.name = "contacts"};
    set.steps.push_back({{CommandStage::lookup, 50},
                         [contacts](const CommandRequest& r) -> std::optional<std::string> {
                             // This test comes before the null check, so text that is not about
                             // contacts is passed over even when there is no service.
                             if (!asks_contacts(r.lower)) return std::nullopt;
                             if (!contacts) return std::string("Contacts service unavailable.");
                             return contacts_reply(*contacts, r);
                         },
                         reply_failure_with("CRM error: ")});
    describe_contacts_commands(set);
    if (contacts) {
        set.steps.push_back({{CommandStage::action, 60},
                             [contacts](const CommandRequest& r) { return note(*contacts, r); }});
        // The time argument is ignored, since the summary does not depend on it.
        set.context = {{20, ContextAudience::every_model,
                        [contacts](std::optional<std::chrono::local_seconds>) {
                            return contacts->crm_summary();
                        }}};
        commands.provide<AddressBook>(std::make_shared<ContactsAddressBook>(*contacts));
        commands.contribute<BriefSection>(std::make_shared<RelatedContacts>(*contacts));
    }
    // The set is moved away here, so every step and context entry has to be in it by now.
    commands.add(std::move(set));
}

}  // namespace tavrin
