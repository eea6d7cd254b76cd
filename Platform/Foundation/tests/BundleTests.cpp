#include "Platform/Foundation/Bundle/Bundle.hpp"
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
    EXPECT_TRUE(main.objectForInfoDictionaryKey("CFBundleShortVersionString"));
    EXPECT_TRUE(main.objectForInfoDictionaryKey("CFBundleVersion"));
    EXPECT_FALSE(main.objectForInfoDictionaryKey("NoSuchKey"));
    EXPECT_EQ(main.bundleURL().lastPathComponent(), "Deskloom.app");
    ASSERT_TRUE(main.resourceURL());
    EXPECT_EQ(main.resourceURL()->path(), main.bundlePath() + "/Contents/Resources");
}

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
        Data("{}").write(URL::fileURLWithPath(folder.path() + "/secret.json", false));
    }

    URL folder = URL::fileURLWithPath("/", true);
};

TEST_F(OtherBundleTest, ReadsItsInfoDictionaryAndResources) {
    auto bundle = Bundle::atURL(folder);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundleIdentifier(), "com.example.Other");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("LSUIElement"), PropertyListValue(true));
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("Versions"),
              PropertyListValue(PropertyListValue::Array{1, 2.5}));
    EXPECT_EQ(bundle->executableURL()->path(), folder.path() + "/Contents/MacOS/Other");
    auto icon = bundle->url("app", "png", "Icons");
    ASSERT_TRUE(icon);
    EXPECT_EQ(Data::contentsOf(*icon).toString(), "icon");
    EXPECT_FALSE(bundle->url("missing", "png"));
    // A resource name never reaches outside the resource folder.
    EXPECT_FALSE(bundle->url("../../secret", "json"));
    EXPECT_EQ(bundle->localizations(), (std::vector<std::string>{"Base", "de", "en"}));
}

TEST_F(OtherBundleTest, AFolderWithoutInfoIsStillABundleAndAMissingFolderIsNot) {
    auto empty = makeTestFolder("Empty.bundle");
    auto bundle = Bundle::atURL(empty);
    ASSERT_TRUE(bundle);
    EXPECT_FALSE(bundle->bundleIdentifier());
    EXPECT_EQ(bundle->resourceURL(), URL::fileURLWithPath(empty.path(), true));
    EXPECT_FALSE(Bundle::atURL(folder.appendingPathComponent("missing", true)));
}

TEST(Bundle, PrefersTheFirstMatchingLanguage) {
    const std::vector<std::string> available{"en", "fr", "zh-Hans"};
    struct Case {
        std::vector<std::string> preferences;
        const char* expected;
    };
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
