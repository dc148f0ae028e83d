/*
 * Feeds typed sentences to BillsService::parse_and_handle and checks both the reply and what the
 * store holds afterwards. A sentence that records a bill should leave one bill row and, when its
 * due phrase was understood, one open to-do with the same time. A sentence that pays a bill should
 * take it off the unpaid list, and one that asks for bills should return the same text as
 * summary(). Dates are worked out from the fixed testing::kNow passed with the sentence, so the
 * expected texts can be exact.
 */
#include <gtest/gtest.h>

#include "life/bills.hpp"
#include "life/life_fixture.hpp"
#include "life/life_tables.hpp"
#include "services/task_table.hpp"

namespace tavrin {
namespace {

using testing::kNow;
using testing::LifeStoreTest;

// The bill columns a case checks. A missing amount reads “amount TBD” in the reply, a missing due
// time “no due date”.
struct Stored {
    std::string name;
    std::optional<double> amount;
    // ISO text without a zone. A due phrase that names only a day gets 09:00, so “due Friday” is
    // stored as 2026-03-13T09:00:00.
    std::optional<std::string> due_at;
};

struct BillCase {
    std::string said;
    // nullopt means the sentence is not a bill command. A reply with no bill beside it is a bill
    // command turned down because no usable name was found.
    std::optional<std::string> reply;
    std::optional<Stored> bill;       // the one bill on file afterwards, if any
    // Follows due_at: rows that store a due time expect a to-do with that same time, rows without
    // one expect none.
    std::optional<std::string> task;  // the to-do added, "title @ due"
};

class BillSentences : public LifeStoreTest {};

// The expected dates put kNow at Wednesday 2026-03-11 14:37: “within 90 hours” is 3 days and 18
// hours later, 2026-03-15T08:37. A clock time already past today moves to tomorrow, so “6:00a.m.”
// lands on 12 March.
TEST_F(BillSentences, RecordingTable) {
    // Compare the two 4/28 rows. With “rent 1500 dollars” the amount is found before the date,
    // which stays whole and gives 28 April. With “phone” the 4 is taken as the amount, and the 28
    // left over is read as a day of the current month, 28 March.
    const BillCase cases[] = {
        {"bill Netflix $15.99 due on the 15th",
         "Tracked bill #1: Netflix — $15.99 — due Sun Mar 15 · 09:00 AM.",
         Stored{"Netflix", 15.99, "2026-03-15T09:00:00"},
         "Pay bill: Netflix ($15.99) @ 2026-03-15T09:00:00"},
        {"add bill electric 120 due Friday",
         "Tracked bill #1: electric — $120.00 — due Fri Mar 13 · 09:00 AM.",
         Stored{"electric", 120.0, "2026-03-13T09:00:00"},
         "Pay bill: electric ($120.00) @ 2026-03-13T09:00:00"},
        {"track bill water",
         "Tracked bill #1: water — amount TBD — due no due date.",
         Stored{"water", {}, {}},
         {}},
        {"Bill rent 1500 dollars due 4/28",
         "Tracked bill #1: rent — $1500.00 — due Tue Apr 28 · 09:00 AM.",
         Stored{"rent", 1500.0, "2026-04-28T09:00:00"},
         "Pay bill: rent ($1500.00) @ 2026-04-28T09:00:00"},
        {"BILL Netflix 15.99 USD due on the 15th",
         "Tracked bill #1: Netflix — $15.99 — due Sun Mar 15 · 09:00 AM.",
         Stored{"Netflix", 15.99, "2026-03-15T09:00:00"},
         "Pay bill: Netflix ($15.99) @ 2026-03-15T09:00:00"},
        // Offsets and clocks as people write them.
        {"add bill Probe $1 due within 90 hours",
         "Tracked bill #1: Probe — $1.00 — due Sun Mar 15 · 08:37 AM.",
         Stored{"Probe", 1.0, "2026-03-15T08:37:00"},
         "Pay bill: Probe ($1.00) @ 2026-03-15T08:37:00"},
        {"add bill Probe $1 due by 6:00a.m.",
         "Tracked bill #1: Probe — $1.00 — due Thu Mar 12 · 06:00 AM.",
         Stored{"Probe", 1.0, "2026-03-12T06:00:00"},
         "Pay bill: Probe ($1.00) @ 2026-03-12T06:00:00"},
        // The amount is looked for first, so a number in the due phrase is the amount.
        {"bill phone due 4/28", "Tracked bill #1: phone — $4.00 — due Sat Mar 28 · 09:00 AM.",
         Stored{"phone", 4.0, "2026-03-28T09:00:00"},
         "Pay bill: phone ($4.00) @ 2026-03-28T09:00:00"},
        // An unreadable due phrase leaves no due time and no to-do, and is not part of the name.
        {"bill gym membership due someday",
         "Tracked bill #1: gym membership — amount TBD — due no due date.",
         Stored{"gym membership", {}, {}},
         {}},
        {"bill  Internet\\ \\ service  $ 60 -",
         "Tracked bill #1: Internet service — $60.00 — due no due date.",
         Stored{"Internet service", 60.0, {}},
         {}},
        {"add bill Électricité 80,",
         "Tracked bill #1: Électricité — $80.00 — due no due date.",
         Stored{"Électricité", 80.0, {}},
         {}},
        // Digits of any script are numbers.
        {"bill Spotify ١٠ due friday",
         "Tracked bill #1: Spotify — $10.00 — due Fri Mar 13 · 09:00 AM.",
         Stored{"Spotify", 10.0, "2026-03-13T09:00:00"},
         "Pay bill: Spotify ($10.00) @ 2026-03-13T09:00:00"},
        // Without a usable name nothing is stored.
        {"bill $40", "Name the bill — e.g. “bill Netflix $15.99 due on the 15th”.", {}, {}},
        {"bill x 12", "Name the bill — e.g. “bill Netflix $15.99 due on the 15th”.", {}, {}},
        {"bill $5 due friday",
         "Name the bill — e.g. “bill Netflix $15.99 due on the 15th”.",
         {},
         {}},
        {"track bill", "Name the bill — e.g. “bill Netflix $15.99 due on the 15th”.", {}, {}},
        // Not bill commands.
        {"track bills", std::nullopt, {}, {}},
        {"bills", std::nullopt, {}, {}},
        {"I paid the rent", std::nullopt, {}, {}},
        {"paid", std::nullopt, {}, {}},
        {"billboard ideas", std::nullopt, {}, {}},
        {"", std::nullopt, {}, {}},
    };
    for (const auto& c : cases) {
        // Declared before the store so that it is destroyed after it; the database file lies in
        // this directory.
        testing::TempDir dir;
        // Hides the fixture's store. A new database for each row keeps the id in the reply at #1
        // and the row counts below at 0 or 1.
        Store store(dir / "t.db");
        BillsService bills(store);
        EXPECT_EQ(bills.parse_and_handle(c.said, kNow), c.reply) << c.said;
        auto all = list_bills(store, false);
        // ASSERT rather than EXPECT, because all[0] is read next and must exist. A failure here
        // ends the whole test, so later rows are not run.
        ASSERT_EQ(all.size(), c.bill ? 1u : 0u) << c.said;
        if (c.bill) {
            EXPECT_EQ(all[0].name, c.bill->name) << c.said;
            // An exact comparison without tolerance: the parsed amount must be the same double as
            // the literal in the table.
            EXPECT_EQ(all[0].amount, c.bill->amount) << c.said;
            EXPECT_EQ(all[0].due_at, c.bill->due_at) << c.said;
            EXPECT_FALSE(all[0].paid);
        }
        auto tasks = open_tasks(store);
        ASSERT_EQ(tasks.size(), c.task ? 1u : 0u) << c.said;
        if (c.task) {
            EXPECT_EQ(tasks[0].title + " @ " + tasks[0].due_at.value_or("-"), *c.task) << c.said;
        }
    }
}

// The name is matched without regard to case. In “please mark the electric paid” everything before
// “paid” is taken as the name, so nothing matches, and a failed match must leave all three bills
// unpaid.
TEST_F(BillSentences, MarkingPaid) {
    struct Case {
        std::string said, reply;
        // Names in listing order: by due time, with the undated Electric last. Names alone can't
        // tell which Netflix was paid; the amounts checked after the loop do that.
        std::vector<std::string> unpaid_after;
    } cases[] = {
        {"paid netflix", "Marked paid: Netflix.", {"Netflix", "Electric"}},
        {"Paid NETFLIX", "Marked paid: Netflix.", {"Netflix", "Electric"}},
        {"mark bill Netflix paid", "Marked paid: Netflix.", {"Netflix", "Electric"}},
        {"marked electric paid", "Marked paid: Electric.", {"Netflix", "Netflix"}},
        {"please mark the electric paid",
         "No unpaid bill matching “please mark the electric”.",
         {"Netflix", "Netflix", "Electric"}},
        {"paid water", "No unpaid bill matching “water”.", {"Netflix", "Netflix", "Electric"}},
        {"mark bill paid", "No unpaid bill matching “paid”.", {"Netflix", "Netflix", "Electric"}},
    };
    for (const auto& c : cases) {
        testing::TempDir dir;
        Store store(dir / "t.db");
        BillsService bills(store);
        // Two bills share a name so that paying “netflix” must settle one of them and leave the
        // other.
        add_bill(store, "Netflix", 15.99, "2026-03-15T09:00:00");
        add_bill(store, "Netflix", 17.99, "2026-04-15T09:00:00");
        add_bill(store, "Electric", 120.0);
        EXPECT_EQ(bills.parse_and_handle(c.said, kNow), c.reply) << c.said;
        std::vector<std::string> unpaid;
        for (const Bill& b : list_bills(store))
            unpaid.push_back(b.name);
        EXPECT_EQ(unpaid, c.unpaid_after) << c.said;
    }
    // The newest matching bill is the one marked paid.
    testing::TempDir dir;
    // Neither bill has a due time here, so only the order of adding can decide: 17.99 is paid and
    // 15.99 remains.
    Store store(dir / "t.db");
    BillsService bills(store);
    add_bill(store, "Netflix", 15.99);
    add_bill(store, "Netflix", 17.99);
    bills.parse_and_handle("paid netflix", kNow);
    auto left = list_bills(store);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].amount, 15.99);
}

