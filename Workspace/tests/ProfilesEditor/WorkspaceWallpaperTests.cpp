/*
 * Tests how a wallpaper index, held as a property list, becomes a picture URL and then a
 * thumbnail. The tables feed hand-built dictionaries to `resolve`, which picks the setting for a
 * display and space and checks its choice, file and appearance. Later tests start one step further
 * on: `thumbnailSource` turns a request into the file to read and a cache key, and `thumbnail`
 * decodes and scales that file. The fixture points the system files root and the index cache, both
 * of which outlive a single test, at fresh state before each test and resets them afterwards.
 */
#include "Workspace/ProfilesEditor/WorkspaceWallpaper.hpp"
#include "Workspace/tests/ProfilesEditor/WallpaperPictures.hpp"

#include "Platform/AppKit/NSImage.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Coding/PropertyListEncoder.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Files/SystemFiles.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace WorkspaceWallpaperTests {

using namespace Workspace;
using Foundation::PropertyListValue;
using Dict = PropertyListValue::Dictionary;
using Array = PropertyListValue::Array;

// Binary is the default because the helpers below use this for property lists nested as bytes
// inside another one; `writeIndex` asks for XML for the index file itself.
Foundation::Data plistData(const PropertyListValue& value,
                           Foundation::PropertyListFormat format = Foundation::PropertyListFormat::binary) {
    return Foundation::PropertyListEncoder::serialize(value, format);
}

// The format is passed explicitly, so the bytes are PNG whatever the extension, and a test can put
// one at a path ending in `.heic`. A failed ASSERT returns from this helper only: the calling test
// carries on with the failure recorded.
void writePNG(const Foundation::URL& url, int width, int height, QColor colour = Qt::blue) {
    std::filesystem::create_directories(std::filesystem::path(url.path()).parent_path());
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(url.path()), "PNG"));
}

// A choice of one provider with a file, and optional configuration and option values.
Dict setting(const std::string& provider, std::optional<std::string> relative,
             std::optional<Dict> configuration = std::nullopt, std::optional<PropertyListValue> options = std::nullopt) {
    Dict choice{{"Provider", provider}};
    if (relative) {
        // Without `relative` the choice has no `Files` key at all, which is a different input from
        // the empty `Files` array tested further down.
        choice["Files"] = Array{Dict{{"relative", *relative}}};
    }
    if (configuration) {
        // The configuration is serialized to data first, so the reader has to decode a second
        // property list inside the index. The option values below get the same treatment.
        choice["Configuration"] = plistData(*configuration);
    }
    Dict content{{"Choices", Array{choice}}};
    if (options) {
        // Option values sit beside `Choices` in the content, not inside the single choice as the
        // configuration does.
        content["EncodedOptionValues"] = plistData(*options);
    }
    return Dict{{"Desktop", Dict{{"Content", content}}}};
}

// Builds the nesting `values` > key > `picker` > `_0` > `id` in which an appearance is looked up.
// For example, ("appearance", "dark") makes the resolved appearance dark. The caller passes the
// result to `setting`, which serializes it.
PropertyListValue appearanceOptions(const std::string& key, const std::string& id) {
    return Dict{{"values", Dict{{key, Dict{{"picker", Dict{{"_0", Dict{{"id", id}}}}}}}}}};
}

// A wallpaper store and a system root of the test's own, with three pictures.
class WorkspaceWallpaper : public ::testing::Test {
protected:
    // The folders and URLs are member initializers, so they exist before this body runs. The cache
    // is cleared because an index parsed by an earlier test could otherwise be served for up to
    // thirty seconds.
    WorkspaceWallpaper() {
        Foundation::setSystemFilesRoot(systemRoot);
        writePNG(picture, 40, 20);
        writePNG(other, 40, 20, Qt::red);
        Workspace::WorkspaceWallpaper::resetIndexCache();
    }
    // Undoes the process-wide settings so that later tests see neither this root nor an index read
    // from this store.
    ~WorkspaceWallpaper() override {
        Foundation::setSystemFilesRoot(std::nullopt);
        Workspace::WorkspaceWallpaper::resetIndexCache();
    }

