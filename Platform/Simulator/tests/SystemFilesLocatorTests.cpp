/*
 * Checks how absolute system paths are turned into file URLs under a root directory. With a
 * machine installed, the root is that machine's own disk; a root set by hand takes precedence
 * until it is cleared. The tests compare systemFileURL with paths joined by rootedPath, and also
 * write and read a file through the mapping.
 */
#include "Platform/Foundation/Files/SystemFiles.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace SystemFilesLocatorTests {

constexpr const char* defaultPicturePath = "/System/Library/CoreServices/DefaultDesktop.heic";

// Trailing slashes are dropped because systemPath brings its own leading one: "/disk/" and
// "/System" give "/disk/System".
std::string rootedPath(const Simulator::Machine& machine, const std::string& systemPath) {
    std::string root = machine.root().path();
    while (!root.empty() && root.back() == '/') {
        root.pop_back();
    }
    return root + systemPath;
}

TEST(SystemFilesLocator, SystemPathsFollowTheCurrentMachinesStartupDisk) {
    auto first = Simulator::Machine::make();
    auto second = Simulator::Machine::make();
    // With equal roots, the second block could not tell the two machines apart.
    ASSERT_NE(first->root().path(), second->root().path());
    {
        // The installation lasts only for this block, so the first machine is out of the way
        // before the second is installed.
        Simulator::Machine::Installation installed(first);
        EXPECT_EQ(Foundation::systemFileURL(defaultPicturePath).path(), rootedPath(*first, defaultPicturePath));
        // A file the machine keeps on its disk is read through the system's path.
        const auto onDisk = std::filesystem::path(rootedPath(*first, defaultPicturePath));
        // The folders must exist before the file can be written into them.
        std::filesystem::create_directories(onDisk.parent_path());
        Foundation::Data(std::string("picture")).write(Foundation::URL::fileURLWithPath(onDisk.string()));
        EXPECT_EQ(Foundation::Data::contentsOf(Foundation::systemFileURL(defaultPicturePath)).view(), "picture");
    }
    {
        Simulator::Machine::Installation installed(second);
        EXPECT_EQ(Foundation::systemFileURL(defaultPicturePath).path(), rootedPath(*second, defaultPicturePath));
        EXPECT_EQ(Foundation::systemFilesRoot()->path(), second->root().path());
        EXPECT_TRUE(Foundation::systemFileURL("/System/Library", true).hasDirectoryPath());
    }
}

TEST(SystemFilesLocator, ARootSetByHandWinsUntilCleared) {
    auto machine = Simulator::Machine::make();
    Simulator::Machine::Installation installed(machine);
    Foundation::setSystemFilesRoot(Foundation::URL::fileURLWithPath("/tmp/elsewhere", true));
    EXPECT_EQ(Foundation::systemFileURL(defaultPicturePath).path(), "/tmp/elsewhere" + std::string(defaultPicturePath));
    // An empty optional clears the override, and the machine, installed all along, supplies the
    // root again.
    Foundation::setSystemFilesRoot(std::nullopt);
    EXPECT_EQ(Foundation::systemFileURL(defaultPicturePath).path(), rootedPath(*machine, defaultPicturePath));
}

} // namespace SystemFilesLocatorTests
