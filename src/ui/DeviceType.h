#pragma once

#include <string>

// The device model's name, for the two old phones whose photo step takes its own road.
class DeviceType {
public:
    // The name from the fixed table of machine identifiers, or the identifier itself (logged)
    // when the table has no row for it.
    static std::string deviceString();
    // The same lookup for a given identifier.
    static std::string deviceString(const std::string& machine);
};