    // Resolves against an in-memory index, so the index file and its cache play no part. The size
    // is a fixed positive 100 by 50, since a zero width makes the result empty whatever the index
    // says.
    std::optional<WallpaperInfo> resolve(const Dict& index, const std::string& display = "DISPLAY",
                                         std::optional<std::string> space = std::string("SPACE"), bool dark = false) {
        return Workspace::WorkspaceWallpaper::resolve(index, display, space, storeDirectory, CGSizeMake(100, 50), dark, false);
    }
    // Writes to `Store/Index.plist` below the store directory, the place `loadIndex` reads from.
    // It accepts any property list value, not just a dictionary, so that a test can write an index
    // of the wrong kind.
    void writeIndex(const PropertyListValue& index) {
        auto url = storeDirectory.appendingPathComponent("Store", true).appendingPathComponent("Index.plist");
        std::filesystem::create_directories(std::filesystem::path(url.path()).parent_path());
        ASSERT_TRUE(Foundation::FileManager::defaultManager().createFile(
            url, plistData(index, Foundation::PropertyListFormat::xml)));
    }

    Foundation::URL storeDirectory = makeTestFolder("wallpaper-store");
    Foundation::URL systemRoot = makeTestFolder("system-root");
    Foundation::URL picture = makeTestFolder("pictures").appendingPathComponent("picture.png");
    // Derived from `picture`, so it must stay declared after it: members are initialized in
    // declaration order.
    Foundation::URL other = picture.deletingLastPathComponent().appendingPathComponent("other.png");
};

// Checks the order of precedence: the setting for all spaces and displays, then the space's entry
// for the display, then the space's own desktop, then the top-level entry for the display. In each
// row `picture` is the right answer and `other`, where present, is the one a wrong order would
// return.
TEST_F(WorkspaceWallpaper, SettingIsChosenByTheFirstRuleThatApplies) {
    auto image = [](const Foundation::URL& url) {
        return setting("com.apple.wallpaper.choice.image", url.absoluteString());
    };
    struct Case {
        const char* name;
        Dict index;
        // Empty means that no space is known; the lookup then uses the empty text as the key, as
        // one row shows.
        std::optional<std::string> space;
        std::optional<Foundation::URL> expected;
    };
    // Two rows mark the limits of falling back. A setting that was chosen but has no usable
    // desktop ends the search with nothing, while a single non-dictionary value among the spaces
    // discards all of them, so the search goes on to the top-level displays.
    const Case cases[] = {
        {"all spaces and displays wins",
         Dict{{"AllSpacesAndDisplays", image(picture)},
              {"Spaces", Dict{{"SPACE", Dict{{"Displays", Dict{{"DISPLAY", image(other)}}}}}}},
              {"Displays", Dict{{"DISPLAY", image(other)}}}},
         "SPACE", picture},
        {"the space's display entry",
         Dict{{"Spaces", Dict{{"SPACE", Dict{{"Displays", Dict{{"DISPLAY", image(picture)}}}}}}},
              {"Displays", Dict{{"DISPLAY", image(other)}}}},
         "SPACE", picture},
        {"the space's own desktop when its displays lack the display",
         Dict{{"Spaces", Dict{{"SPACE", [&] {
                                   // Gives the space both a desktop of its own and a `Displays`
                                   // entry that names only another display, so the lookup by
                                   // display has to miss before the desktop is used.
                                   auto space = image(picture);
                                   space["Displays"] = Dict{{"ELSEWHERE", image(other)}};
                                   return space;
                               }()}}},
              {"Displays", Dict{{"DISPLAY", image(other)}}}},
         "SPACE", picture},
        {"the top-level display entry when the space has no desktop",
         Dict{{"Spaces", Dict{{"SPACE", Dict{{"Displays", Dict{}}}}}}, {"Displays", Dict{{"DISPLAY", image(picture)}}}},
         "SPACE", picture},
        {"no space key looks under the empty text", Dict{{"Spaces", Dict{{"", image(picture)}}}}, std::nullopt, picture},
        {"a chosen setting without a usable desktop does not fall back",
         Dict{{"AllSpacesAndDisplays", Dict{{"Desktop", "not a dictionary"}}}, {"Displays", Dict{{"DISPLAY", image(other)}}}},
         "SPACE", std::nullopt},
        {"one stray value spoils the spaces",
         Dict{{"Spaces", Dict{{"SPACE", image(other)}, {"JUNK", 3}}}, {"Displays", Dict{{"DISPLAY", image(picture)}}}},
         "SPACE", picture},
        {"nothing for the display", Dict{{"Displays", Dict{{"ELSEWHERE", image(picture)}}}}, "SPACE", std::nullopt},
    };
    for (const auto& c : cases) {
        auto info = resolve(c.index, "DISPLAY", c.space);
        // Comparing optionals checks the rows that expect nothing in the same way as those that
        // expect a URL.
        EXPECT_EQ(info ? std::optional(info->url) : std::nullopt, c.expected) << c.name;
    }
}

