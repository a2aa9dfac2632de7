#pragma once

#include <memory>

#include "kit/services/chat/ChatMessage.h"
#include "support/MessageModel.h"

class MessageModelManager {
public:
    // A new row for the message, never none.
    static std::shared_ptr<MessageModel> modelWithMessage(const std::shared_ptr<kit::ChatMessage>& message);
};
