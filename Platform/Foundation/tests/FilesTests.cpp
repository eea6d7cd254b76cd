/*
 * Checks file operations against real folders: trees, attributes, atomic and no-overwrite writes,
 * the clean-up of leftover temporaries, simulated volume faults, and the confinement of relative
 * paths. Most tests share a fixture that supplies the default file manager and a test folder.
 * Failures are compared by error code through `codeOf`, and listings through `names`. The
 * simulated faults are set through static calls and outlast the object that set them, so a test
 * that sets them must clear them on every way out.
 */
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/ConfinedURL.hpp"
#include "Platform/Foundation/Files/FileFaults.hpp"
#include "Platform/Foundation/Files/FileIO.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace FilesTests {

using namespace Foundation;

namespace {

// Sorts, so that no test depends on the order of a listing, and marks folders with a slash, so
// that one comparison covers both name and kind: a folder "c" becomes "c/".
std::vector<std::string> names(const std::vector<URL>& urls) {
    std::vector<std::string> result;
    for (const auto& url : urls) {
        result.push_back(url.lastPathComponent() + (url.hasDirectoryPath() ? "/" : ""));
    }
    std::sort(result.begin(), result.end());
    return result;
}

// Gives the code of the CocoaError the operation throws. If it throws nothing, the test is marked
// failed and a code is returned that no test here expects. Exceptions of other types pass through
// to the caller.
CocoaError::Code codeOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const CocoaError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no error";
    return CocoaError::Code::fileReadUnknown;
}

} // namespace

// googletest builds a new fixture for each test, so `makeTestFolder` runs anew each time, while
// `files` refers to the one default manager.
class FileManagerTest : public testing::Test {
protected:
    FileManager& files = FileManager::defaultManager();
    URL root = makeTestFolder("files");
};

TEST_F(FileManagerTest, ApplicationSupportIsTheDataHome) {
    auto support =
        files.urls(SearchPathDirectory::applicationSupportDirectory, SearchPathDomainMask::userDomainMask);
    ASSERT_EQ(support.size(), 1u);
    // Needs XDG_DATA_HOME to be set in the environment the tests run in.
    EXPECT_EQ(support[0].path(), std::getenv("XDG_DATA_HOME"));
    EXPECT_TRUE(support[0].hasDirectoryPath());
}

TEST_F(FileManagerTest, CreatesListsCopiesMovesAndRemovesTrees) {
    auto tree = root.appendingPathComponent("a/b/c", true);
    // With intermediates off, the missing parent "a/b" is an error; the next call, with them on,
    // makes all three levels.
    EXPECT_EQ(codeOf([&] { files.createDirectory(tree, false); }), CocoaError::Code::fileNoSuchFile);
    files.createDirectory(tree, true);
    files.createDirectory(tree, true); // existing folder with intermediates: fine
    EXPECT_TRUE(files.isDirectory(tree));
    Data("hello").write(root.appendingPathComponent("a/b/file.txt"));
    EXPECT_EQ(names(files.contentsOfDirectory(root.appendingPathComponent("a/b", true))),
              (std::vector<std::string>{"c/", "file.txt"}));

    auto copy = root.appendingPathComponent("copy", true);
    // The target becomes the copy of "a" itself, so the file is found at "copy/b/file.txt" and not
    // at "copy/a/b/file.txt".
    files.copyItem(root.appendingPathComponent("a", true), copy);
    EXPECT_EQ(Data::contentsOf(copy.appendingPathComponent("b/file.txt")).toString(), "hello");
    // An existing target is refused, neither merged nor replaced, even though its contents are the
    // same.
    EXPECT_EQ(codeOf([&] { files.copyItem(root.appendingPathComponent("a", true), copy); }),
              CocoaError::Code::fileWriteFileExists);

    auto moved = root.appendingPathComponent("moved", true);
    files.moveItem(copy, moved);
    EXPECT_FALSE(files.fileExists(copy));
    EXPECT_TRUE(files.fileExists(moved.appendingPathComponent("b/c", true)));
    // "a" was copied and not moved, so it still stands in the way here. The refused move leaves
    // "moved" in place for the removal below.
    EXPECT_EQ(codeOf([&] { files.moveItem(moved, root.appendingPathComponent("a", true)); }),
              CocoaError::Code::fileWriteFileExists);

    files.removeItem(moved);
    EXPECT_FALSE(files.fileExists(moved));
    // Removing what is not there is an error and not a silent success.
    EXPECT_EQ(codeOf([&] { files.removeItem(moved); }), CocoaError::Code::fileNoSuchFile);
}

