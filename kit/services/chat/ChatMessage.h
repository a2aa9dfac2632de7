#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/Value.h"

namespace kit {

// The messaging client's error: a numeric code and a text. 1007 is "the account already exists".
struct ChatError {
    static constexpr int kAccountExists = 1007;
    static constexpr int kNotLoggedIn = 1001;
    static constexpr int kServer = 1002;
    static constexpr int kNetwork = 1003;
    static constexpr int kAuthentication = 1004;
    static constexpr int kAttachment = 1005;
    static constexpr int kInvalidArgument = 1006;
    static constexpr int kTls = 1008;  // no secure connection: an untrusted certificate, no TLS offered

    int code = 0;
    std::string description;
};

// Numeric values the app compares with: body types 1 to 5, delivery states 1 to 3.
enum class ChatBodyType : std::int64_t { Text = 1, Image = 2, Video = 3, Location = 4, Voice = 5, Command = 6 };
enum class ChatDeliveryState : std::int64_t { Pending = 0, Sending = 1, Delivered = 2, Failed = 3 };
enum class ChatAttachmentState { None, Downloading, Downloaded, Failed };

struct ChatSize {
    double width = 0;
    double height = 0;
};

// One body of a message. Which fields mean something depends on `type`.
struct ChatMessageBody {
    ChatBodyType type = ChatBodyType::Text;
    std::string text;                // text; command: the action
    std::string displayName;         // image, voice: the file's display name
    std::string localPath;           // image, voice, video: the file on this device
    std::string thumbnailLocalPath;  // image, video
    std::string remotePath;          // image, voice, video: the download address
    std::string thumbnailRemotePath;
    ChatSize size;
    ChatSize thumbnailSize;
    std::int64_t duration = 0;       // voice, video: seconds
    double latitude = 0;
    double longitude = 0;
    std::string address;
    ChatAttachmentState attachmentState = ChatAttachmentState::None;
    ChatAttachmentState thumbnailState = ChatAttachmentState::None;

    // The body as the extension payload and the store keep it (no local paths on the wire).
    Value toValue(bool withLocalPaths) const;
    static std::optional<ChatMessageBody> fromValue(const Value& value);
    // An image, a voice or a video: a body that travels as a file.
    bool isAttachment() const {
        return type == ChatBodyType::Image || type == ChatBodyType::Voice || type == ChatBodyType::Video;
    }
};

// One chat message, shared by the client, its store and the screens. Main loop only.
class ChatMessage {
public:
    std::string messageId;
    std::string conversationChatter;  // the peer's account name
    std::string from;                 // sender account name
    std::string to;                   // receiver account name
    std::int64_t timestamp = 0;       // milliseconds since 1970 (server time for received ones)
    bool isGroup = false;
    std::string groupSenderName;
    bool isRead = false;
    bool requireEncryption = false;
    bool isOffline = false;           // delivered by the server after log-in
    ChatDeliveryState deliveryState = ChatDeliveryState::Pending;
    Value ext;                        // a dict, or none
    std::vector<ChatMessageBody> messageBodies;

    const ChatMessageBody* firstBody() const { return messageBodies.empty() ? nullptr : &messageBodies.front(); }
    ChatMessageBody* firstBody() { return messageBodies.empty() ? nullptr : &messageBodies.front(); }

    // A fresh id: 32 hexadecimal digits from the system's random source.
    static std::string makeId();
};

}  // namespace kit
