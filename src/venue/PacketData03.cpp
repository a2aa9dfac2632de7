#include "venue/PacketData03.h"

#include <cctype>

#include "base/SettingsKeys.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Settings.h"
#include "venue/PacketFields.h"
#include "venue/PacketScrambler.h"

bool PacketData03::deserialize(std::span<const std::uint8_t> bytes) {
    kit::Log::write(kit::format("len =%d , data is:", bytes.size()));
    dumpHex(bytes);
    auto parsed = parse(bytes);
    if (!parsed) return false;
    mac_ = std::move(parsed->mac_);
    resultCode_ = parsed->resultCode_;
    return storeMac();
}

std::optional<PacketData03> PacketData03::parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kLength) return std::nullopt;
    PacketData03 body;
    body.resultCode_ = bytes[0];
    body.mac_ = getField(bytes, 1, 17);
    if (!body.mac_ || !isMacText(*body.mac_)) return std::nullopt;
    return body;
}

bool PacketData03::storeMac() const {
    if (!mac_ || !isMacText(*mac_)) return false;
    auto& store = kit::Settings::standard();
    store.set(kUserMac, kit::Value(*mac_));
    const auto stored = store.text(kUserMac);
    kit::Log::write(kit::format("mac = %@", stored ? kit::Value(*stored) : kit::Value()));
    return true;
}

bool PacketData03::isMacText(std::string_view text) {
    if (text.size() != 17) return false;
    const char separator = text[2];
    if (separator != ':' && separator != '-') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (i % 3 == 2) {
            if (c != static_cast<unsigned char>(separator)) return false;
        } else if (!std::isxdigit(c)) {
            return false;
        }
    }
    return true;
}
