/*
 * Converts the discovery body to and from bytes through the shared slot helpers; the product name
 * is its only field and spans the whole 64-byte buffer.
 */
#include "venue/PacketData00.h"

#include <algorithm>

#include "venue/PacketFields.h"

kit::Data PacketData00::serialize() const {
    buffer_.fill(0);
    putField(buffer_, 0, kLength, product_, SlotKind::Padded);
    return kit::Data(buffer_.begin(), buffer_.end());
}

bool PacketData00::deserialize(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kLength) return false;
    std::copy(bytes.begin(), bytes.end(), buffer_.begin());
    // With a width of 64, a product that fills every byte has no NUL and reads as all 64 bytes.
    product_ = getField(buffer_, 0, kLength);
    return true;
}

std::optional<PacketData00> PacketData00::parse(std::span<const std::uint8_t> bytes) {
    PacketData00 body;
    if (!body.deserialize(bytes)) return std::nullopt;
    return body;
}
