#include "Workspace/Manage/ProfilesManageLauncher.hpp"
#include "Workspace/Manage/WorkspaceProfilesManageView.hpp"
#include "Workspace/Manage/WorkspaceProfilesPanel.hpp"
#include "Workspace/tests/ProfilesEditor/ProfilesEditorTesting.hpp"

#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSMenuItem.hpp"
#include "Platform/AppKit/NSWindowResponding.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/SwiftUI/Views/NSHostingView.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

namespace ProfilesManageLauncherTests {

using namespace ProfilesEditorTesting;

class ProfilesManageLauncherTest : public ProfilesEditorTest {
protected:
    ProfilesManageLauncherTest() {
        (void)TestSupport::qtApplication();
        storeProfiles();
    }
    ~ProfilesManageLauncherTest() override {
        // The shared launcher outlives the test: its window goes with it.
        if (auto panel = launcher()->window()) {
            panel->closeDiscardingContent();
        }
        settle();
    }
    static const std::shared_ptr<ProfilesManageLauncher>& launcher() { return ProfilesManageLauncher::shared(); }
    static void settle() {
        for (int round = 0; round < 3; ++round) {
            Concurrency::MainActor::shared().drain();
            QCoreApplication::processEvents();
        }
    }
    static int openPanels() {
        int count = 0;
        for (const auto& window : NSApplication::shared().windows()) {
            if (dynamic_cast<WorkspaceProfilesPanel*>(window.get()) && window->isVisible()) {
                ++count;
            }
        }
        return count;
    }
    std::shared_ptr<WorkspaceStore> otherStore(const std::string& name) {
        return WorkspaceStore::make(storeName + "-" + name, nullptr, registry, {},
                                    makeTestFolder(name).appendingPathComponent("stash.json"));
    }
    static std::shared_ptr<NSEvent> key(std::string characters, NSEventModifierFlags flags) {
        NSEvent::Fields fields;
        fields.type = NSEventTypeKeyDown;
        fields.characters = characters;
        fields.charactersIgnoringModifiers = characters;
        fields.modifierFlags = flags;
        return std::make_shared<NSEvent>(fields);
    }


};

TEST_F(ProfilesManageLauncherTest, ReusesTheWindowForTheSameStoreAndReplacesItForAnother) {
    launcher()->showProfile(store, home.id);
    settle();
    auto first = launcher()->window();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->identifier(), "Vantrel Workspace Profiles");
    EXPECT_EQ(first->title(), "Manage Workspaces");
    EXPECT_EQ(launcher()->viewModel()->selectedProfileID(), home.id);
    // The profile page shows the profile's name where the window's title would be.
    EXPECT_EQ(first->titleVisibility(), NSWindowTitleVisibility::hidden);

    launcher()->showProfile(store, work.id);
    settle();
    EXPECT_EQ(launcher()->window(), first);
    EXPECT_EQ(launcher()->viewModel()->selectedProfileID(), work.id);

    auto other = otherStore("other");
    launcher()->showProfile(other);
    settle();
    ASSERT_TRUE(launcher()->window());
    EXPECT_NE(launcher()->window(), first);
    EXPECT_EQ(launcher()->viewModel()->store(), other);
    // Nothing stored: the empty state, under the window's own title.
    EXPECT_EQ(launcher()->window()->titleVisibility(), NSWindowTitleVisibility::visible);
    EXPECT_TRUE(first->isClosed());
    EXPECT_EQ(openPanels(), 1);
}

TEST_F(ProfilesManageLauncherTest, TheWindowGrowsToItsContentsMinimumSoNothingHangsOutside) {
    launcher()->showProfile(store, home.id);
    settle();
    auto panel = launcher()->window();
    ASSERT_TRUE(panel);
    auto content = panel->contentRectForFrameRect(panel->frame()).size;
    // Asked for 800 x 732; the sidebar's 230 and the detail column's 720 x 758 are the least the content takes.
    EXPECT_EQ(content.width, 950);
    EXPECT_EQ(content.height, 758);
    QWidget* hosting = NSWindowContentView(*panel);
    ASSERT_TRUE(hosting);
    auto* hostingView = dynamic_cast<NSHostingView*>(hosting);
    ASSERT_TRUE(hostingView);
    QWidget* root = hostingView->rootView();
    ASSERT_TRUE(dynamic_cast<WorkspaceProfilesManageView*>(root));
    EXPECT_EQ(root->size(), hosting->size());
    EXPECT_EQ(hosting->size(), QSize(950, 758));
    // The profile's form fits its column: nothing of it lies beyond the window's right edge.
    auto* sections = root->findChild<QWidget*>("detailFormSections");
    ASSERT_TRUE(sections);
    EXPECT_LE(sections->mapTo(root, QPoint(sections->width(), 0)).x(), root->width());

    // Made larger by hand, the content follows; asked smaller again, the window stops at the minimum.
    panel->setContentSize(CGSizeMake(1100, 800));
    EXPECT_EQ(root->size(), QSize(1100, 800));
    panel->setContentSize(CGSizeMake(800, 732));
    EXPECT_EQ(panel->contentRectForFrameRect(panel->frame()).size, CGSizeMake(950, 758));
}

