#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// The phone the app believes it runs on: screen size in points, scale, system version, machine
// identifier and time zone. Layout, the guide pages and a few version checks read it; tests and
// the simulator choose one of the named profiles. The default is the 375x667 phone.
struct Device {
    std::string profile = "375x667";
    double width = 375;  // points
    double height = 667;
    double scale = 2;  // pixels per point
    std::string machine = "iPhone7,2";
    std::string systemVersion = "9.3";
    std::string timeZone = "Asia/Shanghai";

    // The leading number of systemVersion ("9.3" gives 9, "10" gives 10; 0 when there is none).
    int systemMajor() const;
    double pixelWidth() const { return width * scale; }
    double pixelHeight() const { return height * scale; }

    // The device in use (a copy; safe to keep).
    static Device current();
    static void setCurrent(Device device);

    // "320x480" (scale 2, "iPhone3,1", "7.1"), "320x568" ("iPhone6,1"), "375x667" ("iPhone7,2",
    // "9.3", the default), "414x736" (scale 3, "iPhone7,1"); nothing for other names.
    static std::optional<Device> named(std::string_view profile);
    static std::vector<std::string> profileNames();

    // The per-vendor identifier in its UUID text form ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"):
    // made once per data folder and kept there. Empty when none can be made or kept.
    static std::string identifierForVendor();
    // For tests: a fixed answer ("" is a device that gives none); nothing restores the kept one.
    static void setIdentifierForVendorOverride(std::optional<std::string> identifier);
    // A fresh random UUID text (version 4, upper case).
    static std::string makeUUID();
};

}  // namespace kit
