/*
 * Turns one chat message into the MessageModel row that the chat cells draw. modelWithMessage
 * copies the fields common to all messages and works out which side the row belongs on. It then
 * fills the fields for the first body's type, loading pictures from local files through pictureAt.
 * For a voice message it may also write the message's ext back to the database through the shared
 * ChatClient.
 */
#include "support/MessageModelManager.h"

#include <fstream>
#include <iterator>

#include "kit/services/chat/ChatClient.h"
#include "support/ConvertToCommonEmoticonsHelper.h"

namespace {

// Returns null for an empty path, a file that cannot be opened or an empty file; otherwise it
// returns the decoded picture.
std::shared_ptr<kit::Image> pictureAt(const std::string& path) {
    if (path.empty()) return nullptr;
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    kit::Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.empty() ? nullptr : kit::Image::fromData(bytes);
}

kit::Size sizeOf(kit::ChatSize size) { return {size.width, size.height}; }

}  // namespace

std::shared_ptr<MessageModel> MessageModelManager::modelWithMessage(const std::shared_ptr<kit::ChatMessage>& message) {
    auto model = std::make_shared<MessageModel>();
    // A null message gets an empty default row, never a null pointer.
    if (!message) return model;
    auto& client = kit::ChatClient::shared();
    const auto loggedIn = client.loginInfo();
    // While the visitor is logged out (the server gone, the log-in still on its way) the rows stay
    // on their sides: in a one-to-one chat whatever the peer did not send is the visitor's own.
    const bool isSender = loggedIn ? (*loggedIn)["username"].textOr() == message->from
                                   : !message->isGroup && message->from != message->conversationChatter;
    const kit::ChatMessageBody* body = message->firstBody();

    model->isRead = message->isRead;
    if (body) model->messageBody = *body;
    model->message = message;
    model->type = body ? static_cast<std::int64_t>(body->type) : 0;
    model->isSender = isSender;
    model->isPlaying = false;
    model->isChatGroup = message->isGroup;
    model->username = message->isGroup ? message->groupSenderName : message->from;
    model->headImageURL.clear();
    // A message without bodies keeps type 0 and only the common fields.
    if (!body) return model;

    switch (body->type) {
        case kit::ChatBodyType::Text:
            model->content = ConvertToCommonEmoticonsHelper::convertToSystemEmoticons(kit::Value(body->text));
            break;
        case kit::ChatBodyType::Image:
            model->thumbnailSize = sizeOf(body->thumbnailSize);
            model->size = sizeOf(body->size);
            model->localPath = body->localPath;
            model->thumbnailImage = pictureAt(body->thumbnailLocalPath);
            // The sender's own picture is shown from its local thumbnail, while a received picture
            // keeps its remote path so it can be loaded later.
            if (isSender)
                model->image = pictureAt(body->thumbnailLocalPath);
            else
                model->imageRemoteURL = body->remotePath;
            break;
        case kit::ChatBodyType::Video:
            // Both sizes come from the body's size, and localPath points at the thumbnail file.
            model->thumbnailSize = sizeOf(body->size);
            model->size = sizeOf(body->size);
            model->localPath = body->thumbnailLocalPath;
            model->thumbnailImage = pictureAt(body->thumbnailLocalPath);
            model->image = model->thumbnailImage;
            break;
        case kit::ChatBodyType::Location:
            model->address = body->address;
            model->latitude = body->latitude;
            model->longitude = body->longitude;
            break;
        case kit::ChatBodyType::Voice:
            model->time = body->duration;
            model->chatVoice = *body;
            // A voice message whose ext is not a dictionary is given one with isPlayed false, and
            // it is saved at once so that later rows read a stored flag.
            if (message->ext.isDict()) {
                model->isPlayed = message->ext["isPlayed"].boolValue();
            } else {
                message->ext = kit::Value(kit::Value::Dict{{"isPlayed", false}});
                client.updateMessageExtToDB(*message);
            }
            model->localPath = body->localPath;
            model->remotePath = body->remotePath;
            break;
        // Any other type keeps only the common fields and its type.
        default:
            break;
    }
    return model;
}
