#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "kit/foundation/Value.h"

// Body of the venue server's result (type 3), 18 bytes: the result code at 0 and the MAC address
// text assigned to the phone at 1 (17 bytes, plain slot).
//
// The MAC text is kept as the venue wrote it: venue boxes differ in how they write it, and the
// check-in only passes it on to the operator. A slot that is not UTF-8 reads as no MAC.
class PacketData03 {
public:
    static constexpr std::size_t kLength = 18;

    const std::optional<std::string>& mac() const { return mac_; }
    void setMac(std::optional<std::string> v) { mac_ = std::move(v); }
    // Byte 0 of the body; only the log-in's log line uses it.
    std::uint8_t resultCode() const { return resultCode_; }
    std::uint8_t type() const { return type_; }
    void setType(std::uint8_t type) { type_ = type; }
    std::int32_t len_data() const { return len_data_; }
    void setLen_data(std::int32_t length) { len_data_ = length; }

    // The phone never sends a result: no bytes.
    kit::Data serialize() const { return {}; }
    // Logs "len =<n> , data is:" and the bytes in hex; refuses any length but 18 (leaving kUserMac
    // as it was); otherwise stores the MAC under kUserMac (storeMac) and returns true.
    bool deserialize(std::span<const std::uint8_t> bytes);
    // The reading alone, silently and without storing: nothing for a wrong length.
    static std::optional<PacketData03> parse(std::span<const std::uint8_t> bytes);

    // Stores the MAC text under kUserMac in the settings store (no MAC removes the key) and logs
    // "mac = <stored value>".
    void storeMac() const;

private:
    std::optional<std::string> mac_;
    std::uint8_t resultCode_ = 0;
    std::uint8_t type_ = 3;
    std::int32_t len_data_ = static_cast<std::int32_t>(kLength);
};
