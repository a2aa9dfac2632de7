/*
 * Builds outgoing chat messages, each with one body of a single kind, and hands them to the shared
 * chat client. Every sender fills or adjusts a body and then goes through sendMessage. sendMessage
 * sets the recipient, group and encryption flags and the ext. It returns whatever the client's
 * asynchronous send gives back, and callers keep that message to match later delivery events by
 * id.
 */
#include "support/ChatSendHelper.h"

#include "kit/services/chat/ChatClient.h"
#include "support/ChatImageOptions.h"
#include "support/ConvertToCommonEmoticonsHelper.h"

namespace {
constexpr const char* kImageDisplayName = "image.jpg";
}  // namespace

std::shared_ptr<kit::ChatMessage> ChatSendHelper::sendTextMessageWithString(const std::string& text,
                                                                            const std::string& toUsername,
                                                                            bool isChatGroup, bool requireEncryption,
                                                                            const kit::Value& ext) {
    // Emoticons are converted to the common form before the text becomes the body, so the
    // recipient gets the converted text.
    const std::string willSend = ConvertToCommonEmoticonsHelper::convertToCommonEmoticons(text);
    return sendMessage(toUsername, kit::ChatClient::textBody(willSend), isChatGroup, requireEncryption, ext);
}

std::shared_ptr<kit::ChatMessage> ChatSendHelper::sendImageMessageWithImage(const kit::Bitmap& image,
                                                                            const std::string& toUsername,
                                                                            bool isChatGroup, bool requireEncryption,
                                                                            const kit::Value& ext) {
    ChatImageOptions options;
    options.compressionQuality = 0.6;
    // The client encodes the picture at the options' quality under the display name; when that
    // fails it gives no body.
    auto body = kit::ChatClient::shared().imageBody(image, kImageDisplayName, options.compressionQuality);
    if (!body) {
        // Not encoded or not written (a full disk): the picture still shows as a send that failed.
        body.emplace();
        body->type = kit::ChatBodyType::Image;
        body->displayName = kImageDisplayName;
        // The fallback body carries the bitmap's pixel width and height as its size, so the failed
        // row can still be laid out.
        body->size = {static_cast<double>(image.width), static_cast<double>(image.height)};
    }
    return sendMessage(toUsername, *body, isChatGroup, requireEncryption, ext);
}

std::shared_ptr<kit::ChatMessage> ChatSendHelper::sendVoice(kit::ChatMessageBody voice,
                                                            const std::string& toUsername, bool isChatGroup,
                                                            bool requireEncryption, const kit::Value& ext) {
    // The type is forced to Voice whatever the body held, so a body passed with another type still
    // goes out as voice.
    voice.type = kit::ChatBodyType::Voice;
    return sendMessage(toUsername, std::move(voice), isChatGroup, requireEncryption, ext);
}

std::shared_ptr<kit::ChatMessage> ChatSendHelper::sendVideo(kit::ChatMessageBody video, const std::string& toUsername,
                                                            bool isChatGroup, bool requireEncryption,
                                                            const kit::Value& ext) {
    // The type is likewise forced to Video.
    video.type = kit::ChatBodyType::Video;
    return sendMessage(toUsername, std::move(video), isChatGroup, requireEncryption, ext);
}

std::shared_ptr<kit::ChatMessage> ChatSendHelper::sendLocationLatitude(double latitude, double longitude,
                                                                       const std::string& address,
                                                                       const std::string& toUsername, bool isChatGroup,
                                                                       bool requireEncryption, const kit::Value& ext) {
    // A fresh body holds only the type, the coordinates and the address.
    kit::ChatMessageBody body;
    body.type = kit::ChatBodyType::Location;
    body.latitude = latitude;
    body.longitude = longitude;
    body.address = address;
    return sendMessage(toUsername, body, isChatGroup, requireEncryption, ext);
}

std::shared_ptr<kit::ChatMessage> ChatSendHelper::sendMessage(const std::string& username,
                                                              kit::ChatMessageBody messageBody, bool isChatGroup,
                                                              bool requireEncryption, const kit::Value& ext) {
    auto message = std::make_shared<kit::ChatMessage>();
    message->to = username;
    // Each message built here carries exactly one body.
    message->messageBodies.push_back(std::move(messageBody));
    message->requireEncryption = requireEncryption;
    message->isGroup = isChatGroup;
    // An ext that is not a dictionary goes out as an empty Value instead.
    message->ext = ext.isDict() ? ext : kit::Value();
    // The returned message is the one callers add to their lists and later match by id in send and
    // attachment events.
    return kit::ChatClient::shared().asyncSendMessage(message);
}
