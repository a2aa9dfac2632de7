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
    // The port a port text names, read as the boxes in use write it: leading white space, an
    // optional sign and the digits up to the first other character (none: 0), of which the low
    // 16 bits count ("70000" is port 4464, "-1" port 65535). The slot holds at most 8 characters,
    // so the number always fits.
    static std::uint16_t port(const std::optional<std::string>& text);
};
