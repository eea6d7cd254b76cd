#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Defaults/DefaultsDomain.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"
#include "Platform/Foundation/Files/FileFaults.hpp"
#include "Platform/Foundation/Processes/Process.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"
#include "Utils/Localization/AppLanguageResolver.hpp"
#include "Utils/Localization/ApplicationUtils.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace AppLanguageResolverTests {

using namespace Foundation;
namespace Resolver = Utils::AppLanguageResolver;

namespace {

// A bundle folder with an info dictionary and the given ".lproj" folders.
Bundle makeBundle(const std::optional<std::string>& developmentRegion,
                  const std::vector<std::string>& localizations,
                  const std::string& identifier = "com.example.Languages") {
    auto folder = makeTestFolder("bundle").appendingPathComponent("Sample.app", true);
    std::filesystem::create_directories(folder.path() + "/Contents/Resources");
    nlohmann::json info = {{"CFBundleIdentifier", identifier}};
    if (developmentRegion) {
        info["CFBundleDevelopmentRegion"] = *developmentRegion;
    }
    std::ofstream(folder.path() + "/Contents/Info.json") << info.dump();
    for (const auto& code : localizations) {
        std::filesystem::create_directories(folder.path() + "/Contents/Resources/" + code + ".lproj");
    }
    return *Bundle::atURL(folder);
}

std::shared_ptr<UserDefaults> freshDefaults() {
    return UserDefaults::suite("languages-" + UUID().uuidString());
}

std::optional<std::vector<std::string>> appleLanguages(UserDefaults& defaults) {
    auto list = defaults.arrayForKey("AppleLanguages");
    if (!list) {
        return std::nullopt;
    }
    std::vector<std::string> codes;
    for (const auto& entry : *list) {
        codes.push_back(entry.getIf<std::string>() ? *entry.getIf<std::string>() : "?");
    }
    return codes;
}

// Sets the system-wide languages for one test.
class GlobalLanguages {
public:
    explicit GlobalLanguages(const std::vector<std::string>& codes) {
        PropertyListValue::Array list(codes.begin(), codes.end());
        UserDefaults::standard().setPersistentDomain({{"AppleLanguages", list}}, UserDefaults::globalDomain);
    }
    ~GlobalLanguages() { UserDefaults::standard().removePersistentDomain(UserDefaults::globalDomain); }
};

} // namespace

TEST(AppLanguageResolver, SupportedLanguagesStartWithTheDevelopmentLanguageWithoutBaseOrRepeats) {
    struct Case {
        std::optional<std::string> development;
        std::vector<std::string> localizations;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"en", {"Base", "de", "en", "fr"}, {"en", "de", "fr"}},
        {"en", {"Base"}, {"en"}},
        {std::nullopt, {"Base"}, {"en"}},
        {"fr", {"de", "fr"}, {"fr", "de"}},
        {std::nullopt, {"de", "zh-Hans"}, {"de", "zh-Hans"}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(Resolver::availableLanguages(makeBundle(test.development, test.localizations)),
                  test.expected)
            << "development " << test.development.value_or("none");
    }
}

TEST(AppLanguageResolver, StoresOnlyASupportedTrimmedCodeAndReadsBackOnlyValidOverrides) {
    auto bundle = makeBundle("en", {"Base", "de", "en", "fr"}, "com.example.Store");
    auto defaults = freshDefaults();
    const std::string key = "com.example.Store.AppLanguageOverride";
    EXPECT_EQ(Resolver::overrideKey(bundle), key);

    Resolver::setLanguageOverride(" de\n", *defaults, bundle);
    EXPECT_EQ(defaults->stringForKey(key), "de");
    EXPECT_EQ(Resolver::languageOverride(*defaults, bundle), "de");

    for (const std::optional<std::string>& removing :
         {std::optional<std::string>("xx"), std::optional<std::string>(""), std::optional<std::string>("DE"),
          std::optional<std::string>()}) {
        Resolver::setLanguageOverride("fr", *defaults, bundle);
        Resolver::setLanguageOverride(removing, *defaults, bundle);
        EXPECT_FALSE(defaults->objectForKey(key).has_value()) << removing.value_or("none");
    }

    // What an older version or a hand edit left behind reads raw as it is and validated as it counts.
    defaults->set("  fr  ", key);
    EXPECT_EQ(Resolver::rawLanguageOverride(*defaults, bundle), "  fr  ");
    EXPECT_EQ(Resolver::languageOverride(*defaults, bundle), "fr");
    defaults->set("it", key);
    EXPECT_EQ(Resolver::rawLanguageOverride(*defaults, bundle), "it");
    EXPECT_EQ(Resolver::languageOverride(*defaults, bundle), std::nullopt);
    defaults->set(7, key);
    EXPECT_EQ(Resolver::rawLanguageOverride(*defaults, bundle), std::nullopt);
}

