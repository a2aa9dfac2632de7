/*
 * Answers the package's version, build and resource folder. Each is read under the mutex from a
 * value set at run time; when that value is empty, it falls back to a compiled-in default, and the
 * folder first falls back to $OVIDRA_RESOURCES. Resource lookup builds <name>.<type>, tries it in
 * the folder itself, then in each immediate subfolder in sorted order.
 */
#include "kit/foundation/Bundle.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

// The build normally passes these; the fallbacks keep a bare compile working.
#ifndef OVIDRA_BUNDLE_SHORT_VERSION
#define OVIDRA_BUNDLE_SHORT_VERSION "2.0.1"
#endif
#ifndef OVIDRA_BUNDLE_BUILD
#define OVIDRA_BUNDLE_BUILD "1"
#endif
#ifndef OVIDRA_DEFAULT_RESOURCES
#define OVIDRA_DEFAULT_RESOURCES "resources"
#endif

namespace kit {

namespace fs = std::filesystem;

namespace {
// Applied to both name and type before they are joined to the folder path. An empty part passes,
// which is what lets `type` be empty.
bool safePart(std::string_view s) {
    return s.find('/') == std::string_view::npos && s.find("..") == std::string_view::npos &&
           s.find('\0') == std::string_view::npos;
}

bool isRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}
}  // namespace

Bundle& Bundle::main() {
    static Bundle bundle;
    return bundle;
}

std::string Bundle::shortVersion() const {
    std::lock_guard lock(mutex_);
    return shortVersion_.empty() ? OVIDRA_BUNDLE_SHORT_VERSION : shortVersion_;
}

std::string Bundle::build() const {
    std::lock_guard lock(mutex_);
    return build_.empty() ? OVIDRA_BUNDLE_BUILD : build_;
}

std::string Bundle::resourceDir() const {
    {
        std::lock_guard lock(mutex_);
        // The lock is released before the environment is read. An empty $OVIDRA_RESOURCES counts
        // as unset.
        if (!resourceDir_.empty()) return resourceDir_;
    }
    if (const char* env = std::getenv("OVIDRA_RESOURCES"); env && *env) return env;
    return OVIDRA_DEFAULT_RESOURCES;
}

void Bundle::setShortVersion(std::string version) {
    std::lock_guard lock(mutex_);
    shortVersion_ = std::move(version);
}

void Bundle::setBuild(std::string build) {
    std::lock_guard lock(mutex_);
    build_ = std::move(build);
}

void Bundle::setResourceDir(std::string dir) {
    std::lock_guard lock(mutex_);
    resourceDir_ = std::move(dir);
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type) const {
    // Only one leading dot is dropped: ".json" and "json" both give "CityDatePlist.json".
    if (!type.empty() && type.front() == '.') type.remove_prefix(1);
    if (name.empty() || !safePart(name) || !safePart(type)) return std::nullopt;
    std::string file(name);
    if (!type.empty()) file += "." + std::string(type);

    const fs::path root = resourceDir();
    if (isRegularFile(root / file)) return (root / file).string();

    std::vector<fs::path> subfolders;
    std::error_code ec;
    // A folder that cannot be listed, or an error part-way through, ends the scan with the
    // subfolders found so far. Entries whose type cannot be read are skipped.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError)) subfolders.push_back(it->path());
    }
    // Sorting makes the result independent of the order in which the file system lists entries, so
    // the first subfolder by name wins when several hold the file.
    std::sort(subfolders.begin(), subfolders.end());
    for (const fs::path& folder : subfolders) {
        if (isRegularFile(folder / file)) return (folder / file).string();
    }
    return std::nullopt;
}

}  // namespace kit
