#include "Platform/Foundation/Defaults/DefaultsDomain.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/FileFaults.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Foundation/Processes/Process.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/Foundation/tests/FileSizeLimit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace UserDefaultsTests {

using namespace Foundation;

namespace {

// Sets a value from a second process, as another instance of the application would.
void setFromAnotherProcess(const std::string& suite, const std::string& key, const std::string& value) {
    auto process = Process::make();
    process->executableURL = URL::fileURLWithPath(FOUNDATION_TEST_HELPER, false);
    process->arguments = {"defaults-set", suite, key, value};
    process->run();
    process->waitUntilExit();
    ASSERT_EQ(process->terminationStatus(), 0);
}

std::vector<std::string> defaultsFiles() {
    std::vector<std::string> names;
    for (const auto& url : FileManager::defaultManager().contentsOfDirectory(
             URL::fileURLWithPath(DefaultsDomain::folderPath(), true))) {
        names.push_back(url.lastPathComponent());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Test runs may share a defaults folder (a repeated run in one process); each uses names of its own.
std::string uniqueName(const std::string& prefix) {
    return prefix + "-" + UUID().uuidString();
}

std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A domain's file as something else left it, before the domain is first read.
std::string writeDomainFile(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(DefaultsDomain::folderPath());
    auto path = DefaultsDomain::folderPath() + "/" + DefaultsDomain::fileName(name) + ".json";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Counts the notices of files found unreadable while it lives.
class UnreadableFileNotices {
public:
    UnreadableFileNotices()
        : token_(NotificationCenter::defaultCenter().addObserver(
              std::string(DefaultsDomain::unreadableFileNotification), nullptr,
              [this](const Notification&) { ++count; })) {}
    ~UnreadableFileNotices() { NotificationCenter::defaultCenter().removeObserver(token_); }

    int count = 0;

private:
    NotificationCenter::ObserverToken token_;
};

} // namespace

TEST(UserDefaults, StoresEveryPropertyListKindAndConvertsOnRead) {
    std::string name = uniqueName("Kinds");
    auto defaults = UserDefaults::suite(name);
    ASSERT_TRUE(defaults);
    defaults->set("string", "text");
    defaults->set(42, "integer");
    defaults->set(2.75, "double");
    defaults->set(true, "flag");
    defaults->set(Data("\x01\x02"), "data");
    defaults->set(Date{12.5}, "date");
    defaults->set(PropertyListValue::Array{"a", 1}, "array");
    defaults->set(PropertyListValue::Dictionary{{"k", "v"}}, "dictionary");
    defaults->set("YES", "yesText");

    auto reread = UserDefaults::suite(name);
    EXPECT_EQ(reread->stringForKey("text"), "string");
    EXPECT_EQ(reread->integerForKey("integer"), 42);
    EXPECT_EQ(reread->stringForKey("integer"), "42");
    EXPECT_EQ(reread->stringForKey("double"), "2.75");
    EXPECT_EQ(reread->integerForKey("double"), 2);
    EXPECT_DOUBLE_EQ(reread->doubleForKey("integer"), 42.0);
    EXPECT_TRUE(reread->boolForKey("flag"));
    EXPECT_TRUE(reread->boolForKey("integer"));
    EXPECT_TRUE(reread->boolForKey("yesText"));
    EXPECT_FALSE(reread->boolForKey("text"));
    EXPECT_EQ(reread->dataForKey("data"), Data("\x01\x02"));
    EXPECT_FALSE(reread->dataForKey("text"));
    EXPECT_EQ(reread->objectForKey("date"), PropertyListValue(Date{12.5}));
    EXPECT_EQ(reread->arrayForKey("array")->size(), 2u);
    EXPECT_EQ(reread->dictionaryForKey("dictionary")->at("k"), PropertyListValue("v"));
    EXPECT_FALSE(reread->objectForKey("missing"));
    EXPECT_EQ(reread->integerForKey("missing"), 0);

    reread->removeObject("text");
    EXPECT_FALSE(defaults->objectForKey("text"));
}

// A change that changes nothing writes nothing, so it cannot fail where the settings cannot be written: setting a
// value a domain holds, removing a key it lacks (in a file or in none). A real change there fails as the disk does.
TEST(UserDefaults, AChangeThatChangesNothingWritesNothing) {
    struct Clearing {
        ~Clearing() { FileFaults::clear(); }
    } clearing;
    auto stored = UserDefaults::suite(uniqueName("Unchanged"));
    stored->set(PropertyListValue("de"), "language");
    auto none = UserDefaults::suite(uniqueName("Unwritten"));
    FileFaults::set(DefaultsDomain::folderPath(), FileFault::readOnly);
    auto before = defaultsFiles();

    stored->set(PropertyListValue("de"), "language");
    stored->removeObject("AppleLanguages");
    none->removeObject("AppleLanguages");
    EXPECT_EQ(defaultsFiles(), before);
    EXPECT_EQ(stored->stringForKey("language"), "de");
    try {
        stored->set(PropertyListValue("fr"), "language");
        ADD_FAILURE() << "a real change was written on a read-only volume";
    } catch (const CocoaError& error) {
        EXPECT_EQ(error.code(), CocoaError::Code::fileWriteVolumeReadOnly);
    }
    EXPECT_EQ(stored->stringForKey("language"), "de");
}

TEST(UserDefaults, SuitesAreSeparateAndSeeTheGlobalDomain) {
    UserDefaults::standard().removePersistentDomain(UserDefaults::globalDomain);
    std::string firstName = uniqueName("First");
    auto first = UserDefaults::suite(firstName);
    auto second = UserDefaults::suite(uniqueName("Second"));
    first->set("one", "key");
    EXPECT_FALSE(second->objectForKey("key"));

    UserDefaults::standard().setPersistentDomain(
        {{"AppleLanguages", PropertyListValue::Array{"fr", "de"}}, {"key", "global"}},
        UserDefaults::globalDomain);
    EXPECT_EQ(second->stringForKey("key"), "global");
    EXPECT_EQ(first->stringForKey("key"), "one");
    EXPECT_EQ(UserDefaults::standard().arrayForKey("AppleLanguages")->size(), 2u);
    auto everything = first->dictionaryRepresentation();
    EXPECT_EQ(everything.at("key"), PropertyListValue("one"));
    EXPECT_TRUE(everything.count("AppleLanguages"));

    EXPECT_TRUE(UserDefaults::standard().persistentDomain(firstName));
    UserDefaults::standard().removePersistentDomain(firstName);
    EXPECT_FALSE(UserDefaults::standard().persistentDomain(firstName));
    EXPECT_EQ(first->stringForKey("key"), "global");

    EXPECT_FALSE(UserDefaults::suite(UserDefaults::globalDomain));
    EXPECT_FALSE(UserDefaults::suite(""));
}

TEST(UserDefaults, ASecondProcessSeesWritesAndKeepsOthers) {
    std::string name = uniqueName("WorkspaceStoreV2");
    auto suite = UserDefaults::suite(name);
    suite->set("written by parent", "parent");
    EXPECT_FALSE(suite->objectForKey("child")); // cached now

    setFromAnotherProcess(name, "child", "written by child");
    EXPECT_EQ(suite->stringForKey("child"), "written by child");
    EXPECT_EQ(suite->stringForKey("parent"), "written by parent");

    // A write here starts from what the other process wrote, so nothing of it is lost.
    suite->set("parent", "again");
    setFromAnotherProcess("standard", "completedOnboarding", "yes");
    auto stored = UserDefaults::standard().persistentDomain(name);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 3u);
    EXPECT_TRUE(UserDefaults::standard().boolForKey("completedOnboarding"));
}

TEST(UserDefaults, ConcurrentWritersLoseNothing) {
    std::string name = uniqueName("Concurrent");
    auto suite = UserDefaults::suite(name);
    std::vector<std::thread> writers;
    for (int thread = 0; thread < 4; ++thread) {
        writers.emplace_back([thread, name] {
            auto own = UserDefaults::suite(name);
            for (int i = 0; i < 10; ++i) {
                own->set(i, "key-" + std::to_string(thread) + "-" + std::to_string(i));
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(suite->persistentDomain(name)->size(), 40u);
}

TEST(UserDefaults, SuiteNamesCannotLeaveTheDefaultsFolder) {
    for (const char* name : {"../escape", "..", ".", "a/b", "/etc/passwd", "com.example.app"}) {
        UserDefaults::suite(name)->set(1, "k");
    }
    EXPECT_EQ(UserDefaults::suite("../escape")->integerForKey("k"), 1);
    auto files = defaultsFiles();
    for (const char* expected : {"%2E.%2Fescape.json", "%2E.json", "%2E..json", "%2Fetc%2Fpasswd.json",
                                 "a%2Fb.json", "com.example.app.json"}) {
        EXPECT_NE(std::find(files.begin(), files.end(), expected), files.end()) << expected;
    }
    EXPECT_FALSE(FileManager::defaultManager().fileExists(
        URL::fileURLWithPath(DefaultsDomain::folderPath() + "/../escape.json", false)));
    std::string longName(1000, 'x');
    EXPECT_LE(DefaultsDomain::fileName(longName).size(), 200u);
    EXPECT_NE(DefaultsDomain::fileName(longName), DefaultsDomain::fileName(longName + "y"));
}

// A file that cannot be read as settings reads as empty, but before anything is written over it its bytes are kept
// beside it, the domain tells of it once, and later changes go on over it.
TEST(UserDefaults, AnUnreadableFileIsKeptAsideBeforeItIsWrittenOver) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"cut short", R"({"kept": {"string": "value"}, "other": {"str)"},
        {"empty", ""},
        {"zeros", std::string(4096, '\0')},
        {"not JSON", "<plist><dict/></plist>"},
        {"a NUL byte after the value", std::string(R"({"kept": {"string": "value"}})") + '\0'},
        {"bad UTF-8", "{\"kept\": {\"string\": \"\xff\xfe\"}}"},
        {"deep nesting", std::string(100'000, '[') + std::string(100'000, ']')},
        {"null", "null"},
        {"a list", R"([{"kept": {"string": "value"}}])"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::string name = uniqueName("Damaged");
        auto path = writeDomainFile(name, test.bytes);
        auto copy = DefaultsDomain::folderPath() + "/" + name + ".unreadable.json";
        UnreadableFileNotices notices;
        auto defaults = UserDefaults::suite(name);

        EXPECT_FALSE(defaults->objectForKey("kept"));
        EXPECT_EQ(notices.count, 1);
        auto file = defaults->unreadableFile();
        ASSERT_TRUE(file);
        EXPECT_EQ(file->path, path);
        EXPECT_EQ(file->copyPath, copy);
        EXPECT_EQ(fileText(copy), test.bytes);

        defaults->set("written", "key");
        EXPECT_EQ(UserDefaults::suite(name)->stringForKey("key"), "written");
        EXPECT_EQ(fileText(copy), test.bytes);
        EXPECT_FALSE(defaults->unreadableFile());
        EXPECT_EQ(notices.count, 1);

        // Told once, to whoever takes it first.
        auto reports = DefaultsDomain::takeUnreadableFileReports();
        auto told = std::count_if(reports.begin(), reports.end(),
                                  [&](const UnreadableDefaultsFile& report) { return report.domainName == name; });
        EXPECT_EQ(told, 1);
        EXPECT_FALSE(defaults->takeUnreadableFileReport());
    }
}

// Without a copy the file stays as it is: every change is refused until a copy can be made, and the first change
// after that goes through with the copy kept.
TEST(UserDefaults, AnUnreadableFileThatCannotBeKeptIsNeverWrittenOver) {
    std::string name = uniqueName("Uncopyable");
    const std::string bytes(64 * 1024, '{');
    auto path = writeDomainFile(name, bytes);
    auto copy = DefaultsDomain::folderPath() + "/" + name + ".unreadable.json";
    auto defaults = UserDefaults::suite(name);
    {
        FileSizeLimit limit(4096);
        EXPECT_FALSE(defaults->objectForKey("uncopyable"));
        auto file = defaults->unreadableFile();
        ASSERT_TRUE(file);
        EXPECT_FALSE(file->copyPath);
        EXPECT_THROW(defaults->set("lost", "uncopyable"), CocoaError);
        EXPECT_THROW(UserDefaults::standard().removePersistentDomain(name), CocoaError);
        auto untold = defaults->takeUnreadableFileReport();
        ASSERT_TRUE(untold);
        EXPECT_FALSE(untold->copyPath);
    }
    EXPECT_EQ(fileText(path), bytes);
    EXPECT_FALSE(std::filesystem::exists(copy));

    defaults->set("kept", "uncopyable");
    EXPECT_EQ(fileText(copy), bytes);
    EXPECT_EQ(UserDefaults::suite(name)->stringForKey("uncopyable"), "kept");
    auto report = defaults->takeUnreadableFileReport();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->copyPath, copy);
}

} // namespace UserDefaultsTests
