/*
 * Checks how a bundle is found and what it reports, for the running program, for a helper program
 * started as a child process, and for folders opened by URL. The child prints the facts of its own
 * main bundle, one to a line, and the tests compare those lines with what was laid out on disk.
 * Folders and Info files are therefore written before the helper starts or the bundle is opened.
 */
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Coding/PropertyListEncoder.hpp"
#include "Platform/Foundation/Processes/Process.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace BundleTests {

using namespace Foundation;

TEST(Bundle, MainBundleCarriesTheApplicationsFacts) {
    const Bundle& main = Bundle::main();
    EXPECT_EQ(main.bundleIdentifier(), "com.quorvane.Deskloom");
    EXPECT_EQ(main.objectForInfoDictionaryKey("CFBundleName"), PropertyListValue("Deskloom"));
    EXPECT_EQ(main.objectForInfoDictionaryKey("CFBundleDisplayName"), PropertyListValue("Deskloom"));
    // Only the presence of the two version entries is checked, so a new version number leaves this
    // test passing.
    EXPECT_TRUE(main.objectForInfoDictionaryKey("CFBundleShortVersionString"));
    EXPECT_TRUE(main.objectForInfoDictionaryKey("CFBundleVersion"));
    EXPECT_FALSE(main.objectForInfoDictionaryKey("NoSuchKey"));
    EXPECT_EQ(main.bundleURL().lastPathComponent(), "Deskloom.app");
    ASSERT_TRUE(main.resourceURL());
    EXPECT_EQ(main.resourceURL()->path(), main.bundlePath() + "/Contents/Resources");
    ASSERT_TRUE(main.executableURL());
    EXPECT_EQ(main.executableURL()->path(), main.bundlePath() + "/Contents/MacOS/deskloom");
}

namespace {

// The main bundle as `program` sees it: its folder, identifier, version and executable.
std::vector<std::string> mainBundleSeenBy(const std::string& program) {
    // The helper is told by its one argument to print its main bundle, and its output comes back
    // through a pipe.
    auto process = Process::make();
    process->executableURL = URL::fileURLWithPath(program, false);
    process->arguments = {"main-bundle"};
    Pipe output;
    process->standardOutput = output;
    process->run();
    std::string text = output.fileHandleForReading().readDataToEndOfFile().toString();
    // Waiting comes after reading to the end: a child that fills the pipe blocks until someone
    // reads, so waiting first could leave both processes stuck.
    process->waitUntilExit();
    std::vector<std::string> lines;
    // Only text closed by a newline becomes a line, so "a\nb" gives just "a" and no output gives
    // an empty list.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// Writes the same three entries to the same path in either format, so a second call replaces the
// first file. The caller creates Contents beforehand.
void writeInfo(const URL& bundle, const std::string& version, PropertyListFormat format) {
    PropertyListEncoder::serialize(PropertyListValue::Dictionary{{"CFBundleIdentifier", "com.example.Helper"},
                                                                 {"CFBundleExecutable", "helper"},
                                                                 {"CFBundleShortVersionString", version}},
                                   format)
        .write(bundle.appendingPathComponent("Contents/Info.plist", false));
}

} // namespace

TEST(Bundle, TheMainBundleIsTheOneTheProgramRunsFromAsItsInfoPlistIsNow) {
    auto bundle = makeTestFolder("installed").appendingPathComponent("Helper.app", true);
    std::filesystem::create_directories(bundle.path() + "/Contents/MacOS");
    const std::string program = bundle.path() + "/Contents/MacOS/helper";
    // The helper is copied into Contents/MacOS because its place on disk is what ties it to this
    // bundle.
    std::filesystem::copy_file(FOUNDATION_TEST_HELPER, program);
    writeInfo(bundle, "2.3.4", PropertyListFormat::xml);
    EXPECT_EQ(mainBundleSeenBy(program),
              (std::vector<std::string>{bundle.path(), "com.example.Helper", "2.3.4", program}));
    // Another version put in its place is what the next start reads, in either stored form.
    writeInfo(bundle, "2.4.0", PropertyListFormat::binary);
    // Index 2 is the version, after the bundle's path and identifier. A new process is started for
    // this call, so nothing the first one read carries over.
    EXPECT_EQ(mainBundleSeenBy(program)[2], "2.4.0");

    // A program outside any bundle has the build's, as this one does.
    const Bundle& main = Bundle::main();
    // The expected version is taken from this process's own main bundle, not from a literal, and
    // is checked to be a string before it is dereferenced below.
    const auto version = main.objectForInfoDictionaryKey("CFBundleShortVersionString");
    ASSERT_TRUE(version && version->getIf<std::string>());
    EXPECT_EQ(mainBundleSeenBy(FOUNDATION_TEST_HELPER),
              (std::vector<std::string>{main.bundlePath(), "com.quorvane.Deskloom", *version->getIf<std::string>(),
                                        main.bundlePath() + "/Contents/MacOS/deskloom"}));
}

// Lays out a bundle folder afresh for each test, with its facts in Info.json, three language
// folders, one icon and a file outside the resources.
class OtherBundleTest : public testing::Test {
protected:
    void SetUp() override {
        folder = makeTestFolder("Other.app");
        std::filesystem::create_directories(folder.path() + "/Contents/Resources/en.lproj");
        std::filesystem::create_directories(folder.path() + "/Contents/Resources/de.lproj");
        std::filesystem::create_directories(folder.path() + "/Contents/Resources/Base.lproj");
        std::filesystem::create_directories(folder.path() + "/Contents/Resources/Icons");
        Data(R"({"CFBundleIdentifier": "com.example.Other", "CFBundleName": "Other", "LSUIElement": true,
                 "CFBundleExecutable": "Other", "Versions": [1, 2.5]})")
            .write(URL::fileURLWithPath(folder.path() + "/Contents/Info.json", false));
        Data("icon").write(URL::fileURLWithPath(folder.path() + "/Contents/Resources/Icons/app.png", false));
        // This is exactly where "../../secret" leads from Contents/Resources, so a refused lookup
        // can't be explained by a missing file.
        Data("{}").write(URL::fileURLWithPath(folder.path() + "/secret.json", false));
    }

