// The chat history table.
#include <gtest/gtest.h>

#include <chrono>

#include "brain/chat_history.hpp"
#include "db/store_fixture.hpp"

namespace tavrin {
namespace {

using testing::StoreTest;
using namespace std::chrono;

TEST_F(StoreTest, ChatHistoryKeepsTheNewest200) {
    for (int i = 1; i <= 205; ++i)
        add_chat(*store, i % 2 ? "user" : "assistant", "turn " + std::to_string(i),
                        i % 2 ? std::nullopt : std::optional<std::string>("local"));
    EXPECT_EQ(scalar("SELECT count(*) FROM chat_messages"), "200");
    EXPECT_EQ(scalar("SELECT min(content) FROM chat_messages WHERE content = 'turn 6'"), "turn 6");
    EXPECT_EQ(scalar("SELECT count(*) FROM chat_messages WHERE content = 'turn 5'"), "0");
    auto recent = recent_chat(*store, 8);
    ASSERT_EQ(recent.size(), 8u);
    EXPECT_EQ(recent.front().content, "turn 198");
    EXPECT_EQ(recent.back().content, "turn 205");
    EXPECT_EQ(recent.back().model, std::nullopt);
    EXPECT_EQ(recent[6].model, "local");
    EXPECT_EQ(recent_chat(*store).size(), 8u);
}

}  // namespace
}  // namespace tavrin
