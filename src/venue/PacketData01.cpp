/*
 * Converts the venue's answer body to and from bytes by walking one slot table. Each entry gives
 * an offset, a width, a padding kind and the member it maps to, so serialize, deserialize and
 * parse stay in step with the layout. serialize and deserialize go through the shared mutable
 * buffer, while parse reads straight from the span it is given.
 */
#include "venue/PacketData01.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "kit/foundation/Format.h"

// The slots run back to back and end at 104 + 32 = 136 = kLength. A slot that reaches past kLength
// makes checkSlot throw std::out_of_range.
const PacketData01::Slot PacketData01::kSlots[5] = {
    {0, 16, SlotKind::Plain, &PacketData01::unitCode_},
    {16, 64, SlotKind::Padded, &PacketData01::unitName_},
    {80, 16, SlotKind::Plain, &PacketData01::serverIp_},
    {96, 8, SlotKind::Plain, &PacketData01::serverPort_},
    {104, 32, SlotKind::Plain, &PacketData01::randomCode_},
};

kit::Data PacketData01::serialize() const {
    buffer_.fill(0);
    for (const Slot& slot : kSlots) putField(buffer_, slot.offset, slot.width, this->*slot.field, slot.kind);
    return kit::Data(buffer_.begin(), buffer_.end());
}

bool PacketData01::deserialize(std::span<const std::uint8_t> bytes) {
    // A stated length below the body's size reads the bytes given over what the buffer already
    // holds (zeros for a new body); one above it would run past the buffer and is refused.
    if (!std::cmp_equal(bytes.size(), len_data_) || bytes.size() > kLength) {
        std::printf("01 deserialize err:数据长度错误！=%d \n", static_cast<int>(bytes.size()));
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), buffer_.begin());
    for (const Slot& slot : kSlots) this->*slot.field = getField(buffer_, slot.offset, slot.width);
    return true;
}

std::optional<PacketData01> PacketData01::parse(std::span<const std::uint8_t> bytes) {
    // Unlike deserialize, parse ignores len_data and needs exactly the full 136 bytes.
    if (bytes.size() != kLength) return std::nullopt;
    PacketData01 body;
    for (const Slot& slot : kSlots) body.*slot.field = getField(bytes, slot.offset, slot.width);
    return body;
}

std::string PacketData01::toString() const {
    auto v = [](const std::optional<std::string>& s) { return s ? kit::Value(*s) : kit::Value(); };
    return kit::format("%@ ,%@,%@,%@,%@", v(unitCode_), v(unitName_), v(serverIp_), v(serverPort_),
                       v(randomCode_));
}
