#include "VantrelCLI/Transport/PrivateSocketFolder.hpp"

#include <cerrno>

namespace VantrelCLI::PrivateSocketFolder {

FolderVerdict judgeFolder(const struct stat* status, int error, uid_t expectedOwner) {
    if (status == nullptr) {
        return error == ENOENT ? FolderVerdict::missing : FolderVerdict::unreadable;
    }
    if (S_ISLNK(status->st_mode)) {
        return FolderVerdict::symbolicLink;
    }
    if (!S_ISDIR(status->st_mode)) {
        return FolderVerdict::notADirectory;
    }
    if (status->st_uid != expectedOwner) {
        return FolderVerdict::otherOwner;
    }
    if ((status->st_mode & 0077) != 0) {
        return FolderVerdict::openToOthers;
    }
    return FolderVerdict::privateFolder;
}

SocketVerdict judgeSocket(const struct stat* status, int error, uid_t expectedOwner) {
    if (status == nullptr) {
        return error == ENOENT ? SocketVerdict::absent : SocketVerdict::unreadable;
    }
    if (!S_ISSOCK(status->st_mode)) {
        return SocketVerdict::notASocket;
    }
    if (status->st_uid != expectedOwner) {
        return SocketVerdict::otherOwner;
    }
    return SocketVerdict::ownSocket;
}

FolderVerdict inspectFolder(const std::string& folder, uid_t expectedOwner) {
    struct stat status {};
    bool found = ::lstat(folder.c_str(), &status) == 0;
    return judgeFolder(found ? &status : nullptr, found ? 0 : errno, expectedOwner);
}

SocketVerdict inspectSocket(const std::string& path, uid_t expectedOwner) {
    struct stat status {};
    bool found = ::lstat(path.c_str(), &status) == 0;
    return judgeSocket(found ? &status : nullptr, found ? 0 : errno, expectedOwner);
}

std::optional<std::string> refusal(FolderVerdict verdict) {
    switch (verdict) {
    case FolderVerdict::privateFolder:
        return std::nullopt;
    case FolderVerdict::missing:
        return "the socket folder does not exist";
    case FolderVerdict::unreadable:
        return "the socket folder cannot be examined";
    case FolderVerdict::symbolicLink:
        return "the socket folder is a symbolic link";
    case FolderVerdict::notADirectory:
        return "the socket folder is not a directory";
    case FolderVerdict::otherOwner:
        return "the socket folder belongs to another user";
    case FolderVerdict::openToOthers:
        return "the socket folder is open to group or others";
    }
    return std::nullopt;
}

std::optional<std::string> refusal(SocketVerdict verdict) {
    switch (verdict) {
    case SocketVerdict::absent:
    case SocketVerdict::ownSocket:
        return std::nullopt;
    case SocketVerdict::unreadable:
        return "the socket cannot be examined";
    case SocketVerdict::notASocket:
        return "the socket path holds something other than a socket";
    case SocketVerdict::otherOwner:
        return "the socket belongs to another user";
    }
    return std::nullopt;
}

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace VantrelCLI::PrivateSocketFolder
