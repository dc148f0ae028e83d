/*
 * Checks how spoken requests for repeating tasks become a recurrence rule, a title and a first
 * time, and how a series goes on from there. A table of phrases is read against one fixed
 * reference time; the rule that comes out is then fed to next_occurrence twice, each time starting
 * from the occurrence before. Further tests cover phrases that must not count as repeats, rules
 * turned back into words, and rules that are broken, ended or far behind. Everything is in local
 * time, and the rule text does not hold the time of day.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "services/repeat_rule.hpp"
#include "util/time_text.hpp"

namespace tavrin {
namespace {

using namespace std::chrono;

// Wednesday 24 March 2027, 10:00 — the Sunday after is the night Europe changes its clocks.
const local_seconds kReference = local_days{2027y / March / 24} + hours{10};

// Cuts the seconds off, leaving text such as "2027-03-25T19:00" to compare with the tables.
std::string shown(local_seconds when) { return format_local(when).substr(0, 16); }

// One phrase and what must come of it. With no time given, 09:00 is used; a bare morning means
// 08:00, evening 19:00 and night 21:00. "Every third Thursday" is read as every three weeks,
// INTERVAL=3, and not as the third Thursday of a month.
struct RepeatCase {
    const char* said;
    // Holds the pattern without the clock time, which lives in the first occurrence and is carried
    // along from it. When the phrase names no day, the day of the first occurrence is written in:
    // for "weekly", 09:00 on Wednesday has passed, so the first is Thursday and the rule gets
    // BYDAY=TH.
    const char* rule;
    // What remains once the repeat words, the time and a joining "to" are taken away. The repeat
    // may come first or last: "take my pills every day at 10:30am" leaves "take my pills".
    const char* title;
    // The first entry must lie after the reference, 10:00 on Wednesday. So "every Wednesday at
    // 11am" starts the same day, while "each Wednesday at 9am" waits a week. Hourly repeats start
    // at the next hour whatever their interval: every 2 hours gives 11:00, 13:00, 15:00.
    std::array<const char*, 3> next;  // the first three occurrences
};

// Forty ways people ask for repeats, each with the rule it keeps and where its series goes.
const RepeatCase kRepeats[] = {
    {"every Thursday at 7pm to put the bins out", "FREQ=WEEKLY;BYDAY=TH", "put the bins out",
     {"2027-03-25T19:00", "2027-04-01T19:00", "2027-04-08T19:00"}},
    {"every weekday at 8 to stand up", "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", "stand up",
     {"2027-03-25T08:00", "2027-03-26T08:00", "2027-03-29T08:00"}},
    {"every other Monday to water the ferns", "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO", "water the ferns",
     {"2027-03-29T09:00", "2027-04-12T09:00", "2027-04-26T09:00"}},
    {"on the first of every month to pay rent", "FREQ=MONTHLY;BYMONTHDAY=1", "pay rent",
     {"2027-04-01T09:00", "2027-05-01T09:00", "2027-06-01T09:00"}},
    {"daily at 9 take vitamin D", "FREQ=DAILY", "take vitamin D",
     {"2027-03-25T09:00", "2027-03-26T09:00", "2027-03-27T09:00"}},
    {"take my pills every day at 10:30am", "FREQ=DAILY", "take my pills",
     {"2027-03-24T10:30", "2027-03-25T10:30", "2027-03-26T10:30"}},
    {"every morning to stretch", "FREQ=DAILY", "stretch",
     {"2027-03-25T08:00", "2027-03-26T08:00", "2027-03-27T08:00"}},
    {"every evening to write in my journal", "FREQ=DAILY", "write in my journal",
     {"2027-03-24T19:00", "2027-03-25T19:00", "2027-03-26T19:00"}},
    {"every night at 10pm to lock the door", "FREQ=DAILY", "lock the door",
     {"2027-03-24T22:00", "2027-03-25T22:00", "2027-03-26T22:00"}},
    {"nightly at 11 to back up the photos", "FREQ=DAILY", "back up the photos",
     {"2027-03-24T23:00", "2027-03-25T23:00", "2027-03-26T23:00"}},
    {"every 3 days to water the plants", "FREQ=DAILY;INTERVAL=3", "water the plants",
     {"2027-03-25T09:00", "2027-03-28T09:00", "2027-03-31T09:00"}},
    {"every other day at 6pm to go for a run", "FREQ=DAILY;INTERVAL=2", "go for a run",
     {"2027-03-24T18:00", "2027-03-26T18:00", "2027-03-28T18:00"}},
    {"every weekend at 10am to call mum", "FREQ=WEEKLY;BYDAY=SA,SU", "call mum",
     {"2027-03-27T10:00", "2027-03-28T10:00", "2027-04-03T10:00"}},
    {"on weekdays at 7:45 to catch the bus", "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", "catch the bus",
     {"2027-03-25T07:45", "2027-03-26T07:45", "2027-03-29T07:45"}},
    {"every Monday and Thursday at 6pm to go to yoga", "FREQ=WEEKLY;BYDAY=MO,TH", "go to yoga",
     {"2027-03-25T18:00", "2027-03-29T18:00", "2027-04-01T18:00"}},
    {"on Tuesdays and Fridays at noon to order lunch", "FREQ=WEEKLY;BYDAY=TU,FR", "order lunch",
     {"2027-03-26T12:00", "2027-03-30T12:00", "2027-04-02T12:00"}},
    {"every 2 weeks on Friday at 5pm to submit the timesheet", "FREQ=WEEKLY;INTERVAL=2;BYDAY=FR",
     "submit the timesheet", {"2027-03-26T17:00", "2027-04-09T17:00", "2027-04-23T17:00"}},
    {"the last day of every month to send the invoices", "FREQ=MONTHLY;BYMONTHDAY=-1", "send the invoices",
     {"2027-03-31T09:00", "2027-04-30T09:00", "2027-05-31T09:00"}},
    {"every month on the 15th at 8am to pay the card", "FREQ=MONTHLY;BYMONTHDAY=15", "pay the card",
     {"2027-04-15T08:00", "2027-05-15T08:00", "2027-06-15T08:00"}},
    {"monthly on the 31st to back up the laptop", "FREQ=MONTHLY;BYMONTHDAY=31", "back up the laptop",
     {"2027-03-31T09:00", "2027-05-31T09:00", "2027-07-31T09:00"}},
    {"every 15th of the month to pay the nanny", "FREQ=MONTHLY;BYMONTHDAY=15", "pay the nanny",
     {"2027-04-15T09:00", "2027-05-15T09:00", "2027-06-15T09:00"}},
    {"the first Monday of every month at 9:30 to review the budget", "FREQ=MONTHLY;BYDAY=1MO",
     "review the budget", {"2027-04-05T09:30", "2027-05-03T09:30", "2027-06-07T09:30"}},
    {"on the last Friday of each month to clean the fridge", "FREQ=MONTHLY;BYDAY=-1FR", "clean the fridge",
     {"2027-03-26T09:00", "2027-04-30T09:00", "2027-05-28T09:00"}},
    {"every year on March 30 to renew the domain", "FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=30", "renew the domain",
     {"2027-03-30T09:00", "2028-03-30T09:00", "2029-03-30T09:00"}},
    {"every April 2nd to call grandma", "FREQ=YEARLY;BYMONTH=4;BYMONTHDAY=2", "call grandma",
     {"2027-04-02T09:00", "2028-04-02T09:00", "2029-04-02T09:00"}},
    {"every hour to stand and stretch", "FREQ=HOURLY", "stand and stretch",
     {"2027-03-24T11:00", "2027-03-24T12:00", "2027-03-24T13:00"}},
    {"every 2 hours to drink some water", "FREQ=HOURLY;INTERVAL=2", "drink some water",
     {"2027-03-24T11:00", "2027-03-24T13:00", "2027-03-24T15:00"}},
    {"weekly to water the orchid", "FREQ=WEEKLY;BYDAY=TH", "water the orchid",
     {"2027-03-25T09:00", "2027-04-01T09:00", "2027-04-08T09:00"}},
    {"check the mailbox every week", "FREQ=WEEKLY;BYDAY=TH", "check the mailbox",
     {"2027-03-25T09:00", "2027-04-01T09:00", "2027-04-08T09:00"}},
    {"every Sunday night to plan the week", "FREQ=WEEKLY;BYDAY=SU", "plan the week",
     {"2027-03-28T21:00", "2027-04-04T21:00", "2027-04-11T21:00"}},
    {"every Saturday morning to buy bread", "FREQ=WEEKLY;BYDAY=SA", "buy bread",
     {"2027-03-27T08:00", "2027-04-03T08:00", "2027-04-10T08:00"}},
    {"each Wednesday at 9am to take out the recycling", "FREQ=WEEKLY;BYDAY=WE", "take out the recycling",
     {"2027-03-31T09:00", "2027-04-07T09:00", "2027-04-14T09:00"}},
    {"every Wednesday at 11am to call the bank", "FREQ=WEEKLY;BYDAY=WE", "call the bank",
     {"2027-03-24T11:00", "2027-03-31T11:00", "2027-04-07T11:00"}},
    {"every day at 2:30am to check the backup server", "FREQ=DAILY", "check the backup server",
     {"2027-03-25T02:30", "2027-03-26T02:30", "2027-03-27T02:30"}},
    {"every business day at 17:30 to log my hours", "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", "log my hours",
     {"2027-03-24T17:30", "2027-03-25T17:30", "2027-03-26T17:30"}},
    {"every third Thursday to book the cleaner", "FREQ=WEEKLY;INTERVAL=3;BYDAY=TH", "book the cleaner",
     {"2027-03-25T09:00", "2027-04-15T09:00", "2027-05-06T09:00"}},
    {"pay the phone bill every month", "FREQ=MONTHLY;BYMONTHDAY=25", "pay the phone bill",
     {"2027-03-25T09:00", "2027-04-25T09:00", "2027-05-25T09:00"}},
    {"renew the car insurance yearly", "FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=25", "renew the car insurance",
     {"2027-03-25T09:00", "2028-03-25T09:00", "2029-03-25T09:00"}},
    {"every Fri at 4:15 pm to send the weekly report", "FREQ=WEEKLY;BYDAY=FR", "send the weekly report",
     {"2027-03-26T16:15", "2027-04-02T16:15", "2027-04-09T16:15"}},
    {"every Tues at 6:30 p.m. to take the trash out", "FREQ=WEEKLY;BYDAY=TU", "take the trash out",
     {"2027-03-30T18:30", "2027-04-06T18:30", "2027-04-13T18:30"}},
    {"every weekday morning to check the team inbox", "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", "check the team inbox",
     {"2027-03-25T08:00", "2027-03-26T08:00", "2027-03-29T08:00"}},
};

TEST(RepeatPhrases, EachKeepsItsRuleTitleAndNextThreeOccurrences) {
    for (const RepeatCase& c : kRepeats) {
        // Names the phrase in a failure message, since the loop runs through the whole table in
        // one test.
        SCOPED_TRACE(c.said);
        auto repeat = read_repeat(c.said, kReference);
        // Must stop the test here, as the lines below read through the optional.
        ASSERT_TRUE(repeat.has_value());
        EXPECT_EQ(repeat->rule, c.rule);
        EXPECT_EQ(repeat->title, c.title);
        EXPECT_EQ(shown(repeat->first), c.next[0]);
        // The series goes on from each occurrence, as a completed or dismissed one does.
        auto second = next_occurrence(repeat->rule, repeat->first, repeat->first);
        // The previous occurrence is passed both as the start of the series and as the time to
        // look after. The result must be later than it, or the series would stand still. Using it
        // as the start also keeps the interval in step: every other Monday goes from 29 March to
        // 12 April.
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(shown(*second), c.next[1]);
        // Starting again from the second occurrence must not lose the pattern. For the 31st of
        // each month, March is followed by May and then July, because months without a 31st are
        // skipped and not shortened.
        auto third = next_occurrence(repeat->rule, *second, *second);
        ASSERT_TRUE(third.has_value());
        EXPECT_EQ(shown(*third), c.next[2]);
    }
}

// Words such as weekly, monthly, yearly or everyday inside a title describe a thing and do not ask
// for a repeat. A single weekday, as in "on Monday at 9", is a one-off, whereas the table above
// reads "on Tuesdays and Fridays" as a repeat. Empty text gives no repeat either.
TEST(RepeatPhrases, OneOffWordsAreNoRepeat) {
    for (const char* said : {"tomorrow at 3pm to send the proposal", "send the weekly report on Friday",
                             "call the monthly meeting organiser", "renew the yearly pass tomorrow",
                             "buy everyday shampoo", "on Monday at 9 to call Sam", "in 20 minutes to check the oven",
                             ""}) {
        SCOPED_TRACE(said);
        EXPECT_FALSE(read_repeat(said, kReference).has_value());
    }
}

TEST(RepeatPhrases, RulesReadBackInWords) {
    // The words name no time of day, because the rule has none. A set of five weekdays is
    // shortened to "weekday", an interval of 2 becomes "other", and text that is not a rule gets
    // the neutral word "repeating".
    const std::pair<const char*, const char*> cases[] = {
        {"FREQ=WEEKLY;BYDAY=TH", "every Thursday"},
        {"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", "every weekday"},
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO", "every other Monday"},
        {"FREQ=WEEKLY;BYDAY=MO,TH", "every Monday and Thursday"},
        {"FREQ=MONTHLY;BYMONTHDAY=1", "on the 1st of every month"},
        {"FREQ=MONTHLY;BYMONTHDAY=-1", "on the last day of every month"},
        {"FREQ=MONTHLY;BYDAY=1MO", "on the first Monday of every month"},
        {"FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=3", "every year on Mar 3"},
        {"FREQ=DAILY;INTERVAL=3", "every 3 days"},
        {"FREQ=HOURLY", "every hour"},
        {"not a rule", "repeating"},
    };
    for (const auto& [rule, words] : cases)
        EXPECT_EQ(describe_repeat(rule), words) << rule;
}

TEST(RepeatPhrases, ABrokenOrEndedRuleHasNoNextOccurrence) {
    // An unknown frequency gives an empty result and no exception, and so does an empty rule.
    EXPECT_FALSE(next_occurrence("FREQ=SOMETIMES", kReference, kReference).has_value());
    EXPECT_FALSE(next_occurrence("", kReference, kReference).has_value());
    // Two daily occurrences, counting the start, fall on the 24th and 25th. Looking after the 27th
    // finds the series ended.
    EXPECT_FALSE(next_occurrence("FREQ=DAILY;COUNT=2", kReference, kReference + days{3}).has_value());
    // A rule far behind jumps ahead rather than walking every step.
    auto next = next_occurrence("FREQ=MINUTELY", kReference - years{5}, kReference);
    // Five years of minutes are about 2.6 million steps, so going through them one at a time would
    // be slow.
    ASSERT_TRUE(next.has_value());
    // The reference minute, 10:00, is itself an occurrence but is not returned: the answer has to
    // be strictly later than the time asked about.
    EXPECT_EQ(shown(*next), "2027-03-24T10:01");
}

}  // namespace
}  // namespace tavrin