TEST(AppLanguageResolver, ApplyingWritesOneLanguageOrRemovesTheList) {
    auto defaults = freshDefaults();
    Resolver::applyLanguage(*defaults, " de ", {"en", "de"});
    EXPECT_EQ(appleLanguages(*defaults), (std::vector<std::string>{"de"}));
    Resolver::applyLanguage(*defaults, "en", {"Base"}); // an empty list stands for English
    EXPECT_EQ(appleLanguages(*defaults), (std::vector<std::string>{"en"}));
    for (const std::optional<std::string>& code :
         {std::optional<std::string>("it"), std::optional<std::string>("Base"),
          std::optional<std::string>(" "), std::optional<std::string>()}) {
        Resolver::applyLanguage(*defaults, "de", {"en", "de"});
        Resolver::applyLanguage(*defaults, code, {"Base", "en", "de"});
        EXPECT_EQ(appleLanguages(*defaults), std::nullopt) << code.value_or("none");
    }
}

TEST(AppLanguageResolver, LaunchAppliesTheStoredOverrideOrClearsAStaleList) {
    auto& defaults = UserDefaults::standard();
    auto key = Resolver::overrideKey();
    EXPECT_EQ(key, "com.quorvane.Deskloom.AppLanguageOverride");
    defaults.set("en", key);
    Resolver::applyOverrideAtLaunch();
    EXPECT_EQ(appleLanguages(defaults), (std::vector<std::string>{"en"}));

    defaults.set("xx", key); // no longer supported
    Resolver::applyOverrideAtLaunch();
    EXPECT_EQ(appleLanguages(defaults), std::nullopt);

    defaults.removeObject(key);
    defaults.set(PropertyListValue::Array{"fr"}, "AppleLanguages"); // left by an earlier version
    Resolver::applyOverrideAtLaunch();
    EXPECT_EQ(appleLanguages(defaults), std::nullopt);
}

// Settings that cannot be written (a read-only volume) cost a launch nothing when there is nothing to change, and its
// language only when there is: the failure comes back as its text, never as a crash, and the stored list stays.
TEST(AppLanguageResolver, LaunchOnSettingsThatCannotBeWrittenChangesNothingAndSaysWhyWhenItMust) {
    struct Clearing {
        ~Clearing() { FileFaults::clear(); }
    } clearing;
    auto& defaults = UserDefaults::standard();
    defaults.removeObject(Resolver::overrideKey());
    defaults.removeObject("AppleLanguages");
    FileFaults::set(DefaultsDomain::folderPath(), FileFault::readOnly);
    EXPECT_EQ(Resolver::applyOverrideAtLaunch(), std::nullopt);

    FileFaults::clear();
    defaults.set(PropertyListValue::Array{"fr"}, "AppleLanguages"); // left by an earlier version
    FileFaults::set(DefaultsDomain::folderPath(), FileFault::readOnly);
    auto failure = Resolver::applyOverrideAtLaunch();
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("read-only"), std::string::npos) << *failure;
    EXPECT_EQ(appleLanguages(defaults), (std::vector<std::string>{"fr"}));
    FileFaults::clear();
    defaults.removeObject("AppleLanguages");
}

TEST(AppLanguageResolver, DisplayNamesNameALanguageInItself) {
    const std::pair<const char*, const char*> cases[] = {
        {"de", "Deutsch"},      {"fr", "français"},
        {"en", "English"},      {"de-XX", "Deutsch"}, // no name for the region: the language's name
        {"de_XX", "Deutsch"},   {"xx", "xx"},         // no name at all: the code
        {"qq-Latn", "qq-Latn"},
    };
    for (const auto& [code, name] : cases) {
        EXPECT_EQ(Resolver::displayName(code), name) << code;
    }
}

