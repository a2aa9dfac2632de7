/*
 * Turns the venue box's two texts into values. The address goes through inet_pton and back out as
 * its canonical dotted form; the port comes from a lenient digit scan, whose unsigned result
 * number and port narrow.
 */
#include "venue/VenueAddress.h"

#include <arpa/inet.h>

#include <cctype>

std::optional<std::string> VenueAddress::dottedIpv4(const std::optional<std::string>& text) {
    in_addr address{};
    if (!text || inet_pton(AF_INET, text->c_str(), &address) != 1) return std::nullopt;
    char buffer[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, buffer, sizeof buffer);
    return std::string(buffer);
}

std::int32_t VenueAddress::number(const std::optional<std::string>& text) {
    return static_cast<std::int32_t>(port32(text));
}

std::uint16_t VenueAddress::port(const std::optional<std::string>& text) {
    return static_cast<std::uint16_t>(port32(text) & 0xFFFF);
}

std::uint32_t VenueAddress::port32(const std::optional<std::string>& text) {
    if (!text) return 0;
    std::size_t i = 0;
    while (i < text->size() && std::isspace(static_cast<unsigned char>((*text)[i]))) ++i;
    bool negative = false;
    if (i < text->size() && ((*text)[i] == '+' || (*text)[i] == '-')) negative = (*text)[i++] == '-';
    std::uint32_t value = 0;  // unsigned: a text longer than the slot wraps, it never overflows
    for (; i < text->size() && (*text)[i] >= '0' && (*text)[i] <= '9'; ++i)
        value = value * 10 + static_cast<std::uint32_t>((*text)[i] - '0');
    // A minus sign negates in unsigned arithmetic: "-1" gives 4294967295, which number returns as
    // -1 and port masks to 65535.
    if (negative) value = 0u - value;
    return value;
}
