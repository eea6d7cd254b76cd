#include "CoreSupport/Logging/BudgetedLogFileManager.hpp"
#include "CoreSupport/Logging/FileLogger.hpp"
#include "CoreSupport/tests/LogFiles.hpp"
#include "Platform/Foundation/Files/FileFaults.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <numeric>
#include <sys/stat.h>

namespace BudgetedLogFileManagerTests {

using namespace CoreSupport::Logger;
using testing::ElementsAre;

namespace {

const std::string prefix = "com.quorvane.Deskloom ";

Foundation::Date march1(double seconds) {
    return Foundation::Date::fromTimeIntervalSince1970(1740787200 + seconds);
}

// Log files made one after another, oldest first; names carry their order, as real ones do.
std::vector<std::string> makeLogFiles(const Foundation::URL& folder,
                                      const std::vector<std::uint64_t>& sizes) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "2025-03-01--09-%02zu-00-000.log", i);
        names.push_back(prefix + name);
        LogFiles::write(folder.appendingPathComponent(names.back(), false), sizes[i]);
    }
    return names;
}

std::uint64_t totalSize(const BudgetedLogFileManager& manager) {
    auto files = manager.sortedLogFileInfos();
    return std::accumulate(files.begin(), files.end(), std::uint64_t{0},
                           [](std::uint64_t sum, const LogFileInfo& file) { return sum + file.fileSize; });
}

LogMessage message(std::string text) {
    return {std::move(text), Flag::info, "A.cpp", "f()", 1, march1(0)};
}

} // namespace

TEST(BudgetedLogFileManager, LimitsFollowFromThePolicy) {
    struct Case {
        StoragePolicy policy;
        std::uint64_t files;
        std::uint64_t quota;
    };
    for (const auto& entry : std::vector<Case>{
             {{}, 11, 9 * 1024 * 1024},
             {{4096, 1024}, 5, 3072},
             {{1000, 4096}, 1, 0},
             {{1000, 0}, 1001, 1000},
         }) {
        BudgetedLogFileManager manager(makeTestFolder("limits"), entry.policy);
        EXPECT_EQ(manager.maximumNumberOfLogFiles(), entry.files);
        EXPECT_EQ(manager.logFilesDiskQuota(), entry.quota);
        EXPECT_EQ(manager.maximumFileSize(), entry.policy.rollFileSizeBytes);
    }
}

TEST(BudgetedLogFileManager, NamesFilesAfterTheirUtcCreationTimeWithoutClashing) {
    auto folder = makeTestFolder("names");
    BudgetedLogFileManager manager(folder, {});
    for (int i = 0; i < 3; ++i) {
        manager.createNewLogFile(march1(9 * 3600 + 30 * 60 + 0.25));
    }
    LogFiles::write(folder.appendingPathComponent("notes.txt", false), 10);
    LogFiles::write(folder.appendingPathComponent(prefix + "old.log.gz", false), 10);
    EXPECT_THAT(LogFiles::names(manager), ElementsAre(prefix + "2025-03-01--09-30-00-250 3.log",
                                                      prefix + "2025-03-01--09-30-00-250 2.log",
                                                      prefix + "2025-03-01--09-30-00-250.log"));
    for (auto [name, isLog] : std::vector<std::pair<std::string, bool>>{{prefix + "x.log", true},
                                                                        {prefix + ".log", false},
                                                                        {"com.quorvane.Deskloom.log", false},
                                                                        {"other " + prefix + "x.log", false},
                                                                        {prefix + "x.log.txt", false}}) {
        EXPECT_EQ(BudgetedLogFileManager::isLogFileName(name), isLog) << name;
    }
}

TEST(BudgetedLogFileManager, OrdersFilesByWhenTheyWereMadeNotWhenLastWritten) {
    auto folder = makeTestFolder("order");
    BudgetedLogFileManager manager(folder, {});
    auto names = makeLogFiles(folder, {10, 10});
    // The older file was written to last, and far later than either was made.
    const timespec times[2] = {{2000000000, 0}, {2000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.appendingPathComponent(names[0], false).path().c_str(), times, 0), 0);
    auto files = manager.sortedLogFileInfos();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].modificationDate, Foundation::Date::fromTimeIntervalSince1970(2000000000));
    EXPECT_EQ(files[1].fileSize, 10u);
    if (!files[1].creationDate) {
        GTEST_SKIP() << "the test folder's file system records no creation time";
    }
    EXPECT_LT(*files[1].creationDate, *files[1].modificationDate);
    EXPECT_THAT(LogFiles::names(manager), ElementsAre(names[1], names[0]));
}

