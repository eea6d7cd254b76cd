#include "Platform/Simulator/ControlSocketFolders.hpp"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Simulator::ControlSocketFolders {

namespace {

// The lock is taken under another name and only then given its own, so a sweep never finds it free in
// between.
constexpr const char* claimingName = ".owner.lock.new";

// Whether a lock file in the folder is held: nothing when there is none.
std::optional<bool> lockHeld(int folder, const char* name) {
    int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    // A lock taken here goes with the descriptor.
    ::close(fd);
    return held;
}

// Whether a socket at the path still answers: false only when it refuses (nobody listens on it).
bool socketRefuses(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    bool refused =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 && errno == ECONNREFUSED;
    ::close(fd);
    return refused;
}

// A folder of this user's own, opened without following a link.
int openOwnFolder(int base, const char* name) {
    int fd = ::openat(base, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool isLeftover(int folder, const std::string& path) {
    // Only a lock under its own name counts: it was held before it got that name. (One still being claimed
    // may be free for a moment.)
    if (auto held = lockHeld(folder, lockName)) {
        return !*held;
    }
    struct stat info {};
    if (::fstatat(folder, socketName, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(info.st_mode)) {
        // Neither a lock nor a socket: a folder being made.
        return false;
    }
    return socketRefuses(path + "/" + socketName);
}

} // namespace

int claim(const std::string& folder) {
    std::string claiming = folder + "/" + claimingName;
    int fd = ::open(claiming.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ::rename(claiming.c_str(), (folder + "/" + lockName).c_str()) != 0) {
        ::close(fd);
        ::unlink(claiming.c_str());
        return -1;
    }
    return fd;
}

std::size_t removeLeftovers(const std::string& base) {
    int baseFD = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFD < 0) {
        return 0;
    }
    DIR* listing = ::fdopendir(::dup(baseFD));
    if (!listing) {
        ::close(baseFD);
        return 0;
    }
    std::size_t removed = 0;
    const std::string_view start(prefix);
    while (auto* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        if (name.size() <= start.size() || name.compare(0, start.size(), start) != 0) {
            continue;
        }
        int folder = openOwnFolder(baseFD, name.c_str());
        if (folder < 0) {
            continue;
        }
        if (isLeftover(folder, base + "/" + name)) {
            for (const char* file : {socketName, lockName, claimingName}) {
                ::unlinkat(folder, file, 0);
            }
            // Only an emptied folder goes; one holding anything else is left as it is.
            if (::unlinkat(baseFD, name.c_str(), AT_REMOVEDIR) == 0) {
                ++removed;
            }
        }
        ::close(folder);
    }
    ::closedir(listing);
    ::close(baseFD);
    return removed;
}

} // namespace Simulator::ControlSocketFolders
