#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The venue box names the server that gets the identity packet with two texts: a dotted IPv4
// address and a port.
class VenueAddress {
public:
    // The canonical dotted form of an IPv4 text, or nothing ("010.0.0.1", names and garbage included).
    static std::optional<std::string> dottedIpv4(const std::optional<std::string>& text);
    // The number a port text holds, read as the boxes in use write it: leading white space, an
    // optional sign and the digits up to the first other character (none: 0). The slot holds at
    // most 8 characters, so the number always fits.
    static std::int32_t number(const std::optional<std::string>& text);
    // The port that number names: its low 16 bits ("70000" is port 4464, "-1" port 65535).
    static std::uint16_t port(const std::optional<std::string>& text);

private:
    // The number as two's complement bits.
    static std::uint32_t port32(const std::optional<std::string>& text);
};
