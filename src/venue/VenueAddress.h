#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The venue box names the server that gets the identity packet with two texts. Only a dotted
// IPv4 address and a port from 1 to 65535 name a server; anything else names none.
class VenueAddress {
public:
    // The canonical dotted form of an IPv4 text, or nothing ("010.0.0.1", names and garbage included).
    static std::optional<std::string> dottedIpv4(const std::optional<std::string>& text);
    // A port text of digits only, 1 to 65535. The low 16 bits of a larger number would send the
    // identity to an unrelated port ("70000" is port 4464), so such a text names no server.
    static std::optional<std::uint16_t> port(const std::optional<std::string>& text);
};