// Depth first, the values of the elements with that role under an element.
void collectValues(const AXUIElementRef& element, const std::string& role, std::vector<std::string>& values) {
    CFTypeRef children;
    if (AXUIElementCopyAttributeValue(element, "AXChildren", &children) != kAXErrorSuccess) {
        return;
    }
    for (const auto& entry : *children->getIf<CFValue::Array>()) {
        auto child = AXUIElementFromCFValue(entry);
        CFTypeRef value;
        if (AXUIElementCopyAttributeValue(child, "AXRole", &value) == kAXErrorSuccess && value->getIf<std::string>() &&
            *value->getIf<std::string>() == role) {
            CFTypeRef text;
            const bool has = AXUIElementCopyAttributeValue(child, "AXValue", &text) == kAXErrorSuccess &&
                             text->getIf<std::string>();
            values.push_back(has ? *text->getIf<std::string>() : std::string("<no value>"));
        }
        collectValues(child, role, values);
    }
}

TEST_F(ProfilesManageLauncherTest, TheProfileNameFieldIsPublishedAsATextFieldWithTheName) {
    launcher()->showProfile(store, home.id);
    settle();
    auto panel = launcher()->window();
    ASSERT_TRUE(panel);
    auto* content = WidgetWindowContent::contentOfWindow(*panel);
    ASSERT_TRUE(content);
    content->publishAccessibility();
    std::vector<std::string> fields;
    auto application = AXUIElementCreateApplication(::getpid());
    CFTypeRef windows;
    ASSERT_EQ(AXUIElementCopyAttributeValue(application, "AXWindows", &windows), kAXErrorSuccess);
    for (const auto& entry : *windows->getIf<CFValue::Array>()) {
        collectValues(AXUIElementFromCFValue(entry), "AXTextField", fields);
    }
    EXPECT_NE(std::find(fields.begin(), fields.end(), home.name), fields.end()) << ::testing::PrintToString(fields);
}

TEST_F(ProfilesManageLauncherTest, BackToBackReplacementsLeaveOnePanel) {
    launcher()->showProfile(store);
    settle();
    auto second = otherStore("second");
    auto third = otherStore("third");
    launcher()->showProfile(second);
    launcher()->showProfile(third);
    settle();
    EXPECT_EQ(openPanels(), 1);
    ASSERT_TRUE(launcher()->viewModel());
    EXPECT_EQ(launcher()->viewModel()->store(), third);
}

// Closed as a person closes it (the close button and Command-W perform the close, Escape cancels), the window goes
// with its model, nothing of it is held any more, and the next show opens a new one.
TEST_F(ProfilesManageLauncherTest, AWindowClosedThroughItsModelGoesAndTheNextShowOpensANewOne) {
    const std::vector<std::pair<const char*, void (*)(WorkspaceProfilesPanel&)>> ways{
        {"performClose", [](WorkspaceProfilesPanel& panel) { panel.performClose(); }},
        {"cancelOperation", [](WorkspaceProfilesPanel& panel) { panel.cancelOperation(); }}};
    for (const auto& [name, close] : ways) {
        SCOPED_TRACE(name);
        launcher()->showProfile(store, home.id);
        settle();
        std::weak_ptr<WorkspaceProfilesViewModel> model = launcher()->viewModel();
        ASSERT_TRUE(launcher()->window());
        close(*launcher()->window());
        settle();
        EXPECT_FALSE(launcher()->window());
        EXPECT_TRUE(model.expired());
        EXPECT_EQ(openPanels(), 0);

        launcher()->showProfile(store, work.id);
        settle();
        ASSERT_TRUE(launcher()->window());
        EXPECT_FALSE(launcher()->window()->isClosed());
        EXPECT_EQ(launcher()->viewModel()->selectedProfileID(), work.id);
        EXPECT_EQ(openPanels(), 1);
        launcher()->window()->closeDiscardingContent();
        settle();
    }
}

