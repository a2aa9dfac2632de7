#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "kit/foundation/Value.h"

// Body of the discovery packet (type 0), 64 bytes: the product name in one padded slot.
class PacketData00 {
public:
    static constexpr std::size_t kLength = 64;
    static constexpr const char* kProduct = "kelvor-wlan-product";

    PacketData00() = default;

    const std::optional<std::string>& product() const { return product_; }
    void setProduct(std::optional<std::string> product) { product_ = std::move(product); }
    // Kept with the body but never sent: the envelope's type is what a receiver reads.
    std::uint8_t type() const { return type_; }
    void setType(std::uint8_t type) { type_ = type; }
    std::int32_t len_data() const { return len_data_; }
    void setLen_data(std::int32_t length) { len_data_ = length; }

    // Zeroes the body's buffer, writes the product into it and hands out its bytes.
    kit::Data serialize() const;
    // Refuses more than 64 bytes. The bytes land at the start of the body's buffer (the rest stays
    // as it was, zeros for a new body); the product is the text before the first NUL within the 64
    // bytes (missing when it is not UTF-8).
    bool deserialize(std::span<const std::uint8_t> bytes);
    // The same reading as a new value.
    static std::optional<PacketData00> parse(std::span<const std::uint8_t> bytes);

private:
    std::optional<std::string> product_ = std::string(kProduct);
    std::uint8_t type_ = 0;
    std::int32_t len_data_ = static_cast<std::int32_t>(kLength);
    // The body's bytes: serialize writes them here and deserialize reads them from here. The
    // fields are the body's value; writing their bytes changes none of them, so a const body
    // serializes too.
    mutable std::array<std::uint8_t, kLength> buffer_{};
};