TEST_F(FileManagerTest, ReportsSizeAndModificationAndCreationDates) {
    auto file = root.appendingPathComponent("sized.bin");
    Data(std::string(1234, 'x')).write(file);
    // Modified, as far as the file system tells, long before it was made.
    const timespec times[2] = {{1577836800, 0}, {1577836800, 500'000'000}};
    // The first entry is the access time and the second the modification time. Only the second has
    // a fraction: 500'000'000 ns makes it 1577836800.5, which shows that parts of a second
    // survive.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.path().c_str(), times, 0), 0);
    auto attributes = files.attributesOfItem(file);
    EXPECT_EQ(attributes.type, FileAttributes::Type::regular);
    EXPECT_EQ(attributes.size, 1234u);
    EXPECT_EQ(attributes.modificationDate, Date::fromTimeIntervalSince1970(1577836800.5));
    EXPECT_EQ(files.attributesOfItem(root).type, FileAttributes::Type::directory);
    // The creation date is optional because not every file system keeps one. The skip comes after
    // the other attributes have been checked, so those count everywhere.
    if (!attributes.creationDate) {
        GTEST_SKIP() << "the test folder's file system records no creation time";
    }
    // 1.6e9 falls in September 2020, after the modification time set above (the start of 2020), so
    // a creation date taken from the modification time would fail here.
    EXPECT_GT(*attributes.creationDate, Date::fromTimeIntervalSince1970(1.6e9)) << "the time it was made";
}

TEST_F(FileManagerTest, AtomicWritesReplaceWholeAndLeaveNoTemporaryFiles) {
    auto file = root.appendingPathComponent("state.json");
    Data("old").write(file, {.atomic = true});
    Data("new content").write(file, {.atomic = true});
    EXPECT_EQ(Data::contentsOf(file).toString(), "new content");
    EXPECT_EQ(names(files.contentsOfDirectory(root)), std::vector<std::string>{"state.json"});
}

TEST_F(FileManagerTest, NoOverwriteWritesRefuseAnExistingFile) {
    auto file = root.appendingPathComponent("once.txt");
    // Each mode has a target of its own. With a shared one, the first write of the second round
    // would already be refused.
    for (bool atomic : {false, true}) {
        auto target = file.appendingPathExtension(atomic ? "atomic" : "plain");
        Data("first").write(target, {.atomic = atomic, .withoutOverwriting = true});
        EXPECT_EQ(
            codeOf([&] { Data("second").write(target, {.atomic = atomic, .withoutOverwriting = true}); }),
            CocoaError::Code::fileWriteFileExists);
        EXPECT_EQ(Data::contentsOf(target).toString(), "first");
    }
    // "once.txt" itself is never written; it only lends its name to the two targets.
    EXPECT_EQ(names(files.contentsOfDirectory(root)),
              (std::vector<std::string>{"once.txt.atomic", "once.txt.plain"}));
}

