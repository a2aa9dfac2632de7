/*
 * Creates, opens and replaces the app's private files with POSIX calls, giving files exactly 0600
 * with fchmod rather than relying on the umask. writePrivate replaces a file by writing a uniquely
 * named temporary beside it and renaming it over the target. removeAbandonedTemporaries later
 * finds the temporaries whose writing process is gone by reading the pid from their names.
 * setAside moves a damaged file to a free timestamped name.
 */
#include "kit/foundation/Files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

namespace kit {

namespace {
constexpr std::string_view kTemporaryMark = ".tmp-";

std::string failure(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// A write may take only part of the bytes or be interrupted, so the loop resumes after what was
// written and retries on EINTR.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
}  // namespace

Result<void> Files::makePrivateFolders(const std::string& path) {
    if (path.empty()) return fail("no folder given");
    // The search starts at index 1 so an absolute path's leading slash never yields an empty
    // prefix: "/a/b" makes "/a", then "/a/b".
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        // EEXIST is accepted, so existing folders keep their mode; a file in the way also passes
        // here and is caught by the check below.
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return fail(failure("cannot create the folder", part));
        }
        if (slash == std::string::npos) break;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return fail(failure("cannot read the folder", path));
    if (!S_ISDIR(st.st_mode)) return fail(path + " is not a folder");
    return {};
}

Result<void> Files::makePrivateFile(const std::string& path) {
    // O_NOFOLLOW refuses a link as the last component, and the fchmod then sets an existing file's
    // mode to 0600 as well.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(failure("cannot create", path));
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!ok) return fail(failure("cannot set the mode of", path));
    return {};
}

int Files::openPrivate(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

Result<void> Files::keepPrivate(const std::string& path) {
    struct stat st;
    // lstat is used, so a link is left alone rather than changing the mode of what it points at.
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return {};
    const mode_t mode = S_ISDIR(st.st_mode) ? 0700 : 0600;
    // The comparison includes the setuid, setgid and sticky bits, so a 04600 file is chmodded too.
    if ((st.st_mode & 07777) == mode) return {};
    if (::chmod(path.c_str(), mode) != 0) return fail(failure("cannot set the mode of", path));
    return {};
}

std::string Files::setAsideName(const std::string& path,
                                const std::function<bool(const std::string&)>& alsoTaken) {
    const std::string stamp = std::to_string(static_cast<long long>(std::time(nullptr)));
    const auto taken = [&](const std::string& name) {
        struct stat st;
        return ::lstat(name.c_str(), &st) == 0 || (alsoTaken && alsoTaken(name));
    };
    const std::string base = path + std::string(kSetAsideMark) + stamp;
    std::string aside = base;
    // First "<path>.damaged-<time>", then "-2", "-3" and so on until a free name turns up.
    for (int n = 2; taken(aside); ++n) aside = base + "-" + std::to_string(n);
    return aside;
}

Result<std::string> Files::setAside(const std::string& path) {
    const std::string aside = setAsideName(path);
    if (::rename(path.c_str(), aside.c_str()) != 0) return fail(std::strerror(errno));
    return aside;
}

std::string Files::temporaryName(const std::string& path) {
    static std::atomic<unsigned long> counter{0};
    // The pid keeps processes apart, and the atomic counter keeps apart the threads and repeated
    // writes within one process.
    return path + std::string(kTemporaryMark) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

namespace {
// Whether `mark` (what follows ".tmp-" in a temporary's name) is "<pid>-<n>" of a process that
// no longer runs: only a writer that is gone abandoned its file, a live one is about to rename it.
bool ofWriterGone(std::string_view mark) {
    const char* begin = mark.data();
    const char* end = mark.data() + mark.size();
    long pid = 0;
    auto [dash, ec] = std::from_chars(begin, end, pid);
    // Malformed marks give false: "12x-3" stops at "x", and "123" has no dash.
    if (ec != std::errc() || dash == begin || dash == end || *dash != '-' || pid <= 0) return false;
    unsigned long n = 0;
    auto [last, nec] = std::from_chars(dash + 1, end, n);
    if (nec != std::errc() || last != end) return false;
    // Signal 0 only probes: ESRCH means no such process, while EPERM means the process runs under
    // another user, so its file stays.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}
}  // namespace

bool Files::isAbandonedTemporary(const std::string& fileName, const std::string& ofName) {
    const std::string prefix = ofName + std::string(kTemporaryMark);
    // The name must be longer than "<ofName>.tmp-", so an empty mark never reaches ofWriterGone.
    if (fileName.size() <= prefix.size() || fileName.compare(0, prefix.size(), prefix) != 0) return false;
    return ofWriterGone(std::string_view(fileName).substr(prefix.size()));
}

bool Files::isAbandonedTemporary(std::string_view fileName) {
    const auto mark = fileName.rfind(kTemporaryMark);
    // The last ".tmp-" is used; a name that starts with it belongs to no file.
    if (mark == std::string_view::npos || mark == 0) return false;
    return ofWriterGone(fileName.substr(mark + kTemporaryMark.size()));
}

void Files::removeAbandonedTemporaries(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> abandoned;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code unreadable;  // an entry gone meanwhile is passed over, not the end of the walk
        // is_regular_file follows links, so is_symlink is checked too, which keeps a link to a
        // temporary from counting.
        if (it->is_regular_file(unreadable) && !it->is_symlink(unreadable) &&
            isAbandonedTemporary(it->path().filename().string()))
            abandoned.push_back(it->path());
    }
    // Files are removed after the walk so deleting entries does not disturb the iterator; failures
    // to remove are ignored.
    for (const auto& path : abandoned) fs::remove(path, ec);
}

Result<void> Files::writePrivate(const std::string& path, std::string_view bytes, Sync sync) {
    const std::string temp = temporaryName(path);
    // O_EXCL: the name is ours alone; 0600 from creation on (the umask can only narrow it).
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail(failure("cannot create", temp));
    std::string error;
    if (::fchmod(fd, 0600) != 0) {  // exactly 0600, whatever the umask took away
        error = failure("cannot set the mode of", temp);
    } else if (!writeAll(fd, bytes)) {
        error = failure("cannot write", temp);
    } else if (sync == Sync::Durable && ::fsync(fd) != 0) {
        error = failure("cannot flush", temp);
    }
    // close is checked even after an earlier error, but only the first error is reported.
    if (::close(fd) != 0 && error.empty()) error = failure("cannot close", temp);
    // The rename happens only when every step before it succeeded; on any failure the temporary is
    // unlinked and the target keeps its old bytes.
    if (error.empty() && ::rename(temp.c_str(), path.c_str()) != 0) error = failure("cannot replace", path);
    if (!error.empty()) {
        ::unlink(temp.c_str());
        return fail(error);
    }
    // The rename is durable only once the folder's entry is on disk.
    if (sync == Sync::Durable) syncFolderOf(path);
    return {};
}

void Files::syncFolderOf(const std::string& path) {
    const int dir = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    (void)::fsync(dir);
    ::close(dir);
}

}  // namespace kit
