/*
 * Keeps the device the app runs as, the fixed screen profiles, and a per-data-folder vendor
 * identifier. The current device sits in a mutex-guarded static and is handed out and replaced by
 * copy. The identifier is read from the settings folder, or made as a random UUID and written
 * there durably.
 */
#include "kit/foundation/Device.h"

#include <sys/random.h>

#include <filesystem>
#include <fstream>

#include "kit/foundation/Files.h"
#include "kit/foundation/Settings.h"

#include <mutex>

namespace kit {

namespace {
// current() and setCurrent() copy under this mutex, so no caller keeps a reference into it.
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
        // Stops growing past 100000 so the next step stays within int; "9.3" gives 9 at the dot,
        // and "10" gives 10.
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

namespace kit {
namespace {
std::optional<std::string>& vendorOverride() {
    static std::optional<std::string> value;
    return value;
}
}  // namespace

std::string Device::makeUUID() {
    unsigned char bytes[16];
    // Fewer than 16 random bytes, or a failed call, gives the empty text.
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
    // Sets the version nibble to 4 and the two variant bits to 10, as a version-4 UUID requires.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += "0123456789ABCDEF"[bytes[i] >> 4];
        text += "0123456789ABCDEF"[bytes[i] & 0x0F];
    }
    return text;
}

void Device::setIdentifierForVendorOverride(std::optional<std::string> identifier) {
    vendorOverride() = std::move(identifier);
}

std::string Device::identifierForVendor() {
    if (vendorOverride()) return *vendorOverride();
    const auto path = std::filesystem::path(Settings::standard().folderPath()) / "vendor-identifier";
    {
        std::ifstream in(path);
        std::string kept;
        // Only a first line of exactly 36 characters counts as kept; anything else is replaced by
        // a new identifier.
        if (in && std::getline(in, kept) && kept.size() == 36) {
            (void)Files::keepPrivate(path.string());  // older runs wrote it readable by all
            return kept;
        }
    }
    // When makeUUID fails, an empty line is written and the empty text is returned; the next call
    // finds no 36-character line and tries again.
    const std::string made = makeUUID();
    // Durable, as the settings are: an identifier lost to a power cut would make this a new device
    // to every service that knows the old one.
    return Files::writePrivate(path.string(), made + "\n", Files::Sync::Durable) ? made : std::string();
}

}  // namespace kit
