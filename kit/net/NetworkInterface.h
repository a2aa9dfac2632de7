#pragma once

#include <string>

namespace kit {

// The IPv4 address of a named network interface ("en0", "eth0", "lo") as dotted text, or "error"
// when the interface list cannot be read or has no IPv4 address under that name. When an
// interface has several, the last one listed wins.
class NetworkInterface {
public:
    static std::string ipv4Address(const std::string& name);
};

}  // namespace kit