// Holds the place of the setting constant and varies its content: provider, files, configuration
// and option values. Each rejected row departs from a working one in one respect, so the name of
// the row tells what caused the rejection.
TEST_F(WorkspaceWallpaper, ChoicesFilesAndAppearances) {
    using Appearance = WallpaperInfo::Appearance;
    // The provider row gives no file, so the URL must come from this fixed path under the system
    // root. `resolve` does not decode the picture, so a small PNG under the `.heic` name is
    // enough.
    auto theme = systemRoot.appendingPathComponent(
        "System/Library/ExtensionKit/Extensions/NeptuneOneWallpaper.appex/Contents/Resources/TahoeLight.heic");
    writePNG(theme, 8, 8);
    // The thumbnail is named after the asset id, and the id has to be a real UUID: the row with
    // "not-a-uuid" resolves to nothing.
    auto assetID = Foundation::UUID().uuidString();
    auto aerial = storeDirectory.appendingPathComponent("aerials/thumbnails/" + assetID + ".png");
    writePNG(aerial, 8, 8);
    Dict imageChoice{{"Provider", "com.apple.wallpaper.choice.image"},
                     {"Files", Array{Dict{{"relative", picture.absoluteString()}}}}};
    // Both choices are the same valid one, so only their number can be the reason for the
    // rejection.
    Dict twoChoices{{"Desktop", Dict{{"Content", Dict{{"Choices", Array{imageChoice, imageChoice}}}}}}};
    // `Files` is present but empty, which sends the lookup to the `url` dictionary inside the
    // serialized configuration.
    Dict configured{{"Provider", "com.apple.wallpaper.choice.dynamic"},
                    {"Files", Array{}},
                    {"Configuration", plistData(Dict{{"url", Dict{{"relative", picture.absoluteString()}}}})}};
    Dict emptyFiles{{"Desktop", Dict{{"Content", Dict{{"Choices", Array{configured}}}}}}};
    struct Case {
        const char* name;
        Dict chosen;
        std::optional<Foundation::URL> url;
        // The default lets rows leave the appearance out. It is compared only when something
        // resolves.
        Appearance appearance = Appearance::automatic;
    };
    const Case cases[] = {
        {"the system extension's light picture", setting("com.apple.NeptuneOneExtension", std::nullopt), theme},
        {"empty files: the configuration's url", emptyFiles, picture},
        {"a bare path is no file URL", setting("com.apple.wallpaper.choice.image", picture.path()), std::nullopt},
        {"a missing file", setting("com.apple.wallpaper.choice.image", picture.absoluteString() + "x"), std::nullopt},
        {"two choices", twoChoices, std::nullopt},
        {"an unknown provider", setting("com.example.other", picture.absoluteString()), std::nullopt},
        {"an aerial asset", setting("com.apple.wallpaper.choice.aerials", std::nullopt, Dict{{"assetID", assetID}}), aerial},
        {"an aerial asset id that is no UUID",
         setting("com.apple.wallpaper.choice.aerials", std::nullopt, Dict{{"assetID", "not-a-uuid"}}), std::nullopt},
        {"values without an appearance stay automatic",
         setting("com.apple.wallpaper.choice.image", picture.absoluteString(), std::nullopt, Dict{{"values", Dict{}}}),
         picture},
        {"a dark appearance",
         setting("com.apple.wallpaper.choice.image", picture.absoluteString(), std::nullopt,
                 appearanceOptions("appearance", "dark")),
         picture, Appearance::dark},
        {"the aerial variant before the appearance",
         setting("com.apple.wallpaper.choice.image", picture.absoluteString(), std::nullopt,
                 Dict{{"values", Dict{{"aerialVariant", Dict{{"picker", Dict{{"_0", Dict{{"id", "light"}}}}}}},
                                      {"appearance", Dict{{"picker", Dict{{"_0", Dict{{"id", "dark"}}}}}}}}}}),
         picture, Appearance::light},
        {"an unknown appearance",
         setting("com.apple.wallpaper.choice.image", picture.absoluteString(), std::nullopt,
                 appearanceOptions("appearance", "sepia")),
         std::nullopt},
        {"option values without values",
         setting("com.apple.wallpaper.choice.image", picture.absoluteString(), std::nullopt, Dict{{"other", 1}}),
         std::nullopt},
    };
    for (const auto& c : cases) {
        // The highest-ranking key is used so that the rules for spaces and displays cannot affect
        // the outcome.
        auto info = resolve(Dict{{"AllSpacesAndDisplays", c.chosen}});
        ASSERT_EQ(info ? std::optional(info->url) : std::nullopt, c.url) << c.name;
        if (info) {
            EXPECT_EQ(info->appearance, c.appearance) << c.name;
        }
    }
    // The same image setting resolves at 100 by 50 in the table above, so the zero width alone
    // empties the result.
    auto zeroSize = Workspace::WorkspaceWallpaper::resolve(
        Dict{{"AllSpacesAndDisplays", setting("com.apple.wallpaper.choice.image", picture.absoluteString())}}, "DISPLAY",
        std::nullopt, storeDirectory, CGSizeMake(0, 50), false, false);
    EXPECT_FALSE(zeroSize);
}

