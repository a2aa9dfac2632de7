/*
 * Maps a machine identifier to a display name by scanning a fixed table in order. The first exact,
 * case-sensitive match wins. An identifier with no row is logged and returned as given. The form
 * without an argument reads the identifier of the current device.
 */
#include "ui/DeviceType.h"

#include <utility>

#include "kit/foundation/Device.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"

namespace {
// Matched top to bottom; later models are deliberately absent and come back unchanged.
const std::pair<const char*, const char*> kModels[] = {
    {"iPhone1,1", "iPhone 1G"},
    {"iPhone1,2", "iPhone 3G"},
    {"iPhone2,1", "iPhone 3GS"},
    {"iPhone3,1", "iPhone 4"},
    {"iPhone3,2", "Verizon iPhone 4"},
    {"iPhone4,1", "iPhone 4S"},
    {"iPhone5,2", "iPhone 5"},
    {"iPhone5,3", "iPhone 5C"},
    {"iPhone5,4", "iPhone 5C"},
    {"iPhone6,2", "iPhone 5S"},
    {"iPhone7,1", "iPhone 6Plus"},
    {"iPhone7,2", "iPhone 6"},
    {"iPod1,1", "iPod Touch 1G"},
    {"iPod2,1", "iPod Touch 2G"},
    {"iPod3,1", "iPod Touch 3G"},
    {"iPod4,1", "iPod Touch 4G"},
    {"iPad1,1", "iPad"},
    {"iPad2,1", "iPad 2 (WiFi)"},
    {"iPad2,2", "iPad 2 (GSM)"},
    {"iPad2,3", "iPad 2 (CDMA)"},
    {"iPad2,5", "iPad mini"},
    {"i386", "Simulator"},
    {"x86_64", "Simulator"},
};
}  // namespace

std::string DeviceType::deviceString() {
    return deviceString(kit::Device::current().machine);
}

std::string DeviceType::deviceString(const std::string& machine) {
    for (const auto& [identifier, name] : kModels) {
        // The comparison is exact, so an empty identifier matches no row and comes back empty
        // after being logged.
        if (machine == identifier) return name;
    }
    kit::Log::write(kit::format("NOTE: Unknown device type: %@", machine));
    return machine;
}
