/*
 * Tests the named phone profiles, the current device, the durable vendor identifier, the system
 * version's major number and resource lookup through Bundle::main. The file defines its own fsync.
 * That fsync records the path behind each descriptor and then calls the C library's, so a test can
 * check which files and folders reached the disk and in what order. Device::current and
 * Bundle::main are shared by every test, and the tests that change them put back the default
 * profile or an empty override before they end.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Settings.h"
#include "support/ScratchFolder.h"

using kit::Bundle;
using kit::Device;

namespace fs = std::filesystem;

namespace {
// What this test program asked the kernel to flush to disk: the paths of the files and folders,
// in order. Every fsync of the program passes through the one below on its way to the C library's.
std::mutex flushedMutex;
// Filled in call order by the fsync below, and cleared by a test just before the step it checks.
std::vector<std::string> flushed;
}  // namespace

// With C linkage this definition stands in for the C library's fsync for calls made by this
// program.
extern "C" int fsync(int fd) {
    // Looked up once. RTLD_NEXT finds the next fsync in lookup order, the one this definition
    // hides.
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    char path[PATH_MAX];
    // readlink does not end its result with a NUL, so only the n bytes it reports are kept. When
    // the descriptor has no link, nothing is recorded, but the flush still goes through.
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    if (n > 0) {
        std::lock_guard lock(flushedMutex);
        flushed.emplace_back(path, static_cast<std::size_t>(n));
    }
    return real(fd);
}

// Each row is one profile as Device::named should give it. A name outside the table gives nothing,
// and the table covers all four profile names.
TEST(Device, NamedProfilesDescribeThePhonesTheAppIsTriedOn) {
    struct Case {
        const char* name;
        double width, height, scale;
        const char* machine;
        const char* system;
        int major;
    } cases[] = {
        {"320x480", 320, 480, 2, "iPhone3,1", "7.1", 7},
        {"320x568", 320, 568, 2, "iPhone6,1", "9.3", 9},
        {"375x667", 375, 667, 2, "iPhone7,2", "9.3", 9},
        {"414x736", 414, 736, 3, "iPhone7,1", "9.3", 9},
    };
    for (const auto& c : cases) {
        auto d = Device::named(c.name);
        ASSERT_TRUE(d) << c.name;
        EXPECT_EQ(d->width, c.width);
        EXPECT_EQ(d->height, c.height);
        EXPECT_EQ(d->scale, c.scale);
        EXPECT_EQ(d->machine, c.machine);
        EXPECT_EQ(d->systemVersion, c.system);
        EXPECT_EQ(d->systemMajor(), c.major);
        EXPECT_EQ(d->timeZone, "Asia/Shanghai");
    }
    EXPECT_FALSE(Device::named("1024x768"));
    EXPECT_EQ(Device::profileNames().size(), 4u);
}

TEST(Device, CurrentDeviceIsTheDefaultProfileUntilChanged) {
    EXPECT_EQ(Device::current().profile, "375x667");
    // The default profile is 375 points wide at scale 2, so 375 × 2 = 750 pixels.
    EXPECT_EQ(Device::current().pixelWidth(), 750);

    Device small = *Device::named("320x480");
    small.timeZone = "Europe/Berlin";
    Device::setCurrent(small);
    EXPECT_EQ(Device::current().machine, "iPhone3,1");
    EXPECT_EQ(Device::current().timeZone, "Europe/Berlin");
    // After a default-constructed Device is set, current reports the default profile's machine
    // again.
    Device::setCurrent(Device{});
    EXPECT_EQ(Device::current().machine, "iPhone7,2");
}

// The identifier services know this phone by: lost to a power cut after it was handed out, the phone
// would come back as a new device. It reaches the disk as the settings do, the file and then its
// folder's entry flushed before the identifier is used.
TEST(Device, TheVendorIdentifierIsWrittenDurably) {
    testsupport::ScratchFolder folder("ovidra-vendor");
    kit::Settings::openStandard(folder.path().string());
    // With the override cleared, the identifier is made and stored through the settings in this
    // folder rather than injected.
    Device::setIdentifierForVendorOverride(std::nullopt);
    {
        std::lock_guard lock(flushedMutex);
        // Cleared under the lock, so only flushes made while the identifier is handed out are
        // counted.
        flushed.clear();
    }
    EXPECT_EQ(Device::identifierForVendor().size(), 36u);
    std::lock_guard lock(flushedMutex);
    // The first flush of a temporary named after the identifier's file, written before its rename.
    const auto file = std::find_if(flushed.begin(), flushed.end(), [&](const std::string& path) {
        return path.starts_with((folder.path() / "vendor-identifier.tmp-").string());
    });
    ASSERT_NE(file, flushed.end());
    // The search starts at the temporary's flush, so the folder's flush must come after it: the
    // file first, then its folder's entry.
    EXPECT_NE(std::find(file, flushed.end(), folder.path().string()), flushed.end());
}

TEST(Device, SystemMajorReadsTheLeadingNumber) {
    // The leading digits up to the first non-digit give the number. With none, it is 0.
    const std::pair<const char*, int> cases[] = {{"9.3", 9}, {"10.0.2", 10}, {"8", 8}, {"", 0}, {"beta", 0}};
    Device d;
    for (const auto& [version, major] : cases) {
        d.systemVersion = version;
        EXPECT_EQ(d.systemMajor(), major) << version;
    }
}

TEST(Bundle, VersionAndBuildCanBeInjected) {
    Bundle& bundle = Bundle::main();
    const std::string version = bundle.shortVersion();
    EXPECT_FALSE(version.empty());
    EXPECT_FALSE(bundle.build().empty());
    bundle.setShortVersion("9.9.9");
    bundle.setBuild("42");
    EXPECT_EQ(bundle.shortVersion(), "9.9.9");
    EXPECT_EQ(bundle.build(), "42");
    // An empty text drops the injected value and brings back the bundle's own.
    bundle.setShortVersion("");
    bundle.setBuild("");
    EXPECT_EQ(bundle.shortVersion(), version);
}

TEST(Bundle, FindsTheRealDefaultConfiguration) {
    auto path = Bundle::main().pathForResource("default", "json");
    ASSERT_TRUE(path);
    EXPECT_TRUE(fs::is_regular_file(*path));
    // The default configuration is found as a regular file directly inside a folder named config.
    EXPECT_EQ(fs::path(*path).parent_path().filename(), "config");
}

// Builds a resource tree in a fresh temporary folder. The files lie at the top, one level down and
// two levels down, with a folder named like a file and a file beside the tree. The lookup may find
// only regular files at the top or one level below, under a plain name. A type may be given with
// or without its dot, and an empty type means the name carries its extension. Names or types that
// hold a separator or dots that leave the folder find nothing.
TEST(Bundle, LooksUpResourcesInTheFolderAndOneLevelBelow) {
    std::string pattern = (fs::temp_directory_path() / "ovidra-bundle-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path owned = pattern;
    const fs::path root = owned / "resources";
    fs::create_directories(root / "images");
    fs::create_directories(root / "plist" / "deeper");
    fs::create_directories(root / "top.json");  // a folder, not a file
    for (const fs::path& p : {root / "HelpList.json", root / "plist" / "CityDatePlist.json",
                              root / "images" / "logo.png", root / "plist" / "deeper" / "hidden.json",
                              root / "plist" / "both.json", root / "images" / "both.json"}) {
        std::ofstream(p) << "{}";
    }
    std::ofstream(root.parent_path() / "outside.json") << "{}";  // beside the resource folder

    Bundle& bundle = Bundle::main();
    bundle.setResourceDir(root.string());
    struct Case {
        const char* name;
        const char* type;
        std::optional<fs::path> expected;
    } cases[] = {
        {"HelpList", "json", root / "HelpList.json"},
        {"CityDatePlist", "json", root / "plist" / "CityDatePlist.json"},
        {"CityDatePlist", ".json", root / "plist" / "CityDatePlist.json"},
        {"logo.png", "", root / "images" / "logo.png"},
        {"both", "json", root / "images" / "both.json"},  // subfolders in name order
        {"hidden", "json", std::nullopt},                 // two levels down
        {"top", "json", std::nullopt},
        {"missing", "json", std::nullopt},
        {"", "json", std::nullopt},
        {"../outside", "json", std::nullopt},
        {"plist/CityDatePlist", "json", std::nullopt},
        {"..", "", std::nullopt},
        {"HelpList", "/json", std::nullopt},
        {"HelpList", "json/../../x", std::nullopt},
        {"CityDatePlist..", "json", std::nullopt},
    };
    for (const auto& c : cases) {
        auto found = bundle.pathForResource(c.name, c.type);
        std::optional<fs::path> got = found ? std::optional<fs::path>(*found) : std::nullopt;
        EXPECT_EQ(got, c.expected) << c.name << " " << c.type;
    }
    // An empty folder sends lookups back to the bundle's own resources before the tree is removed.
    bundle.setResourceDir("");
    fs::remove_all(owned);
}
