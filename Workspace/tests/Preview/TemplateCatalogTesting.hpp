#pragma once

#include "Workspace/Templates/AppAdapter.hpp"
#include "Workspace/tests/TemplateTesting.hpp"
#include "Workspace/tests/WorkspaceTestSupport.hpp"

#include "Platform/TestSupport/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// The shared template catalog's two folders, emptied before each test and put back to the shipped set after it,
// and a recorded window of one application for the template editors to work on.
namespace TemplateCatalogTesting {

using namespace Workspace;

inline void clearTemplateFolders() {
    auto& adapter = AppAdapter::shared();
    for (const auto& folder : {adapter.customTemplateDirectoryURL(), adapter.templateDirectoryURL()}) {
        std::filesystem::remove_all(folder.path());
        std::filesystem::create_directories(folder.path());
    }
    adapter.invalidateTemplateCache();
}

// After a test: the shipped set back in the official folder, as the shared catalog made it, so later tests of the
// process find the folder as it always is outside these tests.
inline void restoreShippedTemplates() {
    clearTemplateFolders();
    auto& adapter = AppAdapter::shared();
    if (auto updater = adapter.templateUpdater()) {
        try {
            updater->seedBundledTemplates();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the shipped templates could not be put back: " << error.what();
        }
    }
    adapter.invalidateTemplateCache();
}

// Writes a template file into the custom or the official folder; the catalog reads both again.
inline Foundation::URL addTemplate(bool custom, const std::string& name, const std::string& text) {
    auto& adapter = AppAdapter::shared();
    auto file = TemplateTesting::writeFile(custom ? adapter.customTemplateDirectoryURL()
                                                  : adapter.templateDirectoryURL(),
                                           name + ".yaml", text);
    adapter.invalidateTemplateCache();
    return file;
}

// An official template for every "com.example." application, with all four operations.
inline const std::string officialEditor =
    "bundleIds: ['com\\.example\\..*']\nargs: one\ncaptureArguments:\n  shell: echo capture\nresolveWindow:\n  "
    "shell: echo resolve\nlaunchApplication:\n  appleScript: launch it\nopenNewWindow:\n  shell: new window\n";

class TemplateCatalogTest : public ::testing::Test {
protected:
    TemplateCatalogTest() {
        TestSupport::qtApplication();
        clearTemplateFolders();
        window.appInfo.localizedName = "Notes";
    }
    ~TemplateCatalogTest() override { restoreShippedTemplates(); }

    // A binding over `window` that counts its writes.
    SwiftUI::Binding<AXWindowSnapshot> windowBinding() {
        return {[this] { return window; },
                [this](AXWindowSnapshot next) {
                    window = std::move(next);
                    ++windowWrites;
                }};
    }

    AXWindowSnapshot window = WorkspaceTesting::window("com.example.Editor");
    int windowWrites = 0;
};

} // namespace TemplateCatalogTesting