    // Holds the root folder only until SetUp replaces it.
    URL folder = URL::fileURLWithPath("/", true);
};

TEST_F(OtherBundleTest, ReadsItsInfoDictionaryAndResources) {
    auto bundle = Bundle::atURL(folder);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundleIdentifier(), "com.example.Other");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("LSUIElement"), PropertyListValue(true));
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("Versions"),
              PropertyListValue(PropertyListValue::Array{1, 2.5}));
    // SetUp creates no Contents/MacOS, so the path comes from CFBundleExecutable whether or not
    // the program exists.
    EXPECT_EQ(bundle->executableURL()->path(), folder.path() + "/Contents/MacOS/Other");
    auto icon = bundle->url("app", "png", "Icons");
    ASSERT_TRUE(icon);
    EXPECT_EQ(Data::contentsOf(*icon).toString(), "icon");
    EXPECT_FALSE(bundle->url("missing", "png"));
    // A resource name never reaches outside the resource folder.
    EXPECT_FALSE(bundle->url("../../secret", "json"));
    // Names lose their .lproj ending and come sorted, with "Base" first because capitals sort
    // before small letters; Icons is left out.
    EXPECT_EQ(bundle->localizations(), (std::vector<std::string>{"Base", "de", "en"}));
}

TEST_F(OtherBundleTest, AFolderWithoutInfoIsStillABundleAndAMissingFolderIsNot) {
    auto empty = makeTestFolder("Empty.bundle");
    auto bundle = Bundle::atURL(empty);
    ASSERT_TRUE(bundle);
    EXPECT_FALSE(bundle->bundleIdentifier());
    // With no Contents/Resources inside, the bundle folder itself serves as the resource folder.
    EXPECT_EQ(bundle->resourceURL(), URL::fileURLWithPath(empty.path(), true));
    EXPECT_FALSE(Bundle::atURL(folder.appendingPathComponent("missing", true)));
}

TEST(Bundle, PrefersTheFirstMatchingLanguage) {
    const std::vector<std::string> available{"en", "fr", "zh-Hans"};
    struct Case {
        std::vector<std::string> preferences;
        const char* expected;
    };
    // Preferences are tried in order: "de" is not available, so "fr-CA" is tried and matches "fr"
    // without its region. "zh-Hans-CN" likewise shortens to "zh-Hans". When nothing matches, as
    // with "ja", the answer is "en", the first available here.
    const Case cases[] = {
        {{"fr", "de"}, "fr"},
        {{"de", "fr-CA"}, "fr"},
        {{"zh-Hans-CN"}, "zh-Hans"},
        {{"ja"}, "en"},
    };
    for (const auto& [preferences, expected] : cases) {
        EXPECT_EQ(Bundle::preferredLocalizations(available, preferences), std::vector<std::string>{expected});
    }
}

} // namespace BundleTests
