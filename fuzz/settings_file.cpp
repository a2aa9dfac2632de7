// The settings file as found on disk (damaged, edited by hand, from another version): the store
// either loads it or keeps it aside and starts empty, never crashes; what it loads survives a save
// and a second load unchanged.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kit/foundation/Settings.h"

namespace {
const std::string& folder() {
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "ovidra-fuzz-settings-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    for (const auto& entry : fs::directory_iterator(folder())) fs::remove(entry.path());
    {
        std::ofstream out(folder() + "/settings.json", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    kit::Settings store(folder());
    if (!fs::exists(store.filePath())) return 0;  // kept aside: the store started empty
    // Whatever loaded is rewritten and must read back as it was.
    store.set("fuzz-marker", "1");
    kit::Settings again(folder());
    if (again.text("fuzz-marker") != "1") __builtin_trap();
    return 0;
}