// Each request names the light picture, and the file name is swapped when the effective appearance
// is dark. An explicit appearance beats the view: a dark view with the light appearance still gets
// `TahoeLight.heic`. Neither picture is written here, so the choice does not depend on the files
// being there.
TEST_F(WorkspaceWallpaper, ExtensionPictureFollowsTheEffectiveAppearance) {
    auto resources = Workspace::WorkspaceWallpaper::extensionResourcesURL();
    auto light = resources.appendingPathComponent("TahoeLight.heic");
    struct Case {
        bool viewDark;
        WallpaperInfo::Appearance appearance;
        const char* expected;
    };
    const Case cases[] = {{false, WallpaperInfo::Appearance::automatic, "TahoeLight.heic"},
                          {true, WallpaperInfo::Appearance::automatic, "TahoeDark.heic"},
                          {false, WallpaperInfo::Appearance::dark, "TahoeDark.heic"},
                          {true, WallpaperInfo::Appearance::light, "TahoeLight.heic"}};
    for (const auto& c : cases) {
        auto source = Workspace::WorkspaceWallpaper::thumbnailSource({light, CGSizeMake(10, 10), c.viewDark, false, c.appearance});
        ASSERT_TRUE(source);
        EXPECT_EQ(source->first.lastPathComponent(), c.expected);
        // Only the last path component may change; the folder stays the extension's resources
        // folder.
        EXPECT_EQ(source->first.deletingLastPathComponent().path(), resources.path());
    }
}

