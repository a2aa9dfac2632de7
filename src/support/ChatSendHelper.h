#pragma once

#include <memory>
#include <string>

#include "kit/foundation/ImageCodec.h"
#include "kit/foundation/Value.h"
#include "kit/services/chat/ChatMessage.h"

// Builds outgoing messages, one kind of body each, and hands them to the messaging client. Each
// returns the message the client keeps for the send; its delivery state follows the server.
class ChatSendHelper {
public:
    static std::shared_ptr<kit::ChatMessage> sendTextMessageWithString(const std::string& text, const std::string& toUsername,
                                                                       bool isChatGroup, bool requireEncryption,
                                                                       const kit::Value& ext);
    // The picture goes as "image.jpg" at compression quality 0.6. One that cannot be encoded or
    // written is kept all the same, and its send fails as any failed send does.
    static std::shared_ptr<kit::ChatMessage> sendImageMessageWithImage(const kit::Bitmap& image,
                                                                       const std::string& toUsername, bool isChatGroup,
                                                                       bool requireEncryption, const kit::Value& ext);
    // A voice the client already holds as a body (its AMR file and length: ChatClient::voiceBody).
    static std::shared_ptr<kit::ChatMessage> sendVoice(kit::ChatMessageBody voice,
                                                       const std::string& toUsername, bool isChatGroup,
                                                       bool requireEncryption, const kit::Value& ext);
    // A video the client already holds as a body (its file, thumbnail, size and length).
    static std::shared_ptr<kit::ChatMessage> sendVideo(kit::ChatMessageBody video, const std::string& toUsername,
                                                       bool isChatGroup, bool requireEncryption,
                                                       const kit::Value& ext);
    static std::shared_ptr<kit::ChatMessage> sendLocationLatitude(double latitude, double longitude,
                                                                  const std::string& address,
                                                                  const std::string& toUsername, bool isChatGroup,
                                                                  bool requireEncryption, const kit::Value& ext);
    static std::shared_ptr<kit::ChatMessage> sendMessage(const std::string& username, kit::ChatMessageBody messageBody,
                                                         bool isChatGroup, bool requireEncryption,
                                                         const kit::Value& ext);
};
