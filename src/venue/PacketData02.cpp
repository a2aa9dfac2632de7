/*
 * Converts the phone's identity body to and from bytes by walking a table of thirteen slots, each
 * giving an offset, a width, a padding kind and the member it fills. serialize writes every field
 * into the shared mutable buffer. deserialize copies the bytes into that same buffer and reads
 * every slot back from it. parse reads a full-length span straight into a new body without
 * touching any buffer.
 */
#include "venue/PacketData02.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "kit/foundation/Format.h"

// The offsets have no gaps: each is the previous offset plus its width, ending at 524 + 32 = 556 =
// kLength. Padded slots get the filler after their NUL, while plain slots stay zero there.
const PacketData02::Slot PacketData02::kSlots[13] = {
    {0, 64, SlotKind::Plain, &PacketData02::OvidraID_},
    {64, 32, SlotKind::Padded, &PacketData02::userName_},
    {96, 16, SlotKind::Padded, &PacketData02::roomNum_},
    {112, 4, SlotKind::Plain, &PacketData02::sex_},
    {116, 4, SlotKind::Plain, &PacketData02::certificateType_},
    {120, 32, SlotKind::Padded, &PacketData02::certificateNo_},
    {152, 32, SlotKind::Padded, &PacketData02::country_},
    {184, 256, SlotKind::Padded, &PacketData02::address_},
    {440, 16, SlotKind::Padded, &PacketData02::mobileNo_},
    {456, 20, SlotKind::Plain, &PacketData02::mac_},
    {476, 16, SlotKind::Plain, &PacketData02::ip_},
    {492, 32, SlotKind::Padded, &PacketData02::remark_},
    {524, 32, SlotKind::Padded, &PacketData02::randomCode_},
};

kit::Data PacketData02::serialize() const {
    buffer_.fill(0);
    for (const Slot& slot : kSlots) putField(buffer_, slot.offset, slot.width, this->*slot.field, slot.kind);
    return kit::Data(buffer_.begin(), buffer_.end());
}

bool PacketData02::deserialize(std::span<const std::uint8_t> bytes) {
    // A stated length below the body's size reads the bytes given over what the buffer already
    // holds (zeros for a new body); one above it would run past the buffer and is refused.
    if (!std::cmp_equal(bytes.size(), len_data_) || bytes.size() > kLength) {
        std::printf("02 deserialize err:数据长度错误！=%d \n", static_cast<int>(bytes.size()));
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), buffer_.begin());
    for (const Slot& slot : kSlots) this->*slot.field = getField(buffer_, slot.offset, slot.width);
    return true;
}

std::optional<PacketData02> PacketData02::parse(std::span<const std::uint8_t> bytes) {
    // Needs exactly 556 bytes, whatever len_data holds.
    if (bytes.size() != kLength) return std::nullopt;
    PacketData02 body;
    for (const Slot& slot : kSlots) body.*slot.field = getField(bytes, slot.offset, slot.width);
    return body;
}

// Only five of the thirteen fields appear, and the first separator carries a space, as in
// PacketData01.
std::string PacketData02::toString() const {
    auto v = [](const Text& s) { return s ? kit::Value(*s) : kit::Value(); };
    return kit::format("%@ ,%@,%@,%@,%@", v(OvidraID_), v(userName_), v(address_), v(mobileNo_),
                       v(randomCode_));
}
