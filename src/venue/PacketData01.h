#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "kit/foundation/Value.h"
#include "venue/PacketFields.h"

// Body of the venue's answer to a discovery (type 1), 136 bytes:
//   0 unitCode (16, plain)   16 unitName (64, padded)   80 serverIp (16, plain)
//   96 serverPort (8, plain, decimal text)   104 randomCode (32, plain)
class PacketData01 {
public:
    static constexpr std::size_t kLength = 136;

    const std::optional<std::string>& unitCode() const { return unitCode_; }
    void setUnitCode(std::optional<std::string> v) { unitCode_ = std::move(v); }
    const std::optional<std::string>& unitName() const { return unitName_; }
    void setUnitName(std::optional<std::string> v) { unitName_ = std::move(v); }
    const std::optional<std::string>& serverIp() const { return serverIp_; }
    void setServerIp(std::optional<std::string> v) { serverIp_ = std::move(v); }
    const std::optional<std::string>& serverPort() const { return serverPort_; }
    void setServerPort(std::optional<std::string> v) { serverPort_ = std::move(v); }
    const std::optional<std::string>& randomCode() const { return randomCode_; }
    void setRandomCode(std::optional<std::string> v) { randomCode_ = std::move(v); }
    std::uint8_t type() const { return type_; }
    void setType(std::uint8_t type) { type_ = type; }
    // The body's stated length: deserialize takes exactly this many bytes, at most kLength.
    std::int32_t len_data() const { return len_data_; }
    void setLen_data(std::int32_t length) { len_data_ = length; }

    // Zeroes the body's buffer, writes every field into it and hands out its bytes.
    kit::Data serialize() const;
    // A length other than len_data (or above 136) is refused with "01 deserialize err:
    // 数据长度错误！=<length>" on standard output and leaves the fields as they were. A slot that is not
    // UTF-8 reads as missing.
    bool deserialize(std::span<const std::uint8_t> bytes);
    // The same reading as a new value, silently.
    static std::optional<PacketData01> parse(std::span<const std::uint8_t> bytes);

    // "unitCode ,unitName,serverIp,serverPort,randomCode" for debugging.
    std::string toString() const;

private:
    struct Slot {
        std::size_t offset, width;
        SlotKind kind;
        std::optional<std::string> PacketData01::*field;
    };
    static const Slot kSlots[5];

    std::optional<std::string> unitCode_, unitName_, serverIp_, serverPort_, randomCode_;
    std::uint8_t type_ = 1;
    std::int32_t len_data_ = static_cast<std::int32_t>(kLength);
    // The body's bytes: serialize writes them here and deserialize reads them from here. The
    // fields are the body's value; writing their bytes changes none of them, so a const body
    // serializes too. A reading shorter than the body leaves the rest as it was.
    mutable std::array<std::uint8_t, kLength> buffer_{};
};
