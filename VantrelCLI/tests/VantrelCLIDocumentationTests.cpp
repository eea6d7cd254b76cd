/*
 * Checks that the help documents can be reached in the resource bundle and that the search for a
 * bundle takes its candidates in order. The first test uses the documents' own URLs; the others
 * hand locate folders made for the test, so they do not depend on where the real bundle lies. A
 * failed search surfaces as a VantrelCLIResourceBundleError.
 */
#include "VantrelCLI/Grammar/VantrelCLIDocumentation.hpp"
#include "VantrelCLI/Grammar/VantrelCLIResourceBundle.hpp"

#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace VantrelCLIDocumentationTests {

using namespace VantrelCLI;

TEST(VantrelCLIDocumentation, HelpDocumentsAreInTheResourceBundle) {
    const auto& readme = VantrelCLIDocumentation::readmeURL();
    const auto& helpReadme = VantrelCLIDocumentation::helpReadmeURL();
    ASSERT_TRUE(readme.has_value());
    ASSERT_TRUE(helpReadme.has_value());
    EXPECT_EQ(readme->lastPathComponent(), "README.md");
    EXPECT_EQ(helpReadme->lastPathComponent(), "README-HELP.md");
    EXPECT_EQ(readme->deletingLastPathComponent().lastPathComponent(), "VantrelCLI_VantrelCLI.bundle");
    EXPECT_GT(std::filesystem::file_size(readme->path()), 0U);
    EXPECT_GT(std::filesystem::file_size(helpReadme->path()), 0U);
    // module hands out a reference to one shared object, so two calls give the same address.
    EXPECT_EQ(&VantrelCLIResourceBundle::module(), &VantrelCLIResourceBundle::module());
}

// A missing bundle is an error the caller can handle; the process goes on.
TEST(VantrelCLIResourceBundle, MissingBundleIsReportedAsAnError) {
    auto empty = makeTestFolder("no-bundle");
    try {
        // Three ways to miss: a candidate with no value, a folder that is there but empty, and a
        // path that was not created.
        VantrelCLIResourceBundle::locate({std::nullopt, empty, empty.appendingPathComponent("absent", true)});
        ADD_FAILURE() << "a bundle was found";
    } catch (const VantrelCLIResourceBundleError& error) {
        EXPECT_EQ(error.errorDescription(), "unable to find bundle named VantrelCLI_VantrelCLI");
    }
    EXPECT_THROW(VantrelCLIResourceBundle::locate({}), VantrelCLIResourceBundleError);
}

TEST(VantrelCLIResourceBundle, FirstCandidateHoldingTheBundleWins) {
    auto first = makeTestFolder("bundle-first");
    auto second = makeTestFolder("bundle-second");
    std::filesystem::create_directories(first.path() + "/VantrelCLI_VantrelCLI.bundle");
    std::filesystem::create_directories(second.path() + "/VantrelCLI_VantrelCLI.bundle");
    std::ofstream(second.path() + "/VantrelCLI_VantrelCLI.bundle/README.md") << "# second\n";

    auto bundle =
        VantrelCLIResourceBundle::locate({std::nullopt, makeTestFolder("bundle-none"), first, second});
    EXPECT_EQ(bundle.bundleURL().lastPathComponent(), "VantrelCLI_VantrelCLI.bundle");
    // README.md was written only to the second bundle, so its absence here proves that the first
    // was chosen. A bundle lacking a document does not send the search on.
    EXPECT_FALSE(bundle.url("README", "md").has_value());
    EXPECT_TRUE(VantrelCLIResourceBundle::locate({second}).url("README", "md").has_value());
}

} // namespace VantrelCLIDocumentationTests