// Thumbnails named after a subcategory are replaced by an asset of that subcategory which matches
// the wanted appearance and orientation and has a file on disk.
TEST_F(WorkspaceWallpaper, AerialThumbnailsFollowTheManifest) {
    auto thumbnails = storeDirectory.appendingPathComponent("aerials/thumbnails", true);
    auto id = [] { return Foundation::UUID().uuidString(); };
    // `missingFile` gets a manifest entry but no PNG, unlike the other three.
    std::string darkLandscape = id(), darkPortrait = id(), lightOnly = id(), missingFile = id();
    for (const auto& asset : {darkLandscape, darkPortrait, lightOnly}) {
        writePNG(thumbnails.appendingPathComponent(asset + ".png"), 4, 4);
    }
    writePNG(thumbnails.appendingPathComponent("Coast.png"), 4, 4);
    writePNG(thumbnails.appendingPathComponent("Desert.png"), 4, 4);
    writePNG(thumbnails.appendingPathComponent("Plain.png"), 4, 4);
    // The inner braces around `subcategory` make a JSON array with one element, while the pairs in
    // `variant` make an object.
    auto asset = [](std::string assetID, std::string subcategory, std::string appearance, std::string orientation) {
        return nlohmann::json{{"id", assetID},
                              {"subcategories", {subcategory}},
                              {"variant", {{"appearance", appearance}, {"orientation", orientation}}}};
    };
    // The order matters: the portrait asset without a file comes before the one with a file, so
    // taking the first match without checking the disk would fail the test.
    nlohmann::json manifest{{"assets",
                             {asset(missingFile, "Coast", "dark", "portrait"), asset(darkLandscape, "Coast", "dark", "landscape"),
                              asset(darkPortrait, "Coast", "dark", "portrait"), asset(lightOnly, "Desert", "light", "landscape")}}};
    auto manifestFolder = storeDirectory.appendingPathComponent("aerials", true).appendingPathComponent("manifest", true);
    std::filesystem::create_directories(manifestFolder.path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the first lookup reads the file.
    std::ofstream(manifestFolder.appendingPathComponent("entries.json").path()) << manifest.dump();

    // Reduces the source to its file name without extension, which is either an asset id or the
    // base name that was asked for.
    auto source = [&](const std::string& base, bool dark, bool portrait) -> std::optional<std::string> {
        auto found = Workspace::WorkspaceWallpaper::thumbnailSource(
            {thumbnails.appendingPathComponent(base + ".png"), CGSizeMake(10, 10), dark, portrait});
        return found ? std::optional(found->first.deletingPathExtension().lastPathComponent()) : std::nullopt;
    };
    EXPECT_EQ(source("Coast", true, false), darkLandscape);
    // The portrait asset without a file is skipped for the next portrait one.
    EXPECT_EQ(source("Coast", true, true), darkPortrait);
    // `Coast.png` exists, yet it is not used as a fallback: once the manifest knows the
    // subcategory, a missing appearance means no source. Only a name the manifest lacks, such as
    // `Plain`, keeps its own file.
    EXPECT_EQ(source("Coast", false, false), std::nullopt) << "only dark assets";
    EXPECT_EQ(source("Desert", true, false), std::nullopt) << "only light assets";
    EXPECT_EQ(source("Plain", true, false), "Plain") << "no subcategory: the thumbnail itself";
}

// Pins the exact key text, in which the fields are separated by bars. A change to its format
// breaks this test even if the caching still works.
TEST_F(WorkspaceWallpaper, CacheKeyNamesTheSourceAndTheRendering) {
    // The file does not exist, which still yields a source, with 0.0 in the key's second field.
    // The `/./` shows that the path is normalized before it enters the key.
    auto missing = Foundation::URL::fileURLWithPath("/A/./b.heic");
    auto source = Workspace::WorkspaceWallpaper::thumbnailSource({missing, CGSizeMake(312, 208), false, false});
    ASSERT_TRUE(source);
    EXPECT_EQ(source->second, "file:///A/b.heic|0.0|312.0|208.0|false|false");
    // The view is light but the appearance is dark, and the key's fifth field is true: it records
    // the effective appearance, so requests that render alike can share a key. The last field
    // follows the portrait flag.
    auto dark = Workspace::WorkspaceWallpaper::thumbnailSource(
        {missing, CGSizeMake(312.5, 208), false, true, WallpaperInfo::Appearance::dark});
    EXPECT_EQ(dark->second, "file:///A/b.heic|0.0|312.5|208.0|true|true");
    EXPECT_FALSE(Workspace::WorkspaceWallpaper::thumbnailSource({missing, CGSizeMake(312, -1), false, false}));
}

// Walks through one cache lifetime: FIRST is read at 0 seconds, is still served at 29 although the
// file has changed, and gives way to SECOND at 30. Failed reads are never kept, so the read after
// a failure goes to the file at once.
TEST_F(WorkspaceWallpaper, IndexIsReadOncePerThirtySecondsAndAgainAfterAFailure) {
    Concurrency::TestRuntime::run([this]() -> Concurrency::Task<void> {
        auto displayOf = [&](const std::string& display) { return Dict{{"Displays", Dict{{display, Dict{}}}}}; };
        auto readDisplays = [&] {
            auto index = Workspace::WorkspaceWallpaper::loadIndex(storeDirectory);
            // Returns the whole `Displays` dictionary, whose single key tells which version of the
            // file was parsed.
            return index ? std::optional(index->at("Displays")) : std::nullopt;
        };
        EXPECT_FALSE(readDisplays()) << "no file";
        writeIndex(displayOf("FIRST"));
        EXPECT_EQ(readDisplays(), PropertyListValue(Dict{{"FIRST", Dict{}}})) << "a failure is not kept";
        writeIndex(displayOf("SECOND"));
        co_await Concurrency::sleep(Concurrency::seconds(29));
        EXPECT_EQ(readDisplays(), PropertyListValue(Dict{{"FIRST", Dict{}}})) << "still the parsed index";
        // 29 + 1 makes exactly 30 seconds since the read, so this fixes the boundary: at 30 the
        // entry is already stale.
        co_await Concurrency::sleep(Concurrency::seconds(1));
        EXPECT_EQ(readDisplays(), PropertyListValue(Dict{{"SECOND", Dict{}}}));
        // A well-formed property list of the wrong kind. The expired SECOND must not be served in
        // its place, and THIRD must then be read without any waiting.
        writeIndex(PropertyListValue(Array{}));
        co_await Concurrency::sleep(Concurrency::seconds(30));
        EXPECT_FALSE(readDisplays()) << "an index that is no dictionary";
        writeIndex(displayOf("THIRD"));
        EXPECT_EQ(readDisplays(), PropertyListValue(Dict{{"THIRD", Dict{}}}));
    });
}

TEST_F(WorkspaceWallpaper, ThumbnailsAreSharedWhileHeldAndFitTheTarget) {
    // The picture is 40 by 20, so this target is exactly half of it in both directions.
    WallpaperInfo small{picture, CGSizeMake(20, 10), false, false};
    auto first = Workspace::WorkspaceWallpaper::thumbnail(small);
    ASSERT_TRUE(first);
    EXPECT_LE(first->size().width, 20);
    EXPECT_LE(first->size().height, 10);
    // Compares pointers, so an equal but separately decoded image would fail.
    EXPECT_EQ(Workspace::WorkspaceWallpaper::thumbnail(small), first) << "one decode while the image is held";

    auto large = Workspace::WorkspaceWallpaper::thumbnail({picture, CGSizeMake(400, 400), false, false});
    ASSERT_TRUE(large);
    EXPECT_EQ(large->size().width, 40) << "never enlarged";
    EXPECT_EQ(large->size().height, 20);

    // A replaced picture has a new modification time and so renders again.
    std::filesystem::last_write_time(picture.path(),
                                     std::filesystem::last_write_time(picture.path()) + std::chrono::seconds(5));
    // `first` is still held here, so a different image proves that the key has changed and not
    // merely that the old entry had expired.
    auto replaced = Workspace::WorkspaceWallpaper::thumbnail(small);
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced, first);

    // The weak pointer has to be taken before the resets. Once both strong references are gone, it
    // expires only if the cache itself holds no owning reference.
    std::weak_ptr<NSImage> released = replaced;
    replaced.reset();
    first.reset();
    EXPECT_TRUE(released.expired()) << "the cache keeps no image alive";
    // A missing file can still have a source and a key, but decoding it gives no thumbnail.
    EXPECT_FALSE(Workspace::WorkspaceWallpaper::thumbnail({picture.appendingPathExtension("gone"), CGSizeMake(20, 10), false, false}));
}

