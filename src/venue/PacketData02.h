#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "kit/foundation/Value.h"
#include "venue/PacketFields.h"

// Body of the phone's identity packet (type 2), 556 bytes:
//   0 OvidraID (64, plain)     64 userName (32, padded)   96 roomNum (16, padded)
//   112 sex (4, plain)         116 certificateType (4, plain)   120 certificateNo (32, padded)
//   152 country (32, padded)   184 address (256, padded)  440 mobileNo (16, padded)
//   456 mac (20, plain)        476 ip (16, plain)          492 remark (32, padded)
//   524 randomCode (32, padded)
class PacketData02 {
public:
    static constexpr std::size_t kLength = 556;
    using Text = std::optional<std::string>;

    const Text& OvidraID() const { return OvidraID_; }
    void setOvidraID(Text v) { OvidraID_ = std::move(v); }
    const Text& userName() const { return userName_; }
    void setUserName(Text v) { userName_ = std::move(v); }
    const Text& roomNum() const { return roomNum_; }
    void setRoomNum(Text v) { roomNum_ = std::move(v); }
    const Text& sex() const { return sex_; }
    void setSex(Text v) { sex_ = std::move(v); }
    const Text& certificateType() const { return certificateType_; }
    void setCertificateType(Text v) { certificateType_ = std::move(v); }
    const Text& certificateNo() const { return certificateNo_; }
    void setCertificateNo(Text v) { certificateNo_ = std::move(v); }
    const Text& country() const { return country_; }
    void setCountry(Text v) { country_ = std::move(v); }
    const Text& address() const { return address_; }
    void setAddress(Text v) { address_ = std::move(v); }
    const Text& mobileNo() const { return mobileNo_; }
    void setMobileNo(Text v) { mobileNo_ = std::move(v); }
    const Text& mac() const { return mac_; }
    void setMac(Text v) { mac_ = std::move(v); }
    const Text& ip() const { return ip_; }
    void setIp(Text v) { ip_ = std::move(v); }
    const Text& remark() const { return remark_; }
    void setRemark(Text v) { remark_ = std::move(v); }
    const Text& randomCode() const { return randomCode_; }
    void setRandomCode(Text v) { randomCode_ = std::move(v); }
    std::uint8_t type() const { return type_; }
    void setType(std::uint8_t type) { type_ = type; }
    // The body's stated length: deserialize takes exactly this many bytes, at most kLength.
    std::int32_t len_data() const { return len_data_; }
    void setLen_data(std::int32_t length) { len_data_ = length; }

    // Texts longer than their slot are cut at a character boundary (see putField).
    // Zeroes the body's buffer, writes every field into it and hands out its bytes.
    kit::Data serialize() const;
    // A length other than len_data (or above 556) is refused with "02 deserialize err:
    // 数据长度错误！=<length>" on standard output and leaves the fields as they were. A slot that is not
    // UTF-8 reads as missing.
    bool deserialize(std::span<const std::uint8_t> bytes);
    static std::optional<PacketData02> parse(std::span<const std::uint8_t> bytes);

    // "OvidraID ,userName,address,mobileNo,randomCode" for debugging. It holds identity numbers:
    // mask it (kit::Log::masked) before it goes to a log.
    std::string toString() const;

private:
    struct Slot {
        std::size_t offset, width;
        SlotKind kind;
        Text PacketData02::*field;
    };
    static const Slot kSlots[13];

    Text OvidraID_, userName_, roomNum_, sex_, certificateType_, certificateNo_, country_, address_,
        mobileNo_, mac_, ip_, remark_, randomCode_;
    std::uint8_t type_ = 2;
    std::int32_t len_data_ = static_cast<std::int32_t>(kLength);
    // The body's bytes: serialize writes them here and deserialize reads them from here. The
    // fields are the body's value; writing their bytes changes none of them, so a const body
    // serializes too. A reading shorter than the body leaves the rest as it was.
    mutable std::array<std::uint8_t, kLength> buffer_{};
};