// The folder the budget was built for: twelve full files and the current one.
TEST(BudgetedLogFileManager, EnforcementDeletesOldestArchivedFilesUntilTheTotalFits) {
    auto folder = makeTestFolder("budget");
    BudgetedLogFileManager manager(folder, {10 * 1024, 1024});
    std::vector<std::uint64_t> sizes(12, 1024);
    sizes.push_back(500);
    auto names = makeLogFiles(folder, sizes);
    manager.enforceBudget();
    std::vector<std::string> kept(names.rbegin(), names.rend() - 3);
    EXPECT_EQ(LogFiles::names(manager), kept);
    EXPECT_EQ(totalSize(manager), 9 * 1024 + 500);
    EXPECT_FALSE(manager.sortedLogFileInfos().front().isArchived);
}

TEST(BudgetedLogFileManager, EnforcementKeepsTheCurrentFileEvenWhenItAloneIsTooBig) {
    auto folder = makeTestFolder("current");
    BudgetedLogFileManager manager(folder, {1000, 4096});
    auto names = makeLogFiles(folder, {600, 2000});
    manager.enforceBudget();
    EXPECT_THAT(LogFiles::names(manager), ElementsAre(names[1]));

    // A newest file that reached the roll size is archived and goes too.
    LogFiles::write(folder.appendingPathComponent(names[1], false), 4096);
    manager.enforceBudget();
    EXPECT_THAT(LogFiles::names(manager), ElementsAre());
}

TEST(BudgetedLogFileManager, EnforcementWithinBudgetDeletesNothing) {
    auto folder = makeTestFolder("within");
    BudgetedLogFileManager manager(folder, {4096, 1024});
    auto names = makeLogFiles(folder, {1024, 1024, 1024, 1024});
    manager.enforceBudget();
    EXPECT_EQ(LogFiles::names(manager).size(), 4u);
}

TEST(FileLogger, RollsAtTheRollSizeAndKeepsTheFolderWithinBudget) {
    auto folder = makeTestFolder("rolling");
    auto manager = std::make_shared<BudgetedLogFileManager>(folder, StoragePolicy{4096, 1024});
    FileLogger output(manager, std::make_shared<const LogFormatter>(false, false));
    std::string last;
    for (int i = 0; i < 400; ++i) {
        last = "message number " + std::to_string(i) + " " + std::string(40, '.');
        output.logMessage(message(last));
        EXPECT_LE(totalSize(*manager), 4096u);
        EXPECT_LE(LogFiles::names(*manager).size(), manager->maximumNumberOfLogFiles());
    }
    output.writePending();
    auto files = manager->sortedLogFileInfos();
    ASSERT_GE(files.size(), 3u);
    for (std::size_t i = 1; i < files.size(); ++i) {
        EXPECT_GE(files[i].fileSize, 1024u);
        EXPECT_LT(files[i].fileSize, 1024u + 64);
    }
    // Nothing is lost between the files that are kept.
    std::vector<std::string> lines;
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        auto more = LogFiles::lines(file->url);
        lines.insert(lines.end(), more.begin(), more.end());
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[A.cpp:1] f() -> " + last);
    int first = std::stoi(lines.front().substr(lines.front().find("number ") + 7));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].find("number " + std::to_string(first + static_cast<int>(i)) + " "),
                  std::string::npos);
    }
}

// Lines wait to be written together; a roll or a full buffer writes them early, in order, and none is lost.
TEST(FileLogger, GathersLinesIntoOneWrite) {
    auto folder = makeTestFolder("gathered");
    auto manager = std::make_shared<BudgetedLogFileManager>(folder, StoragePolicy{1 << 24, 1 << 20});
    auto formatter = std::make_shared<const LogFormatter>(false, false);
    auto output = std::make_unique<FileLogger>(manager, formatter);
    output->logMessage(message("one"));
    output->logMessage(message("two"));
    ASSERT_TRUE(output->currentLogFileURL());
    auto url = *output->currentLogFileURL();
    EXPECT_EQ(LogFiles::contents(url), "");
    output->writePending();
    EXPECT_EQ(LogFiles::contents(url), "[A.cpp:1] f() -> one\n[A.cpp:1] f() -> two\n");

    // A burst longer than the buffer is written as it comes; the rest at the end.
    std::string expected = LogFiles::contents(url);
    for (int i = 0; i < 2000; ++i) {
        auto text = "line " + std::to_string(i) + " " + std::string(60, '.');
        output->logMessage(message(text));
        expected += "[A.cpp:1] f() -> " + text + "\n";
    }
    auto early = LogFiles::contents(url);
    EXPECT_GE(early.size(), 64u * 1024);
    EXPECT_LT(early.size(), expected.size());
    EXPECT_EQ(early, expected.substr(0, early.size()));
    output->logMessage(message("last"));
    output.reset();
    EXPECT_EQ(LogFiles::contents(url), expected + "[A.cpp:1] f() -> last\n") << "the pending lines outlive the output";

    // A line that fills the file writes the pending ones to it before the next file begins.
    auto small = std::make_shared<BudgetedLogFileManager>(makeTestFolder("gatheredRoll"), StoragePolicy{4096, 100});
    FileLogger rolling(small, formatter);
    rolling.logMessage(message("short"));
    rolling.logMessage(message(std::string(90, 'x')));
    EXPECT_FALSE(rolling.currentLogFileURL());
    rolling.logMessage(message("next"));
    rolling.flush();
    auto files = small->sortedLogFileInfos();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(LogFiles::contents(files[1].url), "[A.cpp:1] f() -> short\n[A.cpp:1] f() -> " + std::string(90, 'x') + "\n");
    EXPECT_EQ(LogFiles::contents(files[0].url), "[A.cpp:1] f() -> next\n");
}

