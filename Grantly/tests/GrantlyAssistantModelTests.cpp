/*
 * Checks the assistant's model without showing a card: the panes' values and links, the host
 * application's name and icon, and how the System Settings window is chosen and converted. The
 * pane checks are plain calls, while the others use a fixture with a simulated machine. The
 * snapshot tests widen step by step, from one hand-made window entry, through the conversion of
 * coordinates, to the machine's real window list. In the last one, once System Settings is open,
 * each batch of window changes is given time to settle before the snapshot is read again.
 */
#include "Grantly/Assistant/GrantlyHostApp.hpp"
#include "Grantly/Assistant/GrantlyPanel.hpp"
#include "Grantly/Assistant/SettingsWindowSnapshot.hpp"

#include "Grantly/tests/GrantlySupport.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Platform/CoreGraphics/CGWindowList.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"

#include <cmath>

namespace GrantlyAssistantModelTests {

using namespace ViewTestSupport;
using GrantlySupport::sameFrame;
using Grantly::GrantlyPanel;
using Grantly::grantlyPanelFromRawValue;
using Grantly::rawValue;
using Grantly::settingsURL;
using Grantly::title;
using Concurrency::Task;

// MARK: - Panes

TEST(GrantlyPanel, RawValuesTitlesAndLinks) {
    struct Case {
        GrantlyPanel panel;
        const char* raw;
        const char* title;
        const char* url;
    };
    const Case cases[] = {
        {GrantlyPanel::accessibility, "Privacy_Accessibility", "Accessibility",
         "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_Accessibility"},
        {GrantlyPanel::screenRecording, "Privacy_ScreenCapture", "Screen Recording",
         "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_ScreenCapture"},
    };
    for (const auto& test : cases) {
        // Adds the row's raw value to any failure message, as all rows share the same checks.
        SCOPED_TRACE(test.raw);
        EXPECT_EQ(rawValue(test.panel), test.raw);
        // Checked in both directions, so a raw value that can be written but not read back fails
        // here.
        EXPECT_EQ(grantlyPanelFromRawValue(test.raw), test.panel);
        EXPECT_EQ(title(test.panel), test.title);
        EXPECT_EQ(settingsURL(test.panel).absoluteString(), test.url);
        EXPECT_EQ(settingsURL(test.panel).scheme(), "x-apple.systempreferences");
    }
    // Near misses that must not match: no text, wrong case, a pane outside the enum, the
    // enumerator's name instead of its raw value, and a trailing space. The lookup is exact and
    // does no trimming.
    for (const char* other : {"", "privacy_accessibility", "Privacy_Automation", "accessibility", "Privacy_Accessibility "}) {
        EXPECT_EQ(grantlyPanelFromRawValue(other), std::nullopt) << other;
    }
    // Unequal values may share a hash in general; this pins that these two do not.
    EXPECT_NE(std::hash<GrantlyPanel>()(GrantlyPanel::accessibility), std::hash<GrantlyPanel>()(GrantlyPanel::screenRecording));
}

// MARK: - Host application

class GrantlyHostApp : public ViewTest {
protected:
    // A bundle folder "<name>.app" with the given info dictionary.
    Foundation::Bundle bundleWithInfo(const std::string& fileName, const nlohmann::json& info) {
        auto& files = Foundation::FileManager::defaultManager();
        auto folder = machine->root().appendingPathComponent("Hosts", true).appendingPathComponent(fileName, true);
        // The folder has to exist before the file can be written into it. The name test uses one
        // file name for all its rows, so each new Info.json must replace the previous one.
        files.createDirectory(folder.appendingPathComponent("Contents", true), true);
        files.createFile(folder.appendingPathComponent("Contents", true).appendingPathComponent("Info.json"),
                         Foundation::Data(info.dump()));
        // Dereferenced without a check: a folder not recognised as a bundle is a broken set-up,
        // not a case under test.
        return *Foundation::Bundle::atURL(folder);
    }
};

TEST_F(GrantlyHostApp, TheNameFallsBackFromDisplayNameToBundleNameToFileName) {
    struct Case {
        const char* name;
        nlohmann::json info;
        const char* expected;
    };
    // Present but empty differs from absent: an empty display name is kept, whereas a number in
    // its place is skipped like a missing key.
    const Case cases[] = {
        {"display name wins", {{"CFBundleDisplayName", "Loom Pro"}, {"CFBundleName", "Loom"}}, "Loom Pro"},
        {"an empty display name counts", {{"CFBundleDisplayName", ""}, {"CFBundleName", "Loom"}}, ""},
        {"a display name that is no text is skipped", {{"CFBundleDisplayName", 7}, {"CFBundleName", "Loom"}}, "Loom"},
        {"bundle name", {{"CFBundleName", "Loom"}}, "Loom"},
        {"neither: the file name without .app", nlohmann::json::object(), "Weaver Tool"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The namespace is needed because the fixture has the same name as the type it tests.
        auto app = Grantly::GrantlyHostApp::fromBundle(bundleWithInfo("Weaver Tool.app", test.info));
        EXPECT_EQ(app.displayName, test.expected);
        // The URL keeps the ".app" ending even in the row where the display name drops it.
        EXPECT_EQ(app.bundleURL.lastPathComponent(), "Weaver Tool.app");
        // Stops here on a null icon, which the next lines would dereference. The size is 48 by 48
        // although none of the dictionaries names an icon.
        ASSERT_TRUE(app.icon);
        EXPECT_EQ(app.icon->size().width, 48);
        EXPECT_EQ(app.icon->size().height, 48);
    }
}

// MARK: - System Settings window

// The world's displays: Left (0, 0, 1440 by 900, menu bar 24) and Right (1440, 0, 1280 by 800, menu bar 24).
class SettingsWindowSnapshot : public ViewTest {
protected:
    CFValue windowInfo(std::int64_t pid, std::int64_t layer, std::optional<CFValue> bounds) {
        CFValue::Dictionary info{{kCGWindowOwnerPID, CFValue(pid)}, {kCGWindowLayer, CFValue(layer)}};
        // Leaves the key out altogether when there are no bounds, which is a different case from
        // bounds of the wrong type.
        if (bounds) {
            info[kCGWindowBounds] = *bounds;
        }
        return CFValue(info);
    }
    // Builds the dictionary form in which a window list reports bounds.
    static CFValue bounds(double x, double y, double width, double height) {
        return CFValue(CGRectCreateDictionaryRepresentation(CGRectMake(x, y, width, height)));
    }
    // Opens the Accessibility pane and waits for System Settings to be in front.
    Task<Simulator::PID> openSettings() {
        machine->openSystemSettingsURL(settingsURL(GrantlyPanel::accessibility).absoluteString());
        co_await Concurrency::sleep(Concurrency::seconds(1));
        co_await settle();
        // Returns whichever application is in front after the wait, so the result is the pid of
        // System Settings only if it has come forward by then.
        co_return *machine->frontmostApplication();
    }
};

TEST_F(SettingsWindowSnapshot, AnEntryQualifiesOnlyAsAnOrdinaryWindowOfTheOwnerAboveTheSizeLimits) {
    struct Case {
        const char* name;
        std::int64_t pid;
        std::int64_t layer;
        std::optional<CFValue> bounds;
        bool qualifies;
    };
    // The first row qualifies and the next six each spoil one thing about it. Both size limits are
    // exclusive: 320 wide or 240 high fails, 321 by 241 passes. The last row has no X or Y and
    // still qualifies on its size.
    const Case cases[] = {
        {"an ordinary window", 42, 0, bounds(100, 100, 715, 620), true},
        {"another owner", 43, 0, bounds(100, 100, 715, 620), false},
        {"a floating layer", 42, 3, bounds(100, 100, 715, 620), false},
        {"bounds that are no dictionary", 42, 0, CFValue("100 100 715 620"), false},
        {"no bounds", 42, 0, std::nullopt, false},
        {"exactly 320 wide", 42, 0, bounds(100, 100, 320, 620), false},
        {"exactly 240 high", 42, 0, bounds(100, 100, 715, 240), false},
        {"just above both limits", 42, 0, bounds(100, 100, 321, 241), true},
        {"missing values count as zero", 42, 0, CFValue(CFValue::Dictionary{{"Width", CFValue(500.0)}, {"Height", CFValue(400.0)}}), true},
    };
    run([&]() -> Task<void> {
        for (const auto& test : cases) {
            SCOPED_TRACE(test.name);
            // The 42 is the owner asked for, so the entry with pid 43 is turned down although its
            // window is otherwise fine.
            auto snapshot = Grantly::SettingsWindowSnapshot::fromWindowInfo(windowInfo(test.pid, test.layer, test.bounds), 42);
            EXPECT_EQ(snapshot.has_value(), test.qualifies);
            if (snapshot) {
                EXPECT_EQ(snapshot->pid, 42);
            }
        }
        co_return;
    });
}

TEST_F(SettingsWindowSnapshot, ConvertsWithTheDisplayTheWindowOverlapsMost) {
    run([&]() -> Task<void> {
        auto screens = NSScreen::screens();
        // The CO_ form is needed because the ordinary ASSERT macros use a plain return, which a
        // coroutine does not allow.
        CO_ASSERT_EQ(screens.size(), 2u);
        CGRect leftVisible = screens[0]->visibleFrame(), rightVisible = screens[1]->visibleFrame();
        struct Case {
            const char* name;
            CGRect bounds;
            CGRect frame;
            CGRect visible;
        };
        // Window lists count y downwards from the top, AppKit upwards from the bottom. Both
        // screens have their top at 900, so the two windows across the displays get y = 900 - 100
        // - 400 = 400 either way, and only the visible frame tells which display was chosen. The
        // second of them has 540 points on the left and 260 on the right. A window on no display
        // keeps its bounds unflipped and gets the main screen's visible frame.
        const Case cases[] = {
            // Flipped on the left display: y = 900 - 100 - 600.
            {"on the left display", CGRectMake(100, 100, 700, 600), CGRectMake(100, 200, 700, 600), leftVisible},
            // The right display's screen spans y 100…900: y = 900 - 50 - 500.
            {"on the right display", CGRectMake(1500, 50, 600, 500), CGRectMake(1500, 350, 600, 500), rightVisible},
            // 340 points on the left, 460 on the right: the right display converts it.
            {"across both, mostly right", CGRectMake(1100, 100, 800, 400), CGRectMake(1100, 400, 800, 400), rightVisible},
            {"across both, mostly left", CGRectMake(900, 100, 800, 400), CGRectMake(900, 400, 800, 400), leftVisible},
            {"on no display", CGRectMake(5000, 5000, 400, 300), CGRectMake(5000, 5000, 400, 300),
             NSScreen::mainScreen()->visibleFrame()},
        };
        for (const auto& test : cases) {
            SCOPED_TRACE(test.name);
            auto converted = Grantly::SettingsWindowSnapshot::convertWindowBounds(test.bounds);
            EXPECT_TRUE(sameFrame(converted.frame, test.frame))
                << converted.frame.origin.x << "," << converted.frame.origin.y;
            EXPECT_TRUE(sameFrame(converted.visibleFrame, test.visible));
        }
        co_return;
    });
}

TEST_F(SettingsWindowSnapshot, FollowsTheLargestWindowOnlyWhileSystemSettingsIsInFront) {
    run([&]() -> Task<void> {
        // A faceless copy of System Settings started first, with the biggest window of all: never chosen.
        Simulator::ProcessSpec faceless;
        faceless.name = "System Settings Helper";
        faceless.executablePath = "/System/Applications/System Settings.app/Contents/MacOS/Helper";
        // Shares the bundle identifier of System Settings, so a search by identifier alone could
        // settle on this process; its activation policy is what sets it apart.
        faceless.bundleIdentifier = Simulator::Machine::systemSettingsBundleIdentifier;
        faceless.activationPolicy = Simulator::ActivationPolicy::prohibited;
        faceless.isApplication = true;
        faceless.connectToWindowServer = true;
        auto helper = machine->startProcess(faceless);
        machine->createWindow(helper, Simulator::WindowSpec::titled("Helper", CGRectMake(0, 30, 1400, 860)));

        EXPECT_EQ(Grantly::SettingsWindowSnapshot::current(), std::nullopt); // the editor is in front
        auto pid = co_await openSettings();
        auto windows = machine->systemSettingsWindows();
        CO_ASSERT_EQ(windows.size(), 1u);
        auto snapshot = Grantly::SettingsWindowSnapshot::current();
        CO_ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->pid, pid);
        // The simulated window has top-left coordinates, so it is converted before being compared
        // with the snapshot's frame.
        EXPECT_TRUE(sameFrame(snapshot->frame, machine->appKitRect(machine->window(windows[0])->bounds)));

        // A larger second window wins; a window of equal area behind it does not.
        auto larger = machine->createWindow(pid, Simulator::WindowSpec::titled("Larger", CGRectMake(200, 100, 800, 700)));
        // 800 by 700 and 700 by 800 both cover 560,000 square points. Sending this one to the back
        // makes the order decide: on a tie the window further forward is kept.
        auto equalBehind = machine->createWindow(pid, Simulator::WindowSpec::titled("Equal", CGRectMake(300, 150, 700, 800)));
        machine->sendWindowToBack(equalBehind);
        co_await settle();
        snapshot = Grantly::SettingsWindowSnapshot::current();
        CO_ASSERT_TRUE(snapshot);
        EXPECT_TRUE(sameFrame(snapshot->frame, machine->appKitRect(machine->window(larger)->bounds)));

        // A small window and a floating one do not count, however large.
        machine->closeWindow(larger);
        machine->closeWindow(equalBehind);
        // Exactly 320 wide, this window just misses the limit, and the 900 by 700 one fails on its
        // level alone. With the two larger windows closed, no candidate is left.
        machine->setWindowBounds(windows[0], CGRectMake(360, 140, 320, 620));
        auto floating = machine->createWindow(pid, Simulator::WindowSpec::titled("Floating", CGRectMake(100, 100, 900, 700)));
        machine->setWindowLevel(floating, 3);
        co_await settle();
        EXPECT_EQ(Grantly::SettingsWindowSnapshot::current(), std::nullopt);

        // Another application in front: nothing, whatever System Settings shows.
        machine->setWindowBounds(windows[0], CGRectMake(360, 140, 715, 620));
        machine->activateApplication(editorPID());
        co_await settle();
        EXPECT_EQ(Grantly::SettingsWindowSnapshot::current(), std::nullopt);
    });
}

} // namespace GrantlyAssistantModelTests