TEST(AppLanguageResolver, SystemTitleNamesTheLanguageTheSystemWouldChoose) {
    auto bundle = makeBundle("en", {"en", "fr"});
    auto& defaults = UserDefaults::standard();
    {
        GlobalLanguages system({"fr", "de"});
        defaults.set(PropertyListValue::Array{"en"}, "AppleLanguages"); // the override does not count
        EXPECT_EQ(Resolver::systemOptionTitle(bundle), "System (français)");
    }
    {
        GlobalLanguages system({"it", "de"}); // nothing the bundle supports: its first language
        EXPECT_EQ(Resolver::systemOptionTitle(bundle), "System (English)");
    }
    // Without system-wide languages the process's own preferences count.
    defaults.set(PropertyListValue::Array{"fr-CA"}, "AppleLanguages");
    EXPECT_EQ(Resolver::systemOptionTitle(bundle), "System (français)");
    defaults.removeObject("AppleLanguages");
}

// MARK: - Restart

namespace {

std::string fileText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Puts a recording `open` first on PATH for one test: it writes its argument count and its arguments, each
// followed by a zero byte, to "<folder>/open.record".
class RecordingOpen {
public:
    RecordingOpen() : folder_(makeTestFolder("open").path()), savedPath_(std::getenv("PATH")) {
        auto script = folder_ + "/open";
        std::ofstream(script)
            << "#!/bin/sh\n"
               "{ printf '%s\\0' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \""
            << folder_ << "/open.record\"\n";
        std::filesystem::permissions(script, std::filesystem::perms(0755));
        setenv("PATH", (folder_ + ":" + savedPath_).c_str(), 1);
    }
    ~RecordingOpen() { setenv("PATH", savedPath_.c_str(), 1); }

    std::string record() const { return fileText(folder_ + "/open.record"); }
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    std::string savedPath_;
};

// The identifier of a process that has ended.
int endedProcessIdentifier() {
    auto process = Process::make();
    process->executableURL = URL::fileURLWithPath("/bin/true", false);
    process->run();
    process->waitUntilExit();
    return process->processIdentifier();
}

} // namespace

TEST(ApplicationUtils, RestartOpensExactlyTheBundlePathAndRunsNothingFromIt) {
    RecordingOpen open;
    auto marker = open.folder() + "/executed";
    const std::string paths[] = {
        "/Applications/Deskloom.app",
        "/Users/o'brien/Apps/It's \"here\".app",
        "/tmp/$(touch " + marker + ").app",
        "/tmp/`touch " + marker + "`; touch " + marker + ";'$(touch " + marker + ")'\n.app",
        "/tmp/a\\' ; touch " + marker + " #.app",
    };
    for (const auto& path : paths) {
        auto shell = Utils::ApplicationUtils::launchRestartShell(path, endedProcessIdentifier());
        shell->waitUntilExit();
        EXPECT_EQ(shell->terminationStatus(), 0) << path;
        EXPECT_EQ(open.record(), std::string("1") + '\0' + path + '\0') << path;
        EXPECT_FALSE(std::filesystem::exists(marker)) << "the path ran a command: " << path;
    }
}

TEST(ApplicationUtils, RestartWaitsUntilTheOldProcessHasEnded) {
    RecordingOpen open;
    Pipe input;
    auto old = Process::make();
    old->executableURL = URL::fileURLWithPath("/bin/sh", false);
    old->arguments = {"-c", "read line"};
    old->standardInput = input;
    old->run();

    auto shell =
        Utils::ApplicationUtils::launchRestartShell("/Applications/Deskloom.app", old->processIdentifier());
    EXPECT_TRUE(shell->isRunning());
    EXPECT_FALSE(std::filesystem::exists(open.folder() + "/open.record"))
        << "opened while the old process runs";

    input.fileHandleForWriting().close(); // the old process ends
    old->waitUntilExit();
    shell->waitUntilExit();
    EXPECT_EQ(open.record(), std::string("1") + '\0' + "/Applications/Deskloom.app" + '\0');
}

} // namespace AppLanguageResolverTests
