#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kit/services/chat/ChatMessage.h"
#include "kit/ui/Geometry.h"
#include "kit/ui/Image.h"

// One row of the chat: what the cells show of one message of the messaging client. Copied fields
// reflect the message when the row was made; the delivery state and id always follow the message.
class MessageModel {
public:
    std::int64_t type = 0;
    // The wrapped message's delivery state, read each time; setting it sets the message's.
    std::int64_t status() const { return message ? static_cast<std::int64_t>(message->deliveryState) : 0; }
    void setStatus(std::int64_t status) {
        if (message && status >= 0 && status <= 3) message->deliveryState = static_cast<kit::ChatDeliveryState>(status);
    }
    bool isSender = false;
    bool isRead = false;
    bool isChatGroup = false;
    std::string messageId() const { return message ? message->messageId : std::string(); }
    std::string headImageURL;
    std::optional<std::string> nickName;
    std::string username;
    std::string content;
    kit::Size size;
    kit::Size thumbnailSize;
    std::string imageRemoteURL;
    std::string thumbnailRemoteURL;
    std::shared_ptr<kit::Image> image;
    std::shared_ptr<kit::Image> thumbnailImage;
    std::string localPath;
    std::string remotePath;
    std::int64_t time = 0;
    // A voice message's voice: its body.
    std::optional<kit::ChatMessageBody> chatVoice;
    bool isPlaying = false;
    bool isPlayed = false;
    std::string address;
    double latitude = 0;
    double longitude = 0;
    // The first body (a copy) and the message itself.
    std::optional<kit::ChatMessageBody> messageBody;
    std::shared_ptr<kit::ChatMessage> message;
};
