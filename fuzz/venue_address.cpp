// The server address and port texts a venue box's answer carries: a text names a server address
// only as a canonical dotted IPv4 address (which reads back as itself); any text reads as some
// port, never a crash.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "venue/VenueAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto dotted = VenueAddress::dottedIpv4(text)) {
        in_addr address{};
        if (inet_pton(AF_INET, dotted->c_str(), &address) != 1) __builtin_trap();
        if (VenueAddress::dottedIpv4(*dotted) != dotted) __builtin_trap();
    }
    const std::uint16_t port = VenueAddress::port(text);
    if (!text.empty() && text.size() <= 8 && text.find_first_not_of("0123456789") == std::string::npos &&
        (std::stol(text) & 0xFFFF) != port)
        __builtin_trap();
    return 0;
}