TEST(FileLogger, NextLaunchContinuesTheNewestFileUntilItIsFull) {
    auto folder = makeTestFolder("reuse");
    auto manager = std::make_shared<BudgetedLogFileManager>(folder, StoragePolicy{4096, 100});
    auto formatter = std::make_shared<const LogFormatter>(false, false);
    FileLogger(manager, formatter).logMessage(message("first launch"));
    FileLogger(manager, formatter).logMessage(message("second launch\n"));
    auto files = manager->sortedLogFileInfos();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(LogFiles::contents(files[0].url),
              "[A.cpp:1] f() -> first launch\n[A.cpp:1] f() -> second launch\n");

    FileLogger(manager, formatter).logMessage(message(std::string(100, 'x')));
    FileLogger(manager, formatter).logMessage(message("fourth launch"));
    files = manager->sortedLogFileInfos();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(LogFiles::contents(files[0].url), "[A.cpp:1] f() -> fourth launch\n");
    EXPECT_TRUE(files[1].isArchived);
}

// A full or read-only disk loses the lines written to it, whether the folder was so from the first line or became so
// under an open file, and nothing else: once it can be written again the next lines go to the file, and those that
// failed are not written late.
TEST(FileLogger, ADiskThatCannotBeWrittenLosesItsLinesAndLoggingGoesOnOnceItCan) {
    struct Clearing {
        ~Clearing() { Foundation::FileFaults::clear(); }
    } clearing;
    for (auto fault : {Foundation::FileFault::full, Foundation::FileFault::readOnly}) {
        auto folder = makeTestFolder(fault == Foundation::FileFault::full ? "fullDisk" : "readOnlyDisk");
        auto manager = std::make_shared<BudgetedLogFileManager>(folder, StoragePolicy{1 << 20, 1 << 16});
        auto formatter = std::make_shared<const LogFormatter>(false, false);
        FileLogger output(manager, formatter);
        Foundation::FileFaults::set(folder.path(), fault);
        output.logMessage(message("lost at the start"));
        output.logMessage(message("lost as well"));
        output.flush();
        EXPECT_FALSE(output.currentLogFileURL());
        EXPECT_TRUE(manager->sortedLogFileInfos().empty());

        Foundation::FileFaults::clear(folder.path());
        output.logMessage(message("kept"));
        output.writePending();
        ASSERT_TRUE(output.currentLogFileURL());
        auto url = *output.currentLogFileURL();
        EXPECT_EQ(LogFiles::contents(url), "[A.cpp:1] f() -> kept\n");

        Foundation::FileFaults::set(folder.path(), fault);
        output.logMessage(message("lost while open"));
        output.flush();
        Foundation::FileFaults::clear(folder.path());
        output.logMessage(message("kept again"));
        output.writePending();
        const std::string kept = "[A.cpp:1] f() -> kept\n[A.cpp:1] f() -> kept again\n";
        EXPECT_EQ(LogFiles::contents(url), kept);

        // The next launch, which would go on in the same file.
        Foundation::FileFaults::set(folder.path(), fault);
        FileLogger next(manager, formatter);
        next.logMessage(message("lost at the next launch"));
        next.flush();
        EXPECT_EQ(LogFiles::contents(url), kept);
        EXPECT_EQ(manager->sortedLogFileInfos().size(), 1u);
        Foundation::FileFaults::clear(folder.path());
    }
}

} // namespace BudgetedLogFileManagerTests
