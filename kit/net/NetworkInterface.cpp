/*
 * Walks the system's interface list for IPv4 entries under one name, keeping the dotted text of
 * the last match, and frees the list before returning.
 */
#include "kit/net/NetworkInterface.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace kit {

std::string NetworkInterface::ipv4Address(const std::string& name) {
    std::string address = "error";
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return address;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !it->ifa_name || name != it->ifa_name)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        // A failed conversion keeps whatever was there before, an earlier match or "error".
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) address = text;
    }
    freeifaddrs(list);
    return address;
}

}  // namespace kit
