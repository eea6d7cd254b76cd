/*
 * Checks how icon sets are made from a path, cached, and chosen for an application record. The
 * tests write small bundles to disk whose icon has one known red value, so the red of a drawn
 * pixel tells which picture was used. Sizes are read from the image representations, and sharing
 * is checked by comparing the returned sets themselves.
 */
#include "Platform/AppKit/NSImage.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/ImageIO/CGImageDestination.hpp"
#include "WindowTools/Applications/AppIconSet.hpp"
#include "WindowTools/Applications/ApplicationInfo.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace AppIconSetTests {

using namespace WindowTools;

namespace {
// Precondition: the environment variable is set, since a path cannot be built from the null that
// `getenv` returns otherwise.
std::filesystem::path testRoot() { return std::filesystem::path(std::getenv("DESKLOOM_TEST_ROOT")) / "icons"; }

// The pixel size of an image's largest representation.
std::pair<std::int64_t, std::int64_t> pixels(const std::shared_ptr<NSImage>& image) {
    std::pair<std::int64_t, std::int64_t> largest{0, 0};
    for (const auto& representation : image->representations()) {
        // Only widths are compared, and the first of equal widths stays. An image without
        // representations gives 0 × 0, which matches none of the expected sizes.
        if (representation->pixelsWide() > largest.first) {
            largest = {representation->pixelsWide(), representation->pixelsHigh()};
        }
    }
    return largest;
}

// An application bundle whose Info names an icon file of one solid colour.
std::string bundleWithIcon(const std::string& name, std::uint8_t red) {
    auto bundle = testRoot() / (name + ".app");
    std::filesystem::create_directories(bundle / "Contents/Resources");
    // The stream is a temporary, so the file is closed and complete at the end of this statement.
    // The icon is named without an extension although the file below is `AppIcon.png`, so the
    // lookup has to find the file from the bare name.
    std::ofstream(bundle / "Contents/Info.json")
        << R"({"CFBundleIdentifier": "com.example.)" << name << R"(", "CFBundleIconFile": "AppIcon"})";
    // Four bytes a pixel make 1024 bytes, all zero at first. Setting the first and fourth of each
    // group gives an opaque pure red of the chosen strength.
    std::vector<std::uint8_t> rgba(16 * 16 * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = red;
        rgba[i + 3] = 255;
    }
    auto image = std::make_shared<const CGImage>(16, 16, std::move(rgba));
    auto destination = CGImageDestinationCreateWithURL(
        Foundation::URL::fileURLWithPath((bundle / "Contents/Resources/AppIcon.png").string()), "public.png", 1, nullptr);
    CGImageDestinationAddImage(destination, image, nullptr);
    // Finalizing completes the image file; until then the bundle has no usable icon.
    EXPECT_TRUE(CGImageDestinationFinalize(destination));
    return bundle.string();
}

std::uint8_t firstRed(const std::shared_ptr<NSImage>& image) {
    for (const auto& representation : image->representations()) {
        if (auto cg = representation->CGImage(); cg && cg->hasPixels()) {
            auto& bytes = cg->pixels();
            // Reads the first byte of the centre pixel: in a 64 × 64 image, row 32 and column 32.
            // The row length is taken from the image, because rows may be padded beyond width
            // times four.
            return bytes[(cg->height() / 2) * cg->bytesPerRow() + (cg->width() / 2) * 4];
        }
    }
    return 0;
}
} // namespace

TEST(AppIconSet, IconsAreKeptAtTwoSizesAndSharedWhileCached) {
    auto path = bundleWithIcon("Shared", 200);
    auto first = AppIconSet::forPath(path);
    EXPECT_EQ(first, AppIconSet::forPath(path));
    EXPECT_EQ(first->path, path);
    // Each icon's largest representation has twice the pixels of its nominal size: 256 for 128 and
    // 64 for 32.
    EXPECT_EQ(pixels(first->icon128), (std::pair<std::int64_t, std::int64_t>{256, 256}));
    EXPECT_EQ(pixels(first->icon32), (std::pair<std::int64_t, std::int64_t>{64, 64}));
    // The 16-pixel source is scaled up to 64, so a difference of 2 is allowed for rounding.
    EXPECT_NEAR(firstRed(first->icon32), 200, 2) << "the bundle's own icon file is used";

    // Beyond 50 sets the oldest are made again on their next lookup.
    for (int i = 0; i < 50; ++i) {
        // The first set and 50 fillers make 51, one over the limit, and the first is the oldest of
        // them.
        AppIconSet::forPath("/Applications/Filler" + std::to_string(i) + ".app");
    }
    // `first` is still held here, so a newly made set cannot take its place in memory and look
    // like the same one.
    EXPECT_NE(first, AppIconSet::forPath(path));
}

TEST(AppIconSet, RecordsChooseBundleThenExecutableThenGeneric) {
    auto bundlePath = bundleWithIcon("Chooser", 90);
    auto executable = Foundation::URL::fileURLWithPath("/usr/local/bin/tool");
    ApplicationInfo withBoth{-1, "com.example.chooser", "Chooser", Foundation::URL::fileURLWithPath(bundlePath), executable};
    ApplicationInfo executableOnly{-1, "", "tool", std::nullopt, executable};
    ApplicationInfo neither{-1, "", "nothing", std::nullopt, std::nullopt};
    EXPECT_EQ(withBoth.iconSet()->path, bundlePath);
    EXPECT_EQ(executableOnly.iconSet()->path, "/usr/local/bin/tool");
    EXPECT_EQ(neither.iconSet(), AppIconSet::generic());
    EXPECT_EQ(AppIconSet::generic()->path, NSImageNameApplicationIcon);
    EXPECT_EQ(pixels(withBoth.largeIcon()), (std::pair<std::int64_t, std::int64_t>{256, 256}));
    // The same path always draws the same picture.
    EXPECT_EQ(firstRed(executableOnly.smallIcon()), firstRed(AppIconSet::forPath("/usr/local/bin/tool")->icon32));
}

} // namespace AppIconSetTests
