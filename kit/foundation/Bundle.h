#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kit {

// What the app knows about its own package: the version and build it compares with the stored
// ones at start-up, and where its resource files are.
//
// The resource folder is $OVIDRA_RESOURCES, else the folder the build points at. A resource is
// looked up as <folder>/<name>.<type>, then in each immediate subfolder (in name order), so
// "CityDatePlist" of type "json" is found in resources/plist/ without the caller knowing where.
class Bundle {
public:
    static Bundle& main();

    std::string shortVersion() const;  // e.g. "2.0.1"
    std::string build() const;
    std::string resourceDir() const;

    // Tests and the simulator inject their own values; an empty text goes back to the default.
    void setShortVersion(std::string version);
    void setBuild(std::string build);
    void setResourceDir(std::string dir);

    // The path of an existing regular file, or nothing. `type` may be empty (then `name` is the
    // whole file name) and may start with ".". A name or type holding "/" or ".." is refused, so a
    // name that comes from outside cannot reach files beyond the resource folder.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const;

private:
    Bundle() = default;
    mutable std::mutex mutex_;
    std::string shortVersion_;
    std::string build_;
    std::string resourceDir_;
};

}  // namespace kit