// What a write cut short leaves (".<name>.tmp-" and 16 hexadecimal digits, a regular file in the folder itself) goes;
// nothing else does, however alike: other names, links (and what they point at), folders, files further down.
TEST_F(FileManagerTest, LeftoverTemporariesOfAtomicWritesAreRemovedAndNothingElse) {
    namespace fs = std::filesystem;
    fs::path folder = root.path();
    auto make = [&](const fs::path& path) { std::ofstream(path) << "x"; };
    const std::vector<std::string> leftovers{".settings.json.tmp-0123456789abcdef", ".a.tmp-ffffffffffffffff"};
    for (const auto& name : leftovers) {
        make(folder / name);
    }
    // Each name misses the pattern in one point: no leading dot, no dot again, capital digits, 15
    // digits, 17 digits, a "g" among the digits, no name before ".tmp-", and ".temp-" in place of
    // ".tmp-".
    const std::vector<std::string> others{"settings.json",
                                          "settings.json.tmp-0123456789abcdef",
                                          ".settings.json.tmp-0123456789ABCDEF",
                                          ".settings.json.tmp-0123456789abcde",
                                          ".settings.json.tmp-0123456789abcdef0",
                                          ".settings.json.tmp-0123456789abcdeg",
                                          ".tmp-0123456789abcdef",
                                          ".settings.json.temp-0123456789abcdef"};
    for (const auto& name : others) {
        make(folder / name);
    }
    // The link's target has a fitting name too, so the test would notice if either the link or the
    // file behind it were removed.
    auto outside = makeTestFolder("outside").path() + "/.kept.tmp-0123456789abcdef";
    make(outside);
    fs::create_symlink(outside, folder / ".link.tmp-0123456789abcdef");
    fs::create_directory(folder / ".folder.tmp-0123456789abcdef");
    fs::create_directory(folder / "inner");
    make(folder / "inner" / ".deeper.tmp-0123456789abcdef");
    // A folder that is itself a link is not entered.
    auto linkedFolder = makeTestFolder("linked").path();
    make(linkedFolder + "/.through.tmp-0123456789abcdef");
    fs::create_directory_symlink(linkedFolder, folder / "linked");

    // The result is the number of files removed, here 2. A folder reached through a link gives 0,
    // and so does a missing folder further down, without an error.
    EXPECT_EQ(removeLeftoverTemporaries(folder.string()), leftovers.size());
    EXPECT_EQ(removeLeftoverTemporaries((folder / "linked").string()), 0u);
    for (const auto& name : leftovers) {
        // `symlink_status` looks at the entry itself and does not follow links, so a dangling link
        // would still count as there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder / name))) << name;
    }
    for (const auto& name : others) {
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    }
    EXPECT_TRUE(fs::is_symlink(folder / ".link.tmp-0123456789abcdef"));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::is_directory(folder / ".folder.tmp-0123456789abcdef"));
    EXPECT_TRUE(fs::exists(folder / "inner" / ".deeper.tmp-0123456789abcdef"));
    EXPECT_TRUE(fs::exists(linkedFolder + "/.through.tmp-0123456789abcdef"));
    EXPECT_EQ(removeLeftoverTemporaries((folder / "missing").string()), 0u);
}

