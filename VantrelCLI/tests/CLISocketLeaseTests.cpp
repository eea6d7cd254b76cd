#include "VantrelCLI/Transport/CLISocketLease.hpp"
#include "VantrelCLI/Transport/VantrelCLISocketLocation.hpp"
#include "VantrelCLI/tests/CLIStateFixtures.hpp"

#include "Platform/Foundation/Files/FileFaults.hpp"
#include "Platform/Network/tests/SocketFolder.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace CLISocketLeaseTests {

using VantrelCLI::CLIError;
using VantrelCLI::CLISocketLease;
namespace fs = std::filesystem;

const CLIError invalidPath("invalid_socket_path",
                           "The CLI socket requires a private, current-user-owned directory "
                           "and an absolute path shorter than 104 bytes.");
const CLIError taken("already_listening", "Another Vantrel CLI listener already owns this socket.");

// A socket file at `path` whose listener is gone.
void leaveSocketAt(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

CLIError leaseFailure(const std::string& path) {
    return VantrelCLITest::thrownError([&] { CLISocketLease lease(path); });
}

TEST(VantrelCLISocketLocation, DefaultPathIsThePrivateFolderOfTheEffectiveUser) {
    EXPECT_EQ(VantrelCLI::VantrelCLISocketLocation::defaultPath(),
              "/tmp/vantrel-cli-" + std::to_string(::geteuid()) + "/command.sock");
}

TEST(CLISocketLease, RefusesWhatIsNotPrivateAndHoldsThePathAlone) {
    SocketFolder root;
    fs::create_directory(root / "open");
    fs::permissions(root / "open", fs::perms(0755));
    fs::create_directory(root / "real");
    fs::permissions(root / "real", fs::perms(0700));
    fs::create_directory_symlink(root / "real", root / "link");
    fs::create_directory(root / "locked");
    fs::permissions(root / "locked", fs::perms(0700));
    fs::create_symlink(root / "elsewhere", root / "locked/command.sock.lock");
    std::string tooLong = root.path() + "/" + std::string(104 - root.path().size() - 1, 'p');
    for (const auto& path :
         {std::string("relative/command.sock"), tooLong, root / "open/command.sock",
          root / "link/command.sock", root / "gone/deeper/command.sock", root / "locked/command.sock"}) {
        VantrelCLITest::expectError(leaseFailure(path), invalidPath.code(), invalidPath.message(),
                                    std::nullopt);
    }
    EXPECT_FALSE(fs::exists(root / "elsewhere")) << "the link was not followed";
    EXPECT_FALSE(fs::exists(root / "real/command.sock.lock"));
    CLISocketLease longest(tooLong.substr(0, 103));
    EXPECT_GE(longest.lockFD(), 0);

    auto path = root / "made/command.sock";
    {
        CLISocketLease first(path);
        EXPECT_EQ(fs::status(root / "made").permissions(), fs::perms(0700));
        EXPECT_EQ(leaseFailure(path), taken);
        EXPECT_GE(first.lockFD(), 0) << "the second attempt left the first alone";
        // Something other than our socket at the path when we let go stays.
        std::ofstream(path) << "someone else's";
        first.release();
        first.release();
        EXPECT_EQ(first.lockFD(), -1);
        EXPECT_TRUE(fs::is_regular_file(path));
        EXPECT_TRUE(fs::exists(path + ".lock"));
    }
    EXPECT_EQ(leaseFailure(path), invalidPath) << "a file at the path";
    EXPECT_TRUE(fs::is_regular_file(path));
    fs::remove(path);
    leaveSocketAt(path);
    CLISocketLease again(path);
    EXPECT_FALSE(fs::exists(path)) << "a socket left by a listener that went away";
    EXPECT_GE(again.lockFD(), 0);
}

// A disk made read-only refuses the folder and the lock file; a full one refuses what is new and still opens the folder
// and lock file an earlier listener left.
TEST(CLISocketLease, ADiskThatCannotBeWrittenRefusesOnlyWhatItCannotHold) {
    struct Clearing {
        ~Clearing() { Foundation::FileFaults::clear(); }
    } clearing;
    SocketFolder root;
    for (const char* folder : {"earlier", "earlier-read-only"}) {
        CLISocketLease(root / (std::string(folder) + "/command.sock"));
    }
    fs::create_directory(root / "empty");
    fs::permissions(root / "empty", fs::perms(0700));
    struct Case {
        std::string folder;
        Foundation::FileFault fault;
        bool leased;
    };
    const Case cases[] = {
        {"new", Foundation::FileFault::full, false},
        {"empty", Foundation::FileFault::full, false},
        {"earlier", Foundation::FileFault::full, true},
        {"new-read-only", Foundation::FileFault::readOnly, false},
        {"earlier-read-only", Foundation::FileFault::readOnly, false},
    };
    for (const auto& c : cases) {
        Foundation::FileFaults::set(root / c.folder, c.fault);
        auto path = root / (c.folder + "/command.sock");
        if (c.leased) {
            CLISocketLease lease(path);
            EXPECT_GE(lease.lockFD(), 0) << c.folder;
        } else {
            EXPECT_EQ(leaseFailure(path), invalidPath) << c.folder;
        }
    }
    EXPECT_FALSE(fs::exists(root / "new"));
    EXPECT_FALSE(fs::exists(root / "empty/command.sock.lock"));
}

} // namespace CLISocketLeaseTests
