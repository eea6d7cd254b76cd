#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace VantrelCLI {

// Whether a socket's folder and the socket itself belong to the user alone, judged from their `lstat` (links
// are not followed). Nobody else can place a socket in a folder private to the user, so a folder and socket
// that pass need no further check of the peer.
namespace PrivateSocketFolder {

enum class FolderVerdict {
    privateFolder,
    missing,
    unreadable,
    symbolicLink,
    notADirectory,
    otherOwner,
    openToOthers
};
enum class SocketVerdict { absent, ownSocket, unreadable, notASocket, otherOwner };

// `status` is the folder's lstat, or none when it failed with `error`.
FolderVerdict judgeFolder(const struct stat* status, int error, uid_t expectedOwner);
SocketVerdict judgeSocket(const struct stat* status, int error, uid_t expectedOwner);

// The same, reading the file system now.
FolderVerdict inspectFolder(const std::string& folder, uid_t expectedOwner);
SocketVerdict inspectSocket(const std::string& path, uid_t expectedOwner);

// Why a verdict refuses, for the log ("the folder is a symbolic link"); none for a verdict that passes.
std::optional<std::string> refusal(FolderVerdict verdict);
std::optional<std::string> refusal(SocketVerdict verdict);

// The folder of a socket path: everything before its last slash ("/" for a path at the root).
std::string folderOf(const std::string& path);

} // namespace PrivateSocketFolder
} // namespace VantrelCLI
