/*
 * Reads the venue server's result body and records the MAC it assigns. deserialize logs the raw
 * bytes and hands the length check and the reading to parse. It then copies the parsed result code
 * and MAC into this body and writes the MAC to the settings store.
 */
#include "venue/PacketData03.h"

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
    storeMac();
    return true;
}

std::optional<PacketData03> PacketData03::parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kLength) return std::nullopt;
    PacketData03 body;
    body.resultCode_ = bytes[0];
    body.mac_ = getField(bytes, 1, 17);
    return body;
}

void PacketData03::storeMac() const {
    auto& store = kit::Settings::standard();
    if (mac_)
        store.set(kUserMac, kit::Value(*mac_));
    else
        store.remove(kUserMac);
    // Reads the key back instead of logging mac_, so the log line shows what the store holds after
    // the write.
    const auto stored = store.text(kUserMac);
    kit::Log::write(kit::format("mac = %@", stored ? kit::Value(*stored) : kit::Value()));
}
