/*
 * Checks, against real files in a test folder, who may hold a Unix socket path and what stays on
 * disk afterwards. The lease tests set up a folder, construct leases in it and compare the error
 * thrown or the files and modes found. A lease ends with its scope, so the order of the blocks
 * decides which lock is held at the next attempt. One further test covers the default path and a
 * client that has not connected.
 */
#include "VantrelIPC/Client/VantrelClient.hpp"
#include "VantrelIPC/Transport/IPCSocketLease.hpp"
#include "VantrelIPC/Transport/VantrelSocketLocation.hpp"

#include "Platform/Network/tests/SocketFolder.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace IPCSocketLeaseTests {

using VantrelIPC::IPCSocketLease;
using VantrelIPC::VantrelIPCError;
namespace fs = std::filesystem;

namespace {
// A socket file left at `path` by a listener that is gone.
void leaveSocketAt(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address supplies the terminating NUL, so `path` has to be shorter than sun_path;
    // the copy does not check this.
    std::memcpy(address.sun_path, path.data(), path.size());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// A lease granted by mistake ends with the try block, before the failure is recorded. The error
// then returned is a filler that no caller here expects.
VantrelIPCError leaseFailure(const std::string& path) {
    try {
        IPCSocketLease lease(path);
    } catch (const VantrelIPCError& error) {
        return error;
    }
    ADD_FAILURE() << "leased " << path;
    return VantrelIPCError::operationFailed();
}
} // namespace

TEST(VantrelSocketLocation, DefaultPathHoldsTheEffectiveUser) {
    EXPECT_EQ(VantrelIPC::VantrelSocketLocation::pathForUser(501), "/tmp/vantrel-ipc-501/layout.sock");
    EXPECT_EQ(VantrelIPC::VantrelSocketLocation::defaultPath(),
              "/tmp/vantrel-ipc-" + std::to_string(::geteuid()) + "/layout.sock");
    // The host's client goes there; making it touches nothing.
    auto client = VantrelIPC::VantrelClient::make(std::chrono::seconds(30));
    EXPECT_EQ(client->socketPath(), VantrelIPC::VantrelSocketLocation::defaultPath());
    EXPECT_EQ(client->requestTimeout(), std::chrono::seconds(30));
    EXPECT_FALSE(client->isConnected());
}

TEST(IPCSocketLease, RefusesPathsAndFoldersThatAreNotPrivate) {
    SocketFolder root;
    fs::create_directory(root / "open");
    fs::permissions(root / "open", fs::perms(0755));
    fs::create_directory(root / "real");
    fs::permissions(root / "real", fs::perms(0700));
    fs::create_directory_symlink(root / "real", root / "link");
    // Exactly 104 bytes in all: a 40-byte root gives 40 + 1 for the slash + 63 letters. The
    // subtraction is unsigned, so the root must be shorter than 104 bytes.
    std::string tooLong = root.path() + "/" + std::string(104 - root.path().size() - 1, 'p');
    struct Case {
        const char* name;
        std::string path;
    };
    std::vector<Case> cases = {
        {"a relative path", "relative/layout.sock"},
        {"a path of 104 bytes", tooLong},
        {"a folder open to others", root / "open/layout.sock"},
        {"a folder that is a link", root / "link/layout.sock"},
        {"a missing parent", root / "gone/deeper/layout.sock"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(leaseFailure(c.path), VantrelIPCError::invalidSocketPath()) << c.name;
    }
    EXPECT_EQ(fs::status(root / "open").permissions(), fs::perms(0755)); // refused, not repaired
    // The linked case has to fail before a lock file appears in the folder behind the link.
    EXPECT_FALSE(fs::exists(root / "real/layout.sock.lock"));
    // 103 bytes pass the length check.
    IPCSocketLease longest(tooLong.substr(0, 103));
    EXPECT_GE(longest.lockFD(), 0);
}

TEST(IPCSocketLease, HoldsThePathAloneAndGivesItBack) {
    SocketFolder root;
    auto path = root / "made/layout.sock";
    {
        IPCSocketLease first(path);
        EXPECT_EQ(fs::status(root / "made").permissions(), fs::perms(0700));
        EXPECT_EQ(fs::status(path + ".lock").permissions(), fs::perms(0600));
        // The rival is in this same process, so the lock has to exclude more than other processes.
        EXPECT_EQ(leaseFailure(path), VantrelIPCError::alreadyListening());
        EXPECT_GE(first.lockFD(), 0);

        // bind needs a free name, so this also shows that holding the lease puts no file at `path`
        // itself.
        leaveSocketAt(path); // the listener's socket
        first.release();
        first.release();
        EXPECT_EQ(first.lockFD(), -1);
        EXPECT_FALSE(fs::exists(path));
        EXPECT_TRUE(fs::exists(path + ".lock"));
    }
    // A socket left by a listener that went away is removed; another user's file never is.
    leaveSocketAt(path);
    {
        IPCSocketLease second(path);
        EXPECT_FALSE(fs::exists(path));
    }
    std::ofstream(path) << "not a socket";
    EXPECT_EQ(leaseFailure(path), VantrelIPCError::invalidSocketPath());
    EXPECT_TRUE(fs::is_regular_file(path));
    fs::remove(path);
    IPCSocketLease third(path); // the refusal kept no lock
    EXPECT_GE(third.lockFD(), 0);
}

} // namespace IPCSocketLeaseTests
