#pragma once

#include "Deskloom/App/DeskloomManageWindowLauncher.hpp"
#include "Deskloom/Permissions/PermissionManager.hpp"
#include "Deskloom/Preferences/DeskloomPreferences.hpp"
#include "Deskloom/Settings/DeskloomWorkspacePreferences.hpp"
#include "Workspace/Manage/ProfilesManageLauncher.hpp"
#include "Workspace/ProfilesEditor/WorkspaceProfilesViewModel.hpp"

#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/ImageIO/CGImageDestination.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"
#include "Workspace/Store/WorkspaceWindowIDRegistry.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace SettingsTesting {

// The running system's major version for one scope.
class SystemVersion {
public:
    explicit SystemVersion(int major)
        : previous_(Foundation::ProcessInfo::processInfo().operatingSystemVersion()),
          build_(Foundation::ProcessInfo::processInfo().operatingSystemBuild()) {
        Foundation::ProcessInfo::processInfo().setOperatingSystemVersion({major, 0, 0}, build_);
    }
    ~SystemVersion() { Foundation::ProcessInfo::processInfo().setOperatingSystemVersion(previous_, build_); }
    SystemVersion(const SystemVersion&) = delete;
    SystemVersion& operator=(const SystemVersion&) = delete;

private:
    Foundation::OperatingSystemVersion previous_;
    std::string build_;
};

// A fresh folder under the test run's root, which goes with the run.
inline std::filesystem::path settingsTestFolder(const std::string& prefix) {
    const char* root = std::getenv("DESKLOOM_TEST_ROOT");
    auto folder = std::filesystem::path(root ? root : std::filesystem::temp_directory_path().string()) /
                  (prefix + Foundation::UUID().uuidString());
    std::filesystem::create_directories(folder);
    return folder;
}

// A JPEG picture, a gradient from teal to violet, with the orientation stated.
inline Foundation::URL writtenPicture(std::size_t width, std::size_t height, std::int64_t orientation) {
    auto folder = settingsTestFolder("settings-picture-");
    auto url = Foundation::URL::fileURLWithPath((folder / "picture.jpg").string());
    std::vector<std::uint8_t> pixels(width * height * 4);
    for (std::size_t index = 0; index < width * height; ++index) {
        auto x = index % width;
        auto y = index / width;
        pixels[index * 4] = static_cast<std::uint8_t>(40 + x * 150 / width);
        pixels[index * 4 + 1] = static_cast<std::uint8_t>(150 - y * 100 / height);
        pixels[index * 4 + 2] = 190;
        pixels[index * 4 + 3] = 255;
    }
    auto image = std::make_shared<const CGImage>(width, height, std::move(pixels));
    auto destination = CGImageDestinationCreateWithURL(url, kUTTypeJPEG, 1, nullptr);
    CGImageDestinationAddImage(
        destination, image,
        CFValueCreate(CFValue(CFValue::Dictionary{{kCGImagePropertyOrientation, CFValue(orientation)}})));
    EXPECT_TRUE(CGImageDestinationFinalize(destination));
    return url;
}

// A settings page's world: the two-display Mac, preferences in a suite of their own and a profile store of its
// own. `show` puts a view into a window of the machine.
class SettingsViewTest : public ViewTestSupport::ViewTest {
protected:
    SettingsViewTest()
        : preferences(Deskloom::DeskloomPreferences::make(
              Foundation::UserDefaults::suite("SettingsTests-" + Foundation::UUID().uuidString()))),
          store(Workspace::WorkspaceStore::make("Settings-" + Foundation::UUID().uuidString(), nullptr,
                                                std::make_shared<Workspace::WorkspaceWindowIDRegistry>(), {},
                                                stashURL())) {}
    ~SettingsViewTest() override {
        if (window && !window->isClosed()) {
            window->close();
        }
        window.reset();
        Concurrency::MainActor::shared().drain();
    }

    static Foundation::URL stashURL() {
        return Foundation::URL::fileURLWithPath((settingsTestFolder("settings-stash-") / "stash.json").string());
    }

    // The view as the content of a new window of `size` points, in front.
    void show(QWidget* view, CGSize size, bool dark = false) {
        window = NSWindow::make(CGRectMake(200, 100, size.width, size.height),
                                NSWindowStyleMaskTitled | NSWindowStyleMaskClosable);
        window->setReleasedWhenClosed(false);
        window->setAppearance(NSAppearance::appearanceNamed(dark ? NSAppearanceNameDarkAqua : NSAppearanceNameAqua));
        // The host window draws its own background; the pages draw on it.
        window->setBackgroundColor(dark ? NSColor::colorWithWhite(0.16, 1) : NSColor::colorWithWhite(0.93, 1));
        NSWindowSetContentView(*window, view);
        window->makeKeyAndOrderFront();
    }

    static std::string outputPath(const std::string& name) {
        return (std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / name).string();
    }

    // The window as its PNG shows it, written next to the test program.
    ViewTestSupport::WindowPicture picturePNG(const std::string& name) const {
        ViewTestSupport::WindowPicture picture(*window);
        EXPECT_TRUE(picture.write(outputPath(name)));
        return picture;
    }
    // The grouped form's rows stand on a plate: a little darker than the window in the light appearance, a little
    // lighter in the dark one. Checked just before the leading edge of `control`, which must be drawn on it.
    static void expectOnPlate(const ViewTestSupport::WindowPicture& picture, const QWidget& page, const QWidget& control,
                              bool dark) {
        const QColor window = picture.at(page, QPointF(1, 1));
        const QColor plate = picture.at(control, QPointF(-5, control.height() / 2.0));
        const int difference = qGray(plate.rgb()) - qGray(window.rgb());
        if (dark) {
            EXPECT_GE(difference, 2) << "a lighter plate: " << plate.name().toStdString();
        } else {
            EXPECT_LE(difference, -2) << "a darker plate: " << plate.name().toStdString();
        }
        EXPECT_LE(std::abs(difference), 12) << "a faint plate";
        EXPECT_GT(picture.unlike(control, plate, 40), 20) << "the control is drawn";
    }

    // The Manage Workspaces window opened on the settings, as the host opens it: its model, null when it did not
    // open.
    Concurrency::Task<std::shared_ptr<Workspace::WorkspaceProfilesViewModel>> openManageWindow() {
        auto pages = std::make_shared<Deskloom::DeskloomWorkspacePreferences>(*preferences,
                                                                              Deskloom::PermissionManager::make());
        Deskloom::DeskloomManageWindowLauncher::showPreferences(store, pages, false);
        co_await settle();
        auto model = Workspace::ProfilesManageLauncher::shared()->viewModel();
        co_return model && model->presentingWindow() ? model : nullptr;
    }

    std::shared_ptr<Deskloom::DeskloomPreferences> preferences;
    std::shared_ptr<Workspace::WorkspaceStore> store;
    std::shared_ptr<NSWindow> window;
};

} // namespace SettingsTesting
