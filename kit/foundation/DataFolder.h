#pragma once

#include <memory>
#include <string>

#include "kit/foundation/Result.h"

namespace kit {

// The data folder a running app works in, held by one process at a time.
//
// Claiming it creates a missing folder (0700, parents too) and refuses a folder that other users
// can write (they could replace the settings file under the app) or that is not a folder. A folder
// that exists keeps its mode. The claim then takes an advisory lock (flock) on "ovidra.lock" in
// the folder, held until the DataFolder is destroyed or the process ends, however it ends: a
// second app on the same folder is refused with the first one's process id instead of writing
// over its files. Once held, the temporaries that killed writers left anywhere in it are removed.
// Its path is absolute (a relative one is taken from the working directory at the claim).
class DataFolder {
public:
    static constexpr const char* kLockFileName = "ovidra.lock";

    static Result<std::shared_ptr<DataFolder>> claim(const std::string& path);
    // From now on a claim lasts until the process ends, not only until its DataFolder goes: the
    // app's workers and transfers may still write into the folder after the shell's run returns
    // (until main has stopped them), and a second app must not start on it meanwhile.
    static void holdClaimsUntilExit();
    ~DataFolder();
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    DataFolder(std::string path, int lockFd) : path_(std::move(path)), lockFd_(lockFd) {}

    std::string path_;
    int lockFd_;
};

}  // namespace kit