// The colour of a thumbnail's middle pixel, or nothing without a thumbnail.
std::optional<TestImages::RGBA> middleColour(const std::shared_ptr<NSImage>& image) {
    if (!image) {
        return std::nullopt;
    }
    auto pixels = image->CGImageForProposedRect(nullptr, nullptr, {});
    if (!pixels) {
        return std::nullopt;
    }
    // Integer division picks the pixel just past the centre: a 16 by 10 image is read at (8, 5),
    // well away from edges that scaling could blend.
    return TestImages::pixelAt(pixels, pixels->width() / 2, pixels->height() / 2);
}

// Checks which image of a multi-image HEIC is shown, given a tag that names the light one under
// "l" and the dark one under "d". Each image has one flat colour, so the middle pixel identifies
// it.
TEST_F(WorkspaceWallpaper, DynamicPicturesShowTheirLightOrDarkImage) {
    using WallpaperPictures::desktopIndices;
    using TestImages::RGBA;
    const RGBA red = TestImages::red, green = TestImages::green, blue = TestImages::blue;
    // Indices count from zero: over red, green and blue, 1 selects green for light and 2 selects
    // blue for dark.
    const auto lightAndDark = desktopIndices({{"l", 1}, {"d", 2}});
    struct Case {
        const char* name;
        WallpaperPictures::HEICPicture picture;
        std::optional<RGBA> light;
        std::optional<RGBA> dark;
    };
    // An index outside the images empties only its own side, whereas one that is not an integer
    // makes the whole tag unusable, so the dark side is lost too. Indices refer to the position in
    // the file even when the primary image is another one: with primary 2, "l" at 0 still gives
    // red.
    const Case cases[] = {
        {"the tag names both", {{red, green, blue}, 32, 20, 0, lightAndDark}, green, blue},
        {"the tag on a primary image that is not the first", {{red, green, blue}, 32, 20, 2, desktopIndices({{"l", 0}, {"d", 1}})}, red, green},
        {"no dark image named", {{red, green}, 32, 20, 0, desktopIndices({{"l", 1}})}, green, std::nullopt},
        {"an index past the images", {{red, green}, 32, 20, 0, desktopIndices({{"l", 0}, {"d", 2}})}, red, std::nullopt},
        {"a negative index", {{red, green}, 32, 20, 0, desktopIndices({{"l", -1}, {"d", 1}})}, std::nullopt, green},
        {"an index that is no integer", {{red, green}, 32, 20, 0, desktopIndices({{"l", "1"}, {"d", 1}})}, std::nullopt, std::nullopt},
        {"no tag", {{red, green}, 32, 20, 0, std::nullopt}, std::nullopt, std::nullopt},
        {"a tag that is no Base64", {{red, green}, 32, 20, 0, std::string("%%%")}, std::nullopt, std::nullopt},
        {"a tag that is no property list", {{red, green}, 32, 20, 0, Foundation::Data(std::string("text")).base64EncodedString()}, std::nullopt, std::nullopt},
        {"one image needs no tag", {{blue}, 32, 20, 0, std::nullopt}, blue, blue},
    };
    auto url = picture.deletingLastPathComponent().appendingPathComponent("dynamic.heic");
    // `c` has to be a reference into the array: `&c - cases` below is its row number, which spaces
    // the modification times a second apart.
    for (const auto& c : cases) {
        ASSERT_TRUE(WallpaperPictures::writeHEIC(url.path(), c.picture)) << c.name;
        // A new modification time per picture, so no thumbnail of the previous one is served.
        std::filesystem::last_write_time(url.path(), std::filesystem::file_time_type::clock::now() +
                                                         std::chrono::seconds(&c - cases));
        for (bool dark : {false, true}) {
            auto image = Workspace::WorkspaceWallpaper::thumbnail({url, CGSizeMake(16, 10), dark, false});
            auto colour = middleColour(image);
            auto expected = dark ? c.dark : c.light;
            // Stops the test on a mismatch, so `*expected` below is read only when both colours
            // are present.
            ASSERT_EQ(colour.has_value(), expected.has_value()) << c.name << (dark ? " dark" : " light");
            if (colour) {
                // Compares with a tolerance, since encoding and scaling may shift a colour
                // slightly.
                EXPECT_TRUE(colour->near(*expected, 40)) << c.name << (dark ? " dark " : " light ") << *colour;
                EXPECT_EQ(image->size().width, 16) << c.name;
            }
        }
    }
}

