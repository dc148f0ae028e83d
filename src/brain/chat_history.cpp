/*
 * Stores conversation turns in the chat_messages table and reads the newest back, with id rather
 * than created_at deciding which turn is newer.
 */
#include "brain/chat_history.hpp"

#include "db/queries.hpp"

namespace tavrin {

void add_chat(Store& store, std::string_view role, std::string_view content,
              std::optional<std::string> model) {
    store.write([&]() -> void {
        // The new turn and the trim commit together: the history never holds more than the cap,
        // and a failure leaves neither half behind.
        store.connection()
            .prepare(
                "INSERT INTO chat_messages (role, content, model, created_at) VALUES (?, ?, ?, ?)")
            .bind_all(role, content, model, store.stamp())
            .run();
        // OFFSET 200 lands on the 201st newest id, and that row goes with all older ones; with 200
        // rows or fewer the subquery yields NULL and nothing is deleted.
        store.connection()
            .prepare(
                "DELETE FROM chat_messages WHERE id <= "
                "(SELECT id FROM chat_messages ORDER BY id DESC LIMIT 1 OFFSET ?)")
            .bind(1, kChatHistoryLimit)
            .run();
    });
}

std::vector<ChatMessage> recent_chat(Store& store, int limit) {
    return store.read([&]() -> std::vector<ChatMessage> {
        // The inner query picks the newest rows and the outer one restores their order: limit 2
        // over ids 1 to 5 picks 5 and 4, and returns 4, 5.
        auto s = store.connection().prepare(
            "SELECT role, content, model, created_at FROM "
            "(SELECT id, role, content, model, created_at FROM chat_messages ORDER BY id DESC "
            "LIMIT ?) ORDER BY id");
        s.bind(1, limit);
        return collect<ChatMessage>(std::move(s), [](const Statement& row) {
            return ChatMessage{row.text(0), row.text(1), row.opt_text(2), row.text(3)};
        });
    });
}

}  // namespace tavrin
