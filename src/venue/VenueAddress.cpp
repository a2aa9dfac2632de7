#include "venue/VenueAddress.h"

#include <arpa/inet.h>

std::optional<std::string> VenueAddress::dottedIpv4(const std::optional<std::string>& text) {
    in_addr address{};
    if (!text || inet_pton(AF_INET, text->c_str(), &address) != 1) return std::nullopt;
    char buffer[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, buffer, sizeof buffer);
    return std::string(buffer);
}

std::optional<std::uint16_t> VenueAddress::port(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->size() > 5) return std::nullopt;
    long value = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}
