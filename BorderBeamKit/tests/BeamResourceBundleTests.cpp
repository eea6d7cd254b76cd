/*
 * Checks how the module's resource bundle is looked up among candidate folders, and what the built
 * bundle holds. The lookup tests make their own folders on disk, put a label file in each bundle
 * and read it back through the bundle that was found, so the label tells which candidate won. The
 * last test turns to the real bundle and its shader library.
 */
#include "BorderBeamKit/Shaders/BeamShaders.hpp"
#include "BorderBeamKit/Support/resource_bundle_accessor.hpp"
#include "BorderBeamKit/tests/BeamTesting.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace BeamResourceBundleTests {

namespace {

using namespace BorderBeamKit;

// A folder holding the module's bundle, marked with `label`.
Foundation::URL folderWithBeamBundle(const std::string& label) {
    auto folder = makeTestFolder("beam-candidate");
    auto bundle = folder.path() + "/Deskloom_BorderBeamKit.bundle";
    std::filesystem::create_directories(bundle);
    // The temporary stream closes at the end of this statement, so the label is on disk before the
    // folder is used.
    std::ofstream(bundle + "/label.txt") << label;
    return folder;
}

std::string bundleLabel(const Foundation::Bundle& bundle) {
    // The lookup result is dereferenced unchecked, so the bundle must hold label.txt; reading
    // stops at white space, so a label must be one word.
    std::ifstream stream(bundle.url("label", "txt")->path());
    std::string label;
    stream >> label;
    return label;
}

TEST(BeamResourceBundle, TheFirstCandidateHoldingTheBundleWins) {
    auto mainResources = folderWithBeamBundle("main");
    auto nextToCode = folderWithBeamBundle("code");
    auto empty = makeTestFolder("beam-empty");
    auto found = locateBeamResourceBundle({mainResources, nextToCode});
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(bundleLabel(*found), "main");
    // An absent candidate and a folder without the bundle are passed over; the labelled folders
    // are swapped to show that order decides.
    found = locateBeamResourceBundle({std::nullopt, empty, nextToCode, mainResources});
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(bundleLabel(*found), "code");
}

TEST(BeamResourceBundle, NoBundleAnywhereIsLoggedAndGivesNothing) {
    const std::string message = "unable to find bundle named Deskloom_BorderBeamKit";
    long before = BorderBeamTesting::beamLogCount(message);
    auto empty = makeTestFolder("beam-nowhere");
    EXPECT_FALSE(locateBeamResourceBundle({std::nullopt, empty}).has_value());
    EXPECT_FALSE(locateBeamResourceBundle({}).has_value());
    // Both failed lookups log once each, the one with no candidates included.
    EXPECT_EQ(BorderBeamTesting::beamLogCount(message), before + 2);
    EXPECT_EQ(BorderBeamTesting::beamLogCount(message + " (searched: " + empty.path()), 1);
}

// The build puts the bundle among the main bundle's resources with the parameter file and the shader library.
TEST(BeamResourceBundle, TheBuiltBundleHoldsTheFileAndTheLibrary) {
    const auto& bundle = beamResourceBundle();
    ASSERT_TRUE(bundle.has_value());
    // Comparing addresses shows that repeated calls return the same object, not an equal copy.
    EXPECT_EQ(&bundle, &beamResourceBundle());
    EXPECT_EQ(bundle->bundleURL().lastPathComponent(), "Deskloom_BorderBeamKit.bundle");
    EXPECT_EQ(bundle->bundleURL().deletingLastPathComponent().path(), Foundation::Bundle::main().resourceURL()->path());
    EXPECT_TRUE(bundle->url("beam-spec", "json").has_value());
    const auto& library = beamShaderLibrary();
    EXPECT_EQ(library.functionNames(), (std::vector<std::string>{"beamBlobLayer", "beamRotateLayer"}));
    EXPECT_TRUE(library.function("beamBlobLayer").has_value());
    EXPECT_TRUE(library.function("beamRotateLayer").has_value());
    EXPECT_FALSE(library.function("beamOther").has_value());
}

} // namespace

} // namespace BeamResourceBundleTests
