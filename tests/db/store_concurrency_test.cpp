/*
 * Puts the store under contention from threads, from a second SQLite connection and from forked
 * processes, then checks the outcome mainly by counting rows. Workers catch their own exceptions
 * and report through a counter, a string or an exit status, which the main thread or parent reads
 * after join or waitpid. The two blocking tests rely on a handshake: the writer publishes its
 * thread id, and the main thread waits until that thread is really blocked before it checks
 * anything. The order of releasing a lock and then joining matters in both.
 */
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "brain/chat_history.hpp"
#include "calendar/calendar_tables.hpp"
#include "contacts/contact_table.hpp"
#include "db/store_fixture.hpp"
#include "life/life_tables.hpp"
#include "life/list_table.hpp"
#include "services/task_table.hpp"
#include "support/thread_state.hpp"

namespace tavrin {
namespace {

using testing::StoreTest;

// Eight threads share one store, each running a thousand mixed operations. Every write must
// land, every read must see whole rows, and nothing may fail.
TEST_F(StoreTest, EightThreadsShareOneStore) {
    // kOps has to remain a multiple of 8: each thread then performs every kind of operation 1000 /
    // 8 = 125 times, which the counts below depend on.
    constexpr int kThreads = 8, kOps = 1000;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            try {
                for (int i = 0; i < kOps; ++i) {
                    std::string tag = std::to_string(t) + "-" + std::to_string(i);
                    switch (i % 8) {
                        case 0: add_task(*store, "task " + tag); break;
                        case 1: add_event(*store, "event " + tag, "2026-03-14T09:00:00"); break;
                        case 2: add_chat(*store, "user", "chat " + tag); break;
                        case 3: store->set_setting("thread_" + std::to_string(t), tag); break;
                        case 4: add_list_item(*store, "grocery", "item " + tag); break;
                        case 5:
                            // The tag makes each external id new, so every call inserts a row.
                            // Together with case 1 this gives twice per_kind events.
                            upsert_event(*store, "google:1", "ext " + tag, {"synced", "2026-03-15T10:00:00"});
                            break;
                        case 6:
                            // A task without a creation time would be a row seen half written.
                            for (const auto& task : open_tasks(*store, 5))
                                if (task.created_at.empty()) ++failures;
                            break;
                        case 7: upsert_contact(*store, "google", "c" + tag, {"Person " + tag}); break;
                    }
                }
            } catch (const std::exception& e) {
                // An exception that left the thread function would terminate the whole test
                // program, so it is turned into a failure here.
                ++failures;
                ADD_FAILURE() << e.what();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    const int per_kind = kThreads * kOps / 8;
    EXPECT_EQ(scalar("SELECT count(*) FROM tasks"), std::to_string(per_kind));
    EXPECT_EQ(scalar("SELECT count(*) FROM events"), std::to_string(2 * per_kind));
    // Eight threads add 1000 chat lines, but the table is expected to hold 200, not per_kind.
    EXPECT_EQ(scalar("SELECT count(*) FROM chat_messages"), "200");
    EXPECT_EQ(scalar("SELECT count(*) FROM life_list_items"), std::to_string(per_kind));
    EXPECT_EQ(scalar("SELECT count(*) FROM contacts"), std::to_string(per_kind));
    // Added and synchronised events share one id space, and no two threads may have produced the
    // same id.
    EXPECT_EQ(scalar("SELECT count(DISTINCT sync_id) FROM events"), std::to_string(2 * per_kind));
    // Each thread writes only its own key, so its last value is certain: the highest i below 1000
    // with i % 8 == 3 is 995, or kOps - 5.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(store->get_setting("thread_" + std::to_string(t)), std::to_string(t) + "-" + std::to_string(kOps - 5));
}

// Waits (with a generous bound, a hang guard only) until `tid` holds a thread id.
pid_t wait_for_id(const std::atomic<pid_t>& tid) {
    // On a timeout the function returns 0, the value that stands for "not started yet".
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (tid == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return tid;
}

// The sync code holds the store lock across several statements; other threads wait for it.
TEST_F(StoreTest, HeldLockKeepsOthersOut) {
    std::atomic<pid_t> writer_id{0};
    std::atomic<bool> added{false};
    std::thread writer;
    {
        // Released at the end of this block, before the join; joining while still holding it would
        // wait forever for a writer that cannot proceed.
        auto lock = store->lock();
        writer = std::thread([&] {
            // Published before the write, since the thread is stuck from there on.
            writer_id = testing::current_thread_id();
            add_task(*store, "waits for the lock");
            added = true;
        });
        // Without this wait, the check that nothing was added could pass merely because the writer
        // had not started.
        EXPECT_TRUE(testing::wait_until_blocked(wait_for_id(writer_id)));
        EXPECT_FALSE(added);
        EXPECT_EQ(open_tasks(*store).size(), 0u);  // re-entrant on the holding thread
    }
    writer.join();
    EXPECT_TRUE(added);
}

// Another process holds the write lock. The thread whose write waits for it must not keep the
// store lock meanwhile: the other threads of this process go on reading and writing elsewhere.
TEST_F(StoreTest, WaitingForAnotherProcessFreezesNoOtherThread) {
    add_task(*store, "before");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "tavrin.db").c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once instead of at the first write, so the writer below is
    // sure to run into it.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    std::atomic<pid_t> writer_id{0};
    std::atomic<bool> added{false};
    // A plain string is enough: the main thread reads it only after the join.
    std::string failure;
    std::thread writer([&] {
        writer_id = testing::current_thread_id();
        try {
            add_task(*store, "after");
            added = true;
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    EXPECT_TRUE(testing::wait_until_blocked(wait_for_id(writer_id)));
    // These calls would hang if the blocked writer kept the store lock. Only "before" is visible,
    // as the waiting write has not happened.
    EXPECT_EQ(open_tasks(*store).size(), 1u);
    EXPECT_EQ(store->get_setting("tts_voice"), "tavrin_warm");
    EXPECT_EQ(list_bills(*store).size(), 0u);
    EXPECT_FALSE(added);

    // The foreign lock must go before the join, because the writer depends on it.
    EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    writer.join();
    EXPECT_TRUE(added) << failure;
    EXPECT_EQ(open_tasks(*store).size(), 2u);
}

// Several processes, each with its own store on one data folder, run read-then-write operations
// at once on shared rows: nothing fails, nothing is lost or doubled, the file stays sound.
TEST(StoreProcesses, ShareOneDatabase) {
    constexpr int kProcesses = 6, kRounds = 10;
    testing::TempDir dir;
    const std::filesystem::path db = dir / "tavrin.db";
    auto tag = [](int p, int r) { return "[" + std::to_string(p) + ":" + std::to_string(r) + "]"; };
    {
        // This store is closed again before the first fork, since an SQLite connection must not be
        // carried into a child process.
        Store setup(db);
        for (int p = 0; p < kProcesses; ++p)
            for (int r = 0; r < kRounds; ++r)
                add_bill(setup, "bill " + tag(p, r), 10.0);
        add_calendar_source(setup, "ics", "shared", nlohmann::json::object());
    }

    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int status = 0;
            try {
                // Opened after the fork, so each process has a connection of its own.
                Store store(db);
                for (int r = 0; r < kRounds; ++r) {
                    const std::string t = tag(p, r);
                    add_list_items(store, "camping", {"tent " + t, "rope " + t});
                    // The exit status tells the parent what went wrong: 2 for an item not found, 3
                    // for a bill, 1 for an exception.
                    if (!complete_list_item(store, "camping", "tent " + t)) status = 2;
                    if (!mark_bill_paid(store, "bill " + t)) status = 3;
                    // The remainders make all processes compete for the same few names: 60 calls
                    // may leave only three medications, three companies and four contacts.
                    upsert_medication(store, "Shared med " + std::to_string(r % 3), "morning");
                    upsert_company(store, "Acme " + std::to_string(r % 3));
                    upsert_contact(store, "google", "c" + std::to_string(r % 4), {"Person " + t});
                    update_calendar_source(store, 1, std::nullopt, "sync " + t);
                    add_chat(store, "user", "chat " + t);
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "process %d: %s\n", p, e.what());
                status = 1;
            }
            std::fflush(stderr);
            // Ends the child without running the parent's remaining test code, destructors or exit
            // handlers. _exit does not flush stdio, hence the fflush before it.
            _exit(status);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Checked first because an exit status means something only if the child ended by itself
        // and not through a signal.
        EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    Store check(db);
    auto scalar = [&](const std::string& sql) {
        auto lock = check.lock();
        auto s = check.connection().prepare(sql);
        return s.step() ? s.text(0) : std::string("<no row>");
    };
    const int all = kProcesses * kRounds;
    // Each of the 60 rounds adds a tent and a rope and completes only the tent: 120 items, 60 of
    // them done.
    EXPECT_EQ(scalar("SELECT count(*) FROM life_list_items"), std::to_string(2 * all));
    EXPECT_EQ(scalar("SELECT count(*) FROM life_list_items WHERE done = 1 AND body LIKE 'tent %'"),
              std::to_string(all));
    EXPECT_EQ(scalar("SELECT count(*) FROM bills WHERE paid = 1"), std::to_string(all));
    EXPECT_EQ(scalar("SELECT count(*) FROM medications"), "3");
    EXPECT_EQ(scalar("SELECT count(*) FROM companies"), "3");
    EXPECT_EQ(scalar("SELECT count(*) FROM contacts"), "4");
    EXPECT_EQ(scalar("SELECT count(*) FROM chat_messages"), std::to_string(all));
    // Which process wrote last is not determined, so only the common beginning of the value is
    // compared.
    EXPECT_EQ(scalar("SELECT last_sync_at LIKE 'sync [%' FROM calendar_sources WHERE id = 1"), "1");
    EXPECT_EQ(scalar("PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace tavrin
