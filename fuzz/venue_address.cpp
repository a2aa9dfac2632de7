// The server address and port texts a venue box's answer carries: a text names a server only as
// a canonical dotted IPv4 address (which reads back as itself) and a port of 1 to 65535 written in
// digits; anything else names none, never a crash.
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
    if (auto port = VenueAddress::port(text)) {
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) __builtin_trap();
        if (*port == 0 || std::stol(text) != *port) __builtin_trap();
    }
    return 0;
}
