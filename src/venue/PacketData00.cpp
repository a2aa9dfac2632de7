#include "venue/PacketData00.h"

#include <algorithm>
#include <array>

#include "venue/PacketFields.h"

kit::Data PacketData00::serialize() const {
    kit::Data buffer(kLength, 0);
    putField(buffer, 0, kLength, product_, SlotKind::Padded);
    return buffer;
}

bool PacketData00::deserialize(std::span<const std::uint8_t> bytes) {
    auto parsed = parse(bytes);
    if (!parsed) return false;
    product_ = std::move(parsed->product_);
    return true;
}

std::optional<PacketData00> PacketData00::parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kLength) return std::nullopt;
    std::array<std::uint8_t, kLength> buffer{};
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    PacketData00 body;
    body.product_ = getField(buffer, 0, kLength);
    return body;
}
