#include "VantrelCLI/Transport/SocketLease.hpp"

#include "VantrelCLI/Transport/PrivateSocketFolder.hpp"

#include "Platform/Foundation/Files/FileFaults.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace VantrelCLI::SocketLeaseOperations {

namespace {
constexpr std::size_t platformPathCapacity = 104;

Acquired refused(SocketLeaseRefusal refusal) {
    return Acquired{-1, refusal};
}
} // namespace

Acquired acquire(const std::string& path, uid_t owner) {
    using PrivateSocketFolder::FolderVerdict;
    using PrivateSocketFolder::SocketVerdict;
    if (path.empty() || path.front() != '/' || path.size() >= platformPathCapacity) {
        return refused(SocketLeaseRefusal::invalidSocketPath);
    }
    auto folder = PrivateSocketFolder::folderOf(path);
    // Through the file layer: a read-only or full disk refuses these as it would on the Mac.
    if (Foundation::makeFolder(folder, 0700) != 0 && errno != EEXIST) {
        return refused(SocketLeaseRefusal::invalidSocketPath);
    }
    // An existing folder open to others is refused, not repaired.
    if (PrivateSocketFolder::inspectFolder(folder, owner) != FolderVerdict::privateFolder) {
        return refused(SocketLeaseRefusal::invalidSocketPath);
    }
    int lockFD = Foundation::openFile(path + ".lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFD < 0) {
        return refused(SocketLeaseRefusal::invalidSocketPath);
    }
    if (::flock(lockFD, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFD);
        return refused(SocketLeaseRefusal::alreadyListening);
    }
    switch (PrivateSocketFolder::inspectSocket(path, owner)) {
    case SocketVerdict::absent:
        return Acquired{lockFD, std::nullopt};
    case SocketVerdict::ownSocket:
        // The lock proves nobody serves it: left by an earlier listener.
        ::unlink(path.c_str());
        return Acquired{lockFD, std::nullopt};
    default:
        release(path, lockFD, owner);
        return refused(SocketLeaseRefusal::invalidSocketPath);
    }
}

void release(const std::string& path, int& lockFD, uid_t owner) {
    if (lockFD < 0) {
        return;
    }
    if (PrivateSocketFolder::inspectSocket(path, owner) == PrivateSocketFolder::SocketVerdict::ownSocket) {
        ::unlink(path.c_str());
    }
    ::flock(lockFD, LOCK_UN);
    ::close(lockFD);
    lockFD = -1;
}

} // namespace VantrelCLI::SocketLeaseOperations
