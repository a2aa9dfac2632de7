#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "kit/foundation/Result.h"

namespace kit {

// Files the app keeps for itself (settings, caches, stores): private from their first byte, 0600
// files in 0700 folders, and replaced whole or not at all.
class Files {
public:
    // Creates the folder and its missing parents as 0700 folders. Folders that already exist keep
    // their mode: the user chose it.
    static Result<void> makePrivateFolders(const std::string& path);

    // Creates the file empty when missing (0600 from its first byte); a file that exists keeps its
    // bytes and ends 0600 too.
    static Result<void> makePrivateFile(const std::string& path);
    // Opens the file for writing, created 0600 when missing, truncated, exactly 0600 whatever the
    // umask or the mode it had; -1 when it cannot be opened.
    static int openPrivate(const std::string& path);
    // An existing file of the app's becomes 0600, a folder 0700 (runs of older versions left some
    // readable by others); nothing when the path is missing or a link.
    static Result<void> keepPrivate(const std::string& path);

    enum class Sync { None, Durable };
    // Replaces the file with `bytes`: written to a temporary file of a name no other writer uses,
    // created 0600 beside it, then renamed over it, so a reader sees the old or the new file and
    // never a mix. Durable also flushes the file and the folder entry to disk before returning.
    static Result<void> writePrivate(const std::string& path, std::string_view bytes, Sync sync = Sync::None);

    // The temporary name writePrivate uses for `path` in this process ("<path>.tmp-<pid>-<n>"), and
    // whether a file name is such a temporary (of the file `ofName`, or of any file) of a process
    // that no longer runs.
    static std::string temporaryName(const std::string& path);
    static bool isAbandonedTemporary(const std::string& fileName, const std::string& ofName);
    static bool isAbandonedTemporary(std::string_view fileName);
    // Removes the abandoned temporaries in the folder and every folder within it (links are not
    // followed): a writer killed before its rename left them, they are never the real state and
    // some hold secrets. Those of a writer that still runs are left alone.
    static void removeAbandonedTemporaries(const std::string& folder);

    // Keeps a damaged file for whoever can recover it: renames it to a free
    // "<path>.damaged-<time>[-n]" beside it and gives that name, or why it could not.
    static Result<std::string> setAside(const std::string& path);
    // The name setAside would give: "<path>.damaged-<time>[-n]", passing over every name taken
    // (a link to nowhere too) and every one `alsoTaken` names taken.
    static std::string setAsideName(const std::string& path,
                                    const std::function<bool(const std::string&)>& alsoTaken = {});
    // What a set-aside name puts between the path and its time.
    static constexpr std::string_view kSetAsideMark = ".damaged-";
    // Makes the entries of the folder holding `path` durable (a rename or a new file in it).
    static void syncFolderOf(const std::string& path);
};

}  // namespace kit
