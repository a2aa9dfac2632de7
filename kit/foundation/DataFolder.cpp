#include "kit/foundation/DataFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "kit/foundation/Files.h"
#include "kit/foundation/Log.h"

namespace kit {

namespace {
std::string readHolder(int fd) {
    char buffer[32] = {};
    ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    std::string text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::atomic<bool> holdUntilExit{false};
}  // namespace

void DataFolder::holdClaimsUntilExit() {
    holdUntilExit = true;
}

Result<std::shared_ptr<DataFolder>> DataFolder::claim(const std::string& given) {
    if (given.empty()) return fail("no data folder given");
    // Made absolute once, here: every path the app stores (an attachment's file, say) follows from
    // it and must still name the same file when a later run starts from another directory.
    std::error_code ec;
    std::string path = std::filesystem::absolute(given, ec).lexically_normal().string();
    if (ec) return fail("cannot tell where the data folder " + given + " is: " + ec.message());
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (auto made = Files::makePrivateFolders(path); !made) return fail(made.error());

    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return fail("cannot read the data folder " + path + ": " + std::strerror(errno));
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        return fail(
            "the data folder " + path +
            " can be written by other users; make it private (chmod 700) or choose another with --data");
    }
    if (st.st_uid != ::geteuid()) return fail("the data folder " + path + " belongs to another user");

    const std::string lockPath = path + "/" + kLockFileName;
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail("cannot open " + lockPath + ": " + std::strerror(errno));
    (void)::fchmod(fd, 0600);  // exactly 0600, whatever the umask or an older run left
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        const std::string holder = readHolder(fd);
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return fail("the data folder " + path + " is in use by another Ovidra" +
                        (holder.empty() ? std::string() : " (process " + holder + ")") +
                        "; close it first or choose another folder with --data");
        }
        return fail("cannot lock " + lockPath + ": " + std::strerror(error));
    }
    // The holder's process id, for the message a second app shows.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        Log::write("DataFolder: could not note the process id in " + lockPath + " (the lock holds)");
    }
    // Held by this process alone now: what an earlier run was writing when it was killed goes.
    Files::removeAbandonedTemporaries(path);
    // A second descriptor of the same open file holds the lock on its own; it is never closed, so
    // the lock goes only with the process.
    if (holdUntilExit && ::fcntl(fd, F_DUPFD_CLOEXEC, 0) < 0)
        Log::write("DataFolder: could not hold " + lockPath +
                   " until the end (it is held while the app runs)");
    return std::shared_ptr<DataFolder>(new DataFolder(path, fd));
}

DataFolder::~DataFolder() {
    ::close(lockFd_);  // closing the only descriptor releases the lock
}

}  // namespace kit
