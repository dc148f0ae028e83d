// One message of a language-model conversation.
#pragma once

#include <string>

namespace tavrin {

struct LlmMessage {
    std::string role;  // "system", "user" or "assistant"
    std::string content;
};

}  // namespace tavrin
