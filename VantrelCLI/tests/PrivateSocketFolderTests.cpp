/*
 * Checks the verdicts on a socket and its folder against made-up status values, so the cases need
 * no files on disk. A row holds a status, or an errno when there is none, and the verdict it must
 * give. Folder rows also check that a refusal exists for exactly the verdicts other than a private
 * folder. The last lines check how the folder is cut from a socket path.
 */
#include "VantrelCLI/Transport/PrivateSocketFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace PrivateSocketFolderTests {

namespace Folder = VantrelCLI::PrivateSocketFolder;

// Ownership is judged from the status and the expected user, since a test cannot hand files to another user.
TEST(PrivateSocketFolder, JudgesFoldersAndSocketsByTheirStatus) {
    constexpr uid_t me = 501;
    // The other members stay zero, so mode and owner alone tell the rows apart.
    auto status = [](mode_t mode, uid_t owner) {
        struct stat value {};
        value.st_mode = mode;
        value.st_uid = owner;
        return value;
    };
    struct FolderCase {
        const char* name;
        std::optional<struct stat> status;
        int error;
        Folder::FolderVerdict expected;
    };
    // The link's mode is 0777, yet it must come out as a link and not as open to others, so the
    // file type counts before the permission bits. 0740 adds a single bit to 0700, group read, and
    // that is already too much.
    std::vector<FolderCase> folders = {
        {"private", status(S_IFDIR | 0700, me), 0, Folder::FolderVerdict::privateFolder},
        {"missing", std::nullopt, ENOENT, Folder::FolderVerdict::missing},
        {"not examinable", std::nullopt, EACCES, Folder::FolderVerdict::unreadable},
        {"a link", status(S_IFLNK | 0777, me), 0, Folder::FolderVerdict::symbolicLink},
        {"a file", status(S_IFREG | 0600, me), 0, Folder::FolderVerdict::notADirectory},
        {"another user's", status(S_IFDIR | 0700, me + 1), 0, Folder::FolderVerdict::otherOwner},
        {"group readable", status(S_IFDIR | 0740, me), 0, Folder::FolderVerdict::openToOthers},
        {"world writable", status(S_IFDIR | 0703, me), 0, Folder::FolderVerdict::openToOthers},
    };
    for (const auto& c : folders) {
        EXPECT_EQ(Folder::judgeFolder(c.status ? &*c.status : nullptr, c.error, me), c.expected) << c.name;
        EXPECT_EQ(Folder::refusal(c.expected).has_value(),
                  c.expected != Folder::FolderVerdict::privateFolder);
    }
    struct SocketCase {
        const char* name;
        std::optional<struct stat> status;
        int error;
        Folder::SocketVerdict expected;
    };
    // Unlike a folder, a link here has no verdict of its own.
    std::vector<SocketCase> sockets = {
        {"absent", std::nullopt, ENOENT, Folder::SocketVerdict::absent},
        {"ours", status(S_IFSOCK | 0600, me), 0, Folder::SocketVerdict::ownSocket},
        {"another user's", status(S_IFSOCK | 0600, me + 1), 0, Folder::SocketVerdict::otherOwner},
        {"a file", status(S_IFREG | 0600, me), 0, Folder::SocketVerdict::notASocket},
        {"a link", status(S_IFLNK | 0777, me), 0, Folder::SocketVerdict::notASocket},
        {"not examinable", std::nullopt, EACCES, Folder::SocketVerdict::unreadable},
    };
    for (const auto& c : sockets) {
        EXPECT_EQ(Folder::judgeSocket(c.status ? &*c.status : nullptr, c.error, me), c.expected) << c.name;
    }
    EXPECT_EQ(Folder::folderOf("/tmp/x/layout.sock"), "/tmp/x");
    // Cutting at the last slash would leave nothing here, so the root is a case of its own.
    EXPECT_EQ(Folder::folderOf("/layout.sock"), "/");
}

} // namespace PrivateSocketFolderTests