// Each system file holds one image without a tag, so a difference between light and dark can only
// come from which file was read. The second half covers scaling and a truncated file.
TEST_F(WorkspaceWallpaper, SystemPicturesAreDecodedFromHEICAndADamagedOneGivesNoImage) {
    auto resources = Workspace::WorkspaceWallpaper::extensionResourcesURL();
    ASSERT_TRUE(WallpaperPictures::writeHEIC(resources.appendingPathComponent("TahoeLight.heic").path(), {{TestImages::white}, 32, 20, 0, std::nullopt}));
    ASSERT_TRUE(WallpaperPictures::writeHEIC(resources.appendingPathComponent("TahoeDark.heic").path(), {{TestImages::black}, 32, 20, 0, std::nullopt}));
    auto light = resources.appendingPathComponent("TahoeLight.heic");
    // The request names the light file; black in the result shows that the dark one was decoded
    // instead.
    auto inDark = middleColour(Workspace::WorkspaceWallpaper::thumbnail({light, CGSizeMake(8, 5), true, false}));
    ASSERT_TRUE(inDark);
    EXPECT_TRUE(inDark->near(TestImages::black, 40)) << *inDark;
    auto inLight = middleColour(Workspace::WorkspaceWallpaper::thumbnail({light, CGSizeMake(8, 5), false, false}));
    ASSERT_TRUE(inLight);
    EXPECT_TRUE(inLight->near(TestImages::white, 40)) << *inLight;

    auto defaultPicture = Workspace::WorkspaceWallpaper::defaultDesktopURL();
    ASSERT_TRUE(WallpaperPictures::writeHEIC(defaultPicture.path(), {{TestImages::red}, 64, 40, 0, std::nullopt}));
    auto full = Workspace::WorkspaceWallpaper::thumbnail({defaultPicture, CGSizeMake(100, 100), false, false});
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size().width, 64) << "never enlarged";
    // The width is the limit: 16 / 64 is a quarter, and a quarter of 40 gives the height of 10.
    auto reduced = Workspace::WorkspaceWallpaper::thumbnail({defaultPicture, CGSizeMake(16, 16), false, false});
    ASSERT_TRUE(reduced);
    EXPECT_EQ(reduced->size().width, 16);
    EXPECT_EQ(reduced->size().height, 10);

    auto bytes = Foundation::Data::contentsOf(defaultPicture);
    Foundation::writeFileAtomically(defaultPicture.path(), std::string(bytes.view().substr(0, bytes.size() / 3)), false);
    // This size was not requested before, so neither of the two thumbnails still held above can
    // answer for the truncated file.
    EXPECT_FALSE(Workspace::WorkspaceWallpaper::thumbnail({defaultPicture, CGSizeMake(20, 20), false, false}));
}

} // namespace WorkspaceWallpaperTests