TEST_F(ProfilesManageLauncherTest, UndoAndRedoKeysReachTheModelOnlyWithCommandAndShift) {
    launcher()->showProfile(store, work.id);
    settle();
    auto panel = launcher()->window();
    auto model = launcher()->viewModel();
    ASSERT_TRUE(panel && model);
    model->recordEdit(renamed(*model->editingProfile(), "Renamed"));
    ASSERT_EQ(model->undoStack().size(), 1u);

    struct Case {
        const char* name;
        NSEventModifierFlags flags;
        bool handled;
    };
    const std::vector<Case> ignored{{"option", NSEventModifierFlagCommand | NSEventModifierFlagOption, false},
                                    {"control", NSEventModifierFlagCommand | NSEventModifierFlagControl, false},
                                    {"no command", 0, false}};
    for (const auto& test : ignored) {
        SCOPED_TRACE(test.name);
        EXPECT_FALSE(panel->performKeyEquivalent(*key("z", test.flags)));
        EXPECT_EQ(model->editingProfile()->name, "Renamed");
    }
    EXPECT_TRUE(panel->performKeyEquivalent(*key("z", NSEventModifierFlagCommand)));
    EXPECT_EQ(model->editingProfile()->name, "Work");
    EXPECT_TRUE(panel->performKeyEquivalent(*key("Z", NSEventModifierFlagCommand | NSEventModifierFlagShift)));
    EXPECT_EQ(model->editingProfile()->name, "Renamed");
    // Caps Lock is not Shift and does not count as a modifier the key allows.
    EXPECT_FALSE(panel->performKeyEquivalent(*key("z", NSEventModifierFlagCommand | NSEventModifierFlagCapsLock)));
}

TEST_F(ProfilesManageLauncherTest, EditMenuUndoIsValidatedThroughTheKeyWindow) {
    launcher()->showProfile(store, work.id);
    settle();
    auto panel = launcher()->window();
    auto model = launcher()->viewModel();
    ASSERT_TRUE(panel && model);
    auto undo = NSMenuItem::initWithTitle("Undo", sel_registerName("undo:"), "z");
    auto redo = NSMenuItem::initWithTitle("Redo", sel_registerName("redo:"), "Z");
    EXPECT_EQ(panel->validateMenuItem(*undo), false);
    EXPECT_EQ(panel->validateMenuItem(*redo), false);
    model->recordEdit(renamed(*model->editingProfile(), "Renamed"));
    EXPECT_EQ(panel->validateMenuItem(*undo), true);
    EXPECT_TRUE(panel->performWindowAction("undo:"));
    EXPECT_EQ(panel->validateMenuItem(*redo), true);
    EXPECT_EQ(panel->validateMenuItem(*NSMenuItem::initWithTitle("Copy", sel_registerName("copy:"), "c")),
              std::nullopt);
    if (NSApplication::shared().keyWindow() == panel) {
        EXPECT_FALSE(NSApplicationValidatesMenuItem(*undo));
        EXPECT_TRUE(NSApplicationValidatesMenuItem(*redo));
    }
    panel->setViewModel(nullptr);
    EXPECT_EQ(panel->validateMenuItem(*redo), false);
}

TEST_F(ProfilesManageLauncherTest, DeleteAsksInTheOpenWindowBeepsWhenRefusedAndAsksAloneWhenClosed) {
    NSScriptedPresenter::Installation presenter;
    launcher()->showProfile(store, work.id);
    settle();
    auto model = launcher()->viewModel();
    ASSERT_TRUE(model);
    launcher()->deleteProfile(store, home.id);
    EXPECT_EQ(model->pendingDeleteProfileID(), home.id);

    int beeps = machine->beepCount();
    launcher()->deleteProfile(store, work.id);
    EXPECT_EQ(machine->beepCount(), beeps + 1) << "a refused delete is not silent";
    EXPECT_EQ(model->pendingDeleteProfileID(), home.id);
    EXPECT_EQ(store->profiles().size(), 2u);

    launcher()->window()->closeDiscardingContent();
    settle();
    EXPECT_FALSE(launcher()->window());
    presenter->answerNextAlertWithButton("Cancel");
    launcher()->deleteProfile(store, home.id);
    settle();
    ASSERT_EQ(presenter->alerts().size(), 1u);
    EXPECT_EQ(store->profiles().size(), 2u);
    presenter->answerNextAlertWithButton("Delete");
    launcher()->deleteProfile(store, home.id);
    settle();
    ASSERT_EQ(store->profiles().size(), 1u);
    EXPECT_EQ(store->profiles()[0].id, work.id);
}

TEST(WorkspaceProfilesManageView, DetailPrecedence) {
    using Detail = WorkspaceProfilesManageView::Detail;
    struct Case {
        bool preferenceSelected, hasPreferences, stashSelected, hasStash, editing;
        Detail expected;
    };
    const std::vector<Case> cases{{true, true, true, true, true, Detail::preference},
                                  {true, false, true, true, true, Detail::stash},
                                  {false, true, true, false, true, Detail::profile},
                                  {false, false, false, true, true, Detail::profile},
                                  {true, false, false, false, false, Detail::empty},
                                  {false, false, true, false, false, Detail::empty}};
    for (const auto& test : cases) {
        EXPECT_EQ(WorkspaceProfilesManageView::detailFor(test.preferenceSelected, test.hasPreferences,
                                                         test.stashSelected, test.hasStash, test.editing),
                  test.expected);
    }
}

} // namespace ProfilesManageLauncherTests