// The simulated volumes' faults hold for whoever runs the tests, root included: a read-only folder refuses every
// change below it and leaves its files as they were; a full one refuses what takes room and still renames and
// removes; a folder beside them is untouched, and once cleared all is as before.
TEST_F(FileManagerTest, AFolderMadeReadOnlyOrFullRefusesWhatAVolumeSoMadeWould) {
    // Clears the faults when the scope ends, also when a failed ASSERT returns early or an
    // exception leaves the test. Otherwise they would still hold for later tests in this process.
    struct Clearing {
        ~Clearing() { FileFaults::clear(); }
    } clearing;
    auto locked = root.appendingPathComponent("locked", true);
    auto full = root.appendingPathComponent("full", true);
    // The name starts with "locked", so a fault matched by bare text prefix would wrongly cover
    // this folder as well.
    auto beside = root.appendingPathComponent("locked-not", true);
    // The files are made before the faults are set, since afterwards two of the three folders
    // would refuse them.
    for (const auto& folder : {locked, full, beside}) {
        files.createDirectory(folder, true);
        ASSERT_TRUE(files.createFile(folder.appendingPathComponent("kept", false), Data(std::string_view("before"))));
    }
    FileFaults::set(locked.path(), FileFault::readOnly);
    // Given with a trailing slash, unlike the one above: both spellings must cover the folder.
    FileFaults::set(full.path() + "/", FileFault::full);
    const auto kept = [](const URL& folder) { return folder.appendingPathComponent("kept", false); };
    const auto write = [](const URL& url) { Data(std::string_view("after")).write(url, {.atomic = true}); };

    EXPECT_EQ(codeOf([&] { write(kept(locked)); }), CocoaError::Code::fileWriteVolumeReadOnly);
    EXPECT_EQ(codeOf([&] { files.createDirectory(locked.appendingPathComponent("a/b", true), true); }),
              CocoaError::Code::fileWriteVolumeReadOnly);
    EXPECT_EQ(codeOf([&] { files.removeItem(kept(locked)); }), CocoaError::Code::fileWriteVolumeReadOnly);
    // Reset so that the EROFS checked below can only come from this call.
    errno = 0;
    EXPECT_EQ(openFile(kept(locked).path(), O_RDWR | O_CLOEXEC), -1);
    EXPECT_EQ(errno, EROFS);
    // Reading stays possible on a read-only volume, and the refused write and removal have left
    // the old text.
    EXPECT_EQ(files.contents(kept(locked))->toString(), "before");

    EXPECT_EQ(codeOf([&] { write(kept(full)); }), CocoaError::Code::fileWriteOutOfSpace);
    EXPECT_EQ(files.contents(kept(full))->toString(), "before");
    // Needs no room for data, so it goes through on the full volume. The file is then removed,
    // which is why the folder is empty in the later check.
    files.moveItem(kept(full), full.appendingPathComponent("moved", false));
    files.removeItem(full.appendingPathComponent("moved", false));

    write(kept(beside));
    EXPECT_EQ(files.contents(kept(beside))->toString(), "after");
    // The one entry in `locked` is "kept": the refused creation of "a/b" has not left an "a"
    // behind.
    EXPECT_TRUE(files.contentsOfDirectory(locked).size() == 1 && files.contentsOfDirectory(full).empty());

    FileFaults::clear();
    write(kept(locked));
    EXPECT_EQ(files.contents(kept(locked))->toString(), "after");
    // The same call that gave -1 under the fault, now expected to give a real descriptor.
    int descriptor = openFile(kept(locked).path(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(descriptor, 0);
    ::close(descriptor);
}

TEST_F(FileManagerTest, ReadingAMissingFileThrows) {
    EXPECT_EQ(codeOf([&] { Data::contentsOf(root.appendingPathComponent("missing")); }),
              CocoaError::Code::fileReadNoSuchFile);
    // Unlike `Data::contentsOf`, which throws, the file manager's `contents` reports a missing
    // file by an empty result.
    EXPECT_FALSE(files.contents(root.appendingPathComponent("missing")));
}

TEST(ConfinedURL, KeepsOutsidePathsInsideTheirFolder) {
    auto folder = URL::fileURLWithPath("/data/Templates", true);
    struct Case {
        const char* relative;
        const char* expected; // nullptr: refused
    };
    // Empty and "." parts are dropped, so "./a//b/./c" ends as "a/b/c". A ".." is refused wherever
    // it stands, even in "a/../b", which would stay inside the folder. Absolute paths are refused,
    // and so are paths with nothing left after the dropping, such as "./".
    const Case cases[] = {
        {"Safari.yaml", "/data/Templates/Safari.yaml"},
        {"Custom/Mail.yaml", "/data/Templates/Custom/Mail.yaml"},
        {"./a//b/./c", "/data/Templates/a/b/c"},
        {"..", nullptr},
        {"../Templates2/x", nullptr},
        {"a/../../x", nullptr},
        {"a/../b", nullptr},
        {"/etc/passwd", nullptr},
        {"", nullptr},
        {"./", nullptr},
    };
    for (const auto& [relative, expected] : cases) {
        auto url = confinedURL(folder, relative);
        if (expected == nullptr) {
            EXPECT_FALSE(url) << relative;
        } else {
            // Stops the test on an empty result, which the next line would otherwise dereference.
            ASSERT_TRUE(url) << relative;
            EXPECT_EQ(url->path(), expected);
        }
    }
    // The length is given because a plain C string would end at the zero byte and arrive as "a". A
    // path with a zero byte inside is refused, since system calls would see only the part before
    // it.
    EXPECT_FALSE(confinedURL(folder, std::string_view("a\0b", 3)));
    // The trailing slash is kept as the mark of a folder.
    EXPECT_TRUE(confinedURL(folder, "Sub/")->hasDirectoryPath());
}

} // namespace FilesTests
