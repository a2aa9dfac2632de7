/*
 * Converts message bodies to and from the Value dicts that the wire payload and the store keep,
 * and makes message ids. toValue writes the keys that a body's type uses and skips empty strings;
 * it adds local paths and download states only when asked. fromValue accepts only dicts with a
 * known type name and reads every key whatever the type, bounding sizes, durations and states.
 */
#include "kit/services/chat/ChatMessage.h"

#include <cstdio>

#include "kit/crypto/Random.h"

namespace kit {
namespace {

// Gives the wire name for each type; the fallback return covers values outside the enum, which are
// written as "txt".
const char* typeName(ChatBodyType type) {
    switch (type) {
        case ChatBodyType::Text: return "txt";
        case ChatBodyType::Image: return "img";
        case ChatBodyType::Video: return "video";
        case ChatBodyType::Location: return "loc";
        case ChatBodyType::Voice: return "audio";
        case ChatBodyType::Command: return "cmd";
    }
    return "txt";
}

// The inverse of typeName: a name it does not know gives none, and fromValue then drops the whole
// body.
std::optional<ChatBodyType> typeNamed(const std::string& name) {
    for (auto type : {ChatBodyType::Text, ChatBodyType::Image, ChatBodyType::Video, ChatBodyType::Location,
                      ChatBodyType::Voice, ChatBodyType::Command})
        if (name == typeName(type)) return type;
    return std::nullopt;
}

Value sizeValue(ChatSize size) { return Value(Value::Dict{{"width", size.width}, {"height", size.height}}); }

// Keeps each dimension only when it lies strictly between 0 and 1e6; -5, 2e6 and NaN all read as
// 0.
ChatSize sizeFrom(const Value& value) {
    auto positive = [](double d) { return d > 0 && d < 1e6 ? d : 0.0; };
    return {positive(value["width"].doubleValue()), positive(value["height"].doubleValue())};
}

}  // namespace

Value ChatMessageBody::toValue(bool withLocalPaths) const {
    Value::Dict out{{"type", typeName(type)}};
    // Skips empty strings, so a body without an upload address sends no "url" key. Text, command
    // text and the location address are written even when empty.
    auto put = [&out](const char* key, const std::string& text) {
        if (!text.empty()) out[key] = text;
    };
    switch (type) {
        case ChatBodyType::Text:
        case ChatBodyType::Command:
            out["text"] = text;
            break;
        case ChatBodyType::Image:
        case ChatBodyType::Video:
            put("url", remotePath);
            put("thumb", thumbnailRemotePath);
            put("name", displayName);
            out["size"] = sizeValue(size);
            out["thumbSize"] = sizeValue(thumbnailSize);
            if (type == ChatBodyType::Video) out["duration"] = static_cast<long long>(duration);
            break;
        case ChatBodyType::Voice:
            put("url", remotePath);
            put("name", displayName);
            out["duration"] = static_cast<long long>(duration);
            break;
        case ChatBodyType::Location:
            out["lat"] = latitude;
            out["lng"] = longitude;
            out["address"] = address;
            break;
    }
    if (withLocalPaths) {
        put("localPath", localPath);
        put("thumbLocalPath", thumbnailLocalPath);
        out["state"] = static_cast<int>(attachmentState);
        out["thumbState"] = static_cast<int>(thumbnailState);
    }
    return Value(std::move(out));
}

std::optional<ChatMessageBody> ChatMessageBody::fromValue(const Value& value) {
    if (!value.isDict()) return std::nullopt;
    const auto type = typeNamed(value["type"].textOr());
    if (!type) return std::nullopt;
    ChatMessageBody body;
    body.type = *type;
    body.text = value["text"].textOr();
    body.remotePath = value["url"].textOr();
    body.thumbnailRemotePath = value["thumb"].textOr();
    body.displayName = value["name"].textOr();
    body.size = sizeFrom(value["size"]);
    body.thumbnailSize = sizeFrom(value["thumbSize"]);
    // A negative stored duration reads as 0.
    body.duration = std::max<long long>(0, value["duration"].intValue());
    body.latitude = value["lat"].doubleValue();
    body.longitude = value["lng"].doubleValue();
    body.address = value["address"].textOr();
    body.localPath = value["localPath"].textOr();
    body.thumbnailLocalPath = value["thumbLocalPath"].textOr();
    auto state = [](const Value& v) {
        const auto n = v.intValue();
        // 0 to 3 are the four states None to Failed; any other stored number reads as None.
        return n >= 0 && n <= 3 ? static_cast<ChatAttachmentState>(n) : ChatAttachmentState::None;
    };
    body.attachmentState = state(value["state"]);
    body.thumbnailState = state(value["thumbState"]);
    // An attachment still downloading when the app stopped is fetched again on demand.
    if (body.attachmentState == ChatAttachmentState::Downloading) body.attachmentState = ChatAttachmentState::None;
    if (body.thumbnailState == ChatAttachmentState::Downloading) body.thumbnailState = ChatAttachmentState::None;
    return body;
}

std::string ChatMessage::makeId() {
    // Each of the 16 random bytes becomes two lowercase hex digits, giving 32 characters. When the
    // random source fails, the id is empty.
    const auto bytes = Random::bytes(16);
    std::string id;
    if (!bytes) return id;
    char hex[3];
    for (auto byte : *bytes) {
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(byte));
        id += hex;
    }
    return id;
}

}  // namespace kit