TEST_F(BillSentences, Summary) {
    BillsService bills(*store);
    const std::string empty =
        "No unpaid bills on file. Try: “bill Netflix $15.99 due on the 15th” or “add bill electric "
        "120 due Friday”.";
    // Asked before anything is recorded, so each of these phrasings must give the same hint.
    for (const char* said : {"show bills", "what bills do I have", "list bills please", "my bills",
                             "bills due soon", "upcoming bills"})
        EXPECT_EQ(bills.parse_and_handle(said, kNow), empty) << said;

    // Recorded out of due order on purpose: water comes first here but last in the summary because
    // it has no due time.
    bills.parse_and_handle("track bill water", kNow);
    bills.parse_and_handle("add bill electric 120 due Friday", kNow);
    bills.parse_and_handle("bill Netflix $15.99 due on the 15th", kNow);
    EXPECT_EQ(bills.summary(),
              "Upcoming bills (3):\n"
              "• electric — $120.00 — due Fri Mar 13 · 09:00 AM\n"
              "• Netflix — $15.99 — due Sun Mar 15 · 09:00 AM\n"
              "• water — amount TBD — due no due date\n"
              "Mark paid with: “paid Netflix” / “mark bill electric paid”.");
    EXPECT_EQ(bills.parse_and_handle("show bills", kNow), bills.summary());
}

// The heading counts the bills listed, not those on file: 25 are stored and it says 20.
TEST_F(BillSentences, SummaryListsTwenty) {
    BillsService bills(*store);
    for (int i = 0; i < 25; ++i)
        add_bill(*store, "bill " + std::to_string(i), 1.0);
    std::string text = bills.summary();
    EXPECT_EQ(text.substr(0, text.find('\n')), "Upcoming bills (20):");
    // One line break after the heading and one after each of the 20 bills; the closing hint about
    // paying ends without one.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21);
}

}  // namespace
}  // namespace tavrin
