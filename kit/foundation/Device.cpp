#include "kit/foundation/Device.h"

#include <mutex>

namespace kit {

namespace {
struct Current {
    std::mutex mutex;
    Device device;
};

Current& currentState() {
    static Current c;
    return c;
}

Device make(const char* profile, double width, double height, double scale, const char* machine,
            const char* systemVersion) {
    Device d;
    d.profile = profile;
    d.width = width;
    d.height = height;
    d.scale = scale;
    d.machine = machine;
    d.systemVersion = systemVersion;
    return d;
}

const std::vector<Device>& profiles() {
    static const std::vector<Device> all = {
        make("320x480", 320, 480, 2, "iPhone3,1", "7.1"),
        make("320x568", 320, 568, 2, "iPhone6,1", "9.3"),
        make("375x667", 375, 667, 2, "iPhone7,2", "9.3"),
        make("414x736", 414, 736, 3, "iPhone7,1", "9.3"),
    };
    return all;
}
}  // namespace

int Device::systemMajor() const {
    int major = 0;
    for (char c : systemVersion) {
        if (c < '0' || c > '9') break;
        if (major > 100000) break;
        major = major * 10 + (c - '0');
    }
    return major;
}

Device Device::current() {
    std::lock_guard lock(currentState().mutex);
    return currentState().device;
}

void Device::setCurrent(Device device) {
    std::lock_guard lock(currentState().mutex);
    currentState().device = std::move(device);
}

std::optional<Device> Device::named(std::string_view profile) {
    for (const Device& d : profiles()) {
        if (d.profile == profile) return d;
    }
    return std::nullopt;
}

std::vector<std::string> Device::profileNames() {
    std::vector<std::string> names;
    for (const Device& d : profiles()) names.push_back(d.profile);
    return names;
}

}  // namespace kit
