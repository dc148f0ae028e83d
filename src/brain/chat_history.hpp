// The conversation history: the newest turns, at most kChatHistoryLimit of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/store.hpp"

namespace tavrin {

struct ChatMessage {
    std::string role;
    std::string content;
    std::optional<std::string> model;
    std::string created_at;
};

inline constexpr int kChatHistoryLimit = 200;

// Records a turn ("user" or "assistant"; replies with the label of what answered) and drops
// the oldest beyond the limit, in one commit.
void add_chat(Store& store, std::string_view role, std::string_view content,
              std::optional<std::string> model = std::nullopt);
// The newest turns, up to the limit, oldest first.
std::vector<ChatMessage> recent_chat(Store& store, int limit = 8);

}  // namespace tavrin
