#include "Platform/AppKit/NSSavePanel.hpp"
#include "Platform/AppKit/NSScriptedPresenter.hpp"
#include "Platform/AppKit/NSWorkspace+DesktopPictures.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"

namespace NSOpenPanelApplicationBundlesTests {

using namespace ViewTestSupport;
using Concurrency::Task;

class NSOpenPanelApplicationBundles : public ViewTest {
protected:
    Simulator::ApplicationSpec application(std::string bundleIdentifier, std::string name) {
        Simulator::ApplicationSpec spec;
        spec.bundleIdentifier = std::move(bundleIdentifier);
        spec.name = std::move(name);
        return spec;
    }
};

// An application bundle is a folder the panel offers as one file: taken where files of its type are, even when
// folders are not; a plain folder is not.
TEST_F(NSOpenPanelApplicationBundles, ChosenAsFilesOfTheirType) {
    run([&]() -> Task<void> {
        NSScriptedPresenter::Installation scripted;
        auto first = machine->installApplication(application("com.example.first", "First"));
        auto second = machine->installApplication(application("com.example.second", "Second"));
        auto panel = NSOpenPanel::openPanel();
        panel->setCanChooseFiles(true);
        panel->setCanChooseDirectories(false);
        panel->setAllowsMultipleSelection(true);
        panel->setAllowedContentTypes({"com.apple.application-bundle"});
        scripted->answerNextSavePanel(NSModalResponseOK, {second, first});
        EXPECT_EQ(co_await panel->runModal(), NSModalResponseOK);
        EXPECT_EQ(panel->URLs(), (std::vector<Foundation::URL>{second, first})) << "in the order chosen";
        scripted->answerNextSavePanel(NSModalResponseOK, {first.deletingLastPathComponent()});
        EXPECT_EQ(co_await panel->runModal(), NSModalResponseCancel) << "a folder that is no bundle";
        panel->setCanChooseFiles(false);
        scripted->answerNextSavePanel(NSModalResponseOK, {first});
        EXPECT_EQ(co_await panel->runModal(), NSModalResponseCancel) << "no files chosen at all";
    });
}

TEST_F(NSOpenPanelApplicationBundles, DesktopPicturesPerDisplayAndTheGenericIcon) {
    auto screens = NSScreen::screens();
    ASSERT_EQ(screens.size(), 2u);
    auto& workspace = NSWorkspace::sharedWorkspace();
    EXPECT_EQ(NSWorkspaceDesktopImageURLForScreen(workspace, *screens[0]), std::nullopt) << "none until set";
    auto picture = Foundation::URL::fileURLWithPath("/tmp/right.jpg");
    machine->setDesktopPicture(2, picture);
    EXPECT_EQ(NSWorkspaceDesktopImageURLForScreen(workspace, *screens[1]), picture);
    EXPECT_EQ(NSWorkspaceDesktopImageURLForScreen(workspace, *screens[0]), std::nullopt);
    machine->setDesktopPicture(2, std::nullopt);
    EXPECT_EQ(NSWorkspaceDesktopImageURLForScreen(workspace, *screens[1]), std::nullopt) << "none on demand";
    auto detached = NSScreen::make(CGRectMake(0, 0, 10, 10), CGRectMake(0, 0, 10, 10), {}, "Nowhere");
    EXPECT_EQ(NSWorkspaceDesktopImageURLForScreen(workspace, *detached), std::nullopt);

    auto pixels = [](const std::shared_ptr<NSImage>& image) {
        auto cgImage = image ? image->CGImageForProposedRect(nullptr, nullptr, {}) : nullptr;
        return cgImage ? cgImage->pixels() : std::vector<std::uint8_t>{};
    };
    auto generic = pixels(NSWorkspaceIconForContentType(workspace, "com.apple.application-bundle"));
    EXPECT_FALSE(generic.empty());
    EXPECT_EQ(pixels(NSWorkspaceIconForContentType(workspace, "com.apple.application-bundle")), generic);
    EXPECT_NE(pixels(NSWorkspaceIconForContentType(workspace, "public.folder")), generic);
}

} // namespace NSOpenPanelApplicationBundlesTests
