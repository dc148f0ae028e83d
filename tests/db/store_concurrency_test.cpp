#include <thread>

#include "db/store_fixture.hpp"

namespace tavrin {
namespace {

using testing::StoreTest;

// Eight threads share one store, each running a thousand mixed operations. Every write must
// land, every read must see whole rows, and nothing may fail.
TEST_F(StoreTest, EightThreadsShareOneStore) {
    constexpr int kThreads = 8, kOps = 1000;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            try {
                for (int i = 0; i < kOps; ++i) {
                    std::string tag = std::to_string(t) + "-" + std::to_string(i);
                    switch (i % 8) {
                        case 0: store->add_task("task " + tag); break;
                        case 1: store->add_event("event " + tag, "2026-03-14T09:00:00"); break;
                        case 2: store->add_chat("user", "chat " + tag); break;
                        case 3: store->set_setting("thread_" + std::to_string(t), tag); break;
                        case 4: store->add_list_item("grocery", "item " + tag); break;
                        case 5:
                            store->upsert_event("google:1", "ext " + tag, {"synced", "2026-03-15T10:00:00"});
                            break;
                        case 6:
                            for (const auto& task : store->open_tasks(5))
                                if (task.created_at.empty()) ++failures;
                            break;
                        case 7: store->upsert_contact("google", "c" + tag, {"Person " + tag}); break;
                    }
                }
            } catch (const std::exception& e) {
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
    EXPECT_EQ(scalar("SELECT count(*) FROM chat_messages"), "200");
    EXPECT_EQ(scalar("SELECT count(*) FROM life_list_items"), std::to_string(per_kind));
    EXPECT_EQ(scalar("SELECT count(*) FROM contacts"), std::to_string(per_kind));
    EXPECT_EQ(scalar("SELECT count(DISTINCT sync_id) FROM events"), std::to_string(2 * per_kind));
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(store->get_setting("thread_" + std::to_string(t)), std::to_string(t) + "-" + std::to_string(kOps - 5));
}

// The sync code holds the store lock across several statements; other threads wait for it.
TEST_F(StoreTest, HeldLockKeepsOthersOut) {
    std::atomic<bool> added{false};
    std::thread writer;
    {
        auto lock = store->lock();
        writer = std::thread([&] {
            store->add_task("waits for the lock");
            added = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(added);
        EXPECT_EQ(store->open_tasks().size(), 0u);  // re-entrant on the holding thread
    }
    writer.join();
    EXPECT_TRUE(added);
}

}  // namespace
}  // namespace tavrin
