/*
 * Drives the Manage Workspaces window from the launcher down to its buttons and checks what a
 * person would see or cause. Most tests show a profile, let posted work run with settle(), and
 * then read the panel and its view model from the launcher, which is shared between tests. Steps
 * that wait for a transition run as coroutines on a virtual clock, with the pointer moved in
 * window-server coordinates. Other tests read the window through accessibility or through its
 * rendered picture, and the last one checks the choice of the detail column without any window.
 */
#include "Workspace/Manage/ProfilesManageLauncher.hpp"
#include "Workspace/Manage/Views/WorkspaceDetailFormView.hpp"
#include "Workspace/Manage/Views/WorkspaceProfileDetailView.hpp"
#include "Workspace/Manage/Views/WorkspaceProfileListRow.hpp"
#include "Workspace/Manage/Views/WorkspaceProfileNameEditView.hpp"
#include "Workspace/Manage/Views/WorkspaceProfileToolbar.hpp"
#include "Workspace/Manage/Views/WorkspaceProfilesSidebar.hpp"
#include "Workspace/Manage/WorkspaceProfilesManageView.hpp"
#include "Workspace/Manage/WorkspaceProfilesPanel.hpp"
#include "Workspace/PreviewViews/WorkspaceProfileWindowsPreview.hpp"
#include "Workspace/PreviewViews/WorkspaceWindowArgumentsEditor.hpp"
#include "Workspace/PreviewViews/WorkspaceWindowInspectorView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasCell.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutDetailPreviewView.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/tests/Preview/TemplateCatalogTesting.hpp"
#include "Workspace/tests/Manage/ManageLauncherTesting.hpp"

#include "Utils/Views/HoverViewModifier.hpp"
#include "Utils/Views/ShortcutFriendlyTextField.hpp"

#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSMenuItem.hpp"
#include "Platform/AppKit/NSWindowResponding.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/SwiftUI/Views/NSHostingView.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"
#include "Platform/TestSupport/SymbolPictures.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace ProfilesManageLauncherTests {

using namespace ProfilesEditorTesting;

class ProfilesManageLauncherTest : public ManageLauncherTest {
protected:
    ProfilesManageLauncherTest() { storeProfiles(); }
    static int openPanels() {
        int count = 0;
        for (const auto& window : NSApplication::shared().windows()) {
            // Counts over the whole application instead of asking the launcher, so a replaced
            // panel that stayed on screen would be noticed. Hidden panels and other kinds of
            // window do not count.
            if (dynamic_cast<WorkspaceProfilesPanel*>(window.get()) && window->isVisible()) {
                ++count;
            }
        }
        return count;
    }
    std::shared_ptr<WorkspaceStore> otherStore(const std::string& name) {
        // The name goes into both the store's name and its folder, so stores made with different
        // names share neither. Such a store begins without profiles, which the empty-state tests
        // use.
        return WorkspaceStore::make(storeName + "-" + name, nullptr, registry, {},
                                    makeTestFolder(name).appendingPathComponent("stash.json"));
    }
    static std::shared_ptr<NSEvent> key(std::string characters, NSEventModifierFlags flags) {
        NSEvent::Fields fields;
        fields.type = NSEventTypeKeyDown;
        fields.characters = characters;
        // Both character fields get the same text, so a test for a shifted key passes the capital
        // letter itself and sets the Shift flag separately.
        fields.charactersIgnoringModifiers = characters;
        fields.modifierFlags = flags;
        return std::make_shared<NSEvent>(fields);
    }

    // Inside a run on the virtual clock: lets the clock move on and the views take what was posted to them.
    static Concurrency::Task<void> pause(double seconds) {
        // The clock may wake timers that post events to the views, so the events are processed
        // after the wait and not before it.
        co_await Concurrency::sleep(Concurrency::seconds(seconds));
        QCoreApplication::processEvents();
    }
    // The window's root view and the form of the profile it shows.
    static WorkspaceProfilesManageView* manageView(const NSWindow& panel) {
        // Each cast may fail and give null, so a caller can pass a panel with other content and
        // has to check the result.
        auto* hosting = dynamic_cast<NSHostingView*>(NSWindowContentView(panel));
        return hosting ? dynamic_cast<WorkspaceProfilesManageView*>(hosting->rootView()) : nullptr;
    }
    static WorkspaceDetailFormView* form(const NSWindow& panel) {
        auto* manage = manageView(panel);
        auto* detail = manage ? dynamic_cast<WorkspaceProfileDetailView*>(manage->detailView()) : nullptr;
        return detail ? detail->form() : nullptr;
    }
    // The Mac's pointer on a point of a widget in the window (window-server coordinates).
    CGPoint serverPoint(const NSWindow& window, QWidget* widget, QPointF local) const {
        const QPointF inRoot = widget->mapTo(widget->window(), local);
        // The frame is reduced to the content area and turned into window-server coordinates, to
        // which the widget's offset is added. With the content at (100, 50) and a point at (20,
        // 30) in the root, the pointer goes to (120, 80).
        const auto content = machine->windowServerRect(window.contentRectForFrameRect(window.frame()));
        return CGPointMake(content.origin.x + inRoot.x(), content.origin.y + inRoot.y());
    }
    // The window on `profileID` with the layout preview open on `layoutID`, as a click on its card opens it.
    WorkspaceLayoutDetailPreviewView* openLayoutPreview(const Foundation::UUID& profileID,
                                                        const Foundation::UUID& layoutID) {
        launcher()->showProfile(store, profileID);
        settle();
        auto panel = launcher()->window();
        auto* shown = panel ? form(*panel) : nullptr;
        // Null is the answer when the window, its form, its canvas or the canvas's preview handler
        // is lacking; callers assert on it before going on.
        if (!shown || !shown->canvas() || !shown->canvas()->fields().previewLayout) {
            return nullptr;
        }
        // The opening waits on the virtual clock.
        onTheVirtualClock([&]() -> Concurrency::Task<void> {
            shown->canvas()->fields().previewLayout(layoutID);
            // The extra 0.01 second puts the end of the wait after the expansion delay, so the
            // opening is already due when the run ends.
            co_await pause(WorkspaceDetailFormView::previewExpansionDelay + 0.01);
        });
        settle();
        return shown->layoutDetailPane();
    }
};

// A template that takes one argument for a window of "Work"'s first layout, which keeps an older profile's single
// argument; the shipped templates come back after the test.
class ProfilesManageLauncherArgumentTest : public ProfilesManageLauncherTest {
protected:
    ProfilesManageLauncherArgumentTest() {
        // Templates left in the folders are cleared before the one for this test is added, so that
        // no other can match the window.
        TemplateCatalogTesting::clearTemplateFolders();
        TemplateCatalogTesting::addTemplate(true, "Mine", TemplateTesting::editorTemplate);
        // A reference into the fixture's own profile: the window is replaced in place, and tests
        // read its identifier from there afterwards.
        auto& window = work.bindings[0].windows[0];
        window = WorkspaceTesting::window("com.example.Editor");
        // The argument is switched on and kept in the single field, not in the list, which is the
        // older shape that the inspector has to show and convert.
        window.openArgs.enableArg = true;
        window.openArgs.arg = "older";
        // The base fixture has already stored its profiles, so the changed one is stored again;
        // the store would otherwise still hold the window from before.
        store->setProfiles({work, home}, false);
    }
    ~ProfilesManageLauncherArgumentTest() override { TemplateCatalogTesting::restoreShippedTemplates(); }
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
    // The same panel object comes back, so showing another profile of the same store changes the
    // selection and not the window.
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
    // The test still holds the first panel, which is why it can be asked after the launcher has
    // let go of it.
    EXPECT_TRUE(first->isClosed());
    EXPECT_EQ(openPanels(), 1);
}

TEST_F(ProfilesManageLauncherTest, TheWindowGrowsToItsContentsMinimumSoNothingHangsOutside) {
    launcher()->showProfile(store, home.id);
    settle();
    auto panel = launcher()->window();
    ASSERT_TRUE(panel);
    // The size without the title bar and borders, to be compared with what the content itself
    // needs.
    auto content = panel->contentRectForFrameRect(panel->frame()).size;
    // Asked for 800 x 732; the sidebar's 230 and the detail column's 720 x 758 are the least the content takes.
    EXPECT_EQ(content.width, 950);
    // Each side takes the larger of what was asked and what is needed: 230 + 720 = 950 against 800
    // in width, and 758 against 732 in height.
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
    // The section's right edge is mapped into the root view, so offsets of the views in between
    // are counted.
    EXPECT_LE(sections->mapTo(root, QPoint(sections->width(), 0)).x(), root->width());

    // Made larger by hand, the content follows; asked smaller again, the window stops at the minimum.
    panel->setContentSize(CGSizeMake(1100, 800));
    EXPECT_EQ(root->size(), QSize(1100, 800));
    // Both 800 and 732 lie below the minimum, so neither side may shrink past it.
    panel->setContentSize(CGSizeMake(800, 732));
    EXPECT_EQ(panel->contentRectForFrameRect(panel->frame()).size, CGSizeMake(950, 758));
}

// The window's close, minimise and zoom buttons sit alone in the title bar: the sidebar's title "Workspace profiles"
// and the rest of the content start below it, and the picture around the buttons holds no text.
TEST_F(ProfilesManageLauncherTest, NothingOfTheContentLiesUnderTheWindowControls) {
    // The profile comes first; the empty round then passes another store and so gets a new window.
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "no profiles" : "a profile shown");
        if (empty) {
            launcher()->showProfile(otherStore("empty"));
        } else {
            launcher()->showProfile(store, home.id);
        }
        settle();
        auto panel = launcher()->window();
        ASSERT_TRUE(panel);
        auto* root = manageView(*panel);
        ASSERT_TRUE(root);
        const QString heading = QString::fromStdString(Workspace::WorkspaceResourceBundle::localizedString("Workspace profiles"));
        QLabel* title = nullptr;
        for (auto* label : root->findChildren<QLabel*>()) {
            // Keeps the last label with the heading's text. If none matches, the pointer stays
            // null and the assertion after the loop ends the test.
            title = label->text() == heading ? label : title;
        }
        ASSERT_TRUE(title);
        const QRect titleRect(title->mapTo(root, QPoint(0, 0)), title->size());
        const double height = panel->frame().size.height;
        QRect controls;
        // Unites the three buttons' frames into one rectangle with its origin at the top. AppKit
        // measures y from the bottom, so the top is height - y - button height: in a window 790
        // high, a button at y 768 that is 14 high starts at 8.
        for (auto kind : {NSWindowButton::closeButton, NSWindowButton::miniaturizeButton, NSWindowButton::zoomButton}) {
            const auto frame = panel->standardWindowButton(kind)->frame();
            controls |= QRect(static_cast<int>(frame.origin.x),
                              static_cast<int>(height - frame.origin.y - frame.size.height),
                              static_cast<int>(frame.size.width), static_cast<int>(frame.size.height));
        }
        EXPECT_GE(titleRect.top(), NSWindowTitleBarHeight) << "the title starts in the title bar";
        // The buttons' rectangle is widened by 6 points on each side, so a title that nearly
        // touches them fails as well.
        EXPECT_FALSE(titleRect.intersects(controls.adjusted(-6, -6, 6, 6)));

        const QImage picture = NSWindowImage(*panel, 1);
        picture.save(QString::fromStdString((std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) /
                                             (empty ? "manage-controls-empty.png" : "manage-controls.png"))
                                                .string()));
        // The title-bar band over the sidebar, right of the buttons: the window's background alone, no text.
        const QRect band(controls.right() + 6, 2, 230 - controls.right() - 12, static_cast<int>(NSWindowTitleBarHeight) - 4);
        // The band begins 6 points after the buttons and ends 6 points before the sidebar's width
        // of 230. Its first pixel stands for the background with which the others are compared.
        const QColor paper = picture.pixelColor(band.topLeft());
        int ink = 0;
        for (int y = band.top(); y <= band.bottom(); ++y) {
            for (int x = band.left(); x <= band.right(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                // A pixel is ink when its three channel differences add up to more than 60.
                // Against a paper of (240, 240, 240), a pixel of (220, 220, 220) gives exactly 60
                // and does not count, while (219, 220, 220) gives 61 and does. The slack lets
                // small shifts of the background pass.
                ink += std::abs(pixel.red() - paper.red()) + std::abs(pixel.green() - paper.green()) +
                                   std::abs(pixel.blue() - paper.blue()) >
                               60
                           ? 1
                           : 0;
            }
        }
        EXPECT_EQ(ink, 0) << "text in the title bar beside the window controls";
    }
}

// Depth first, the values of the elements with that role under an element.
void collectValues(const AXUIElementRef& element, const std::string& role, std::vector<std::string>& values) {
    CFTypeRef children;
    // An element that does not give its children ends this branch of the recursion.
    if (AXUIElementCopyAttributeValue(element, "AXChildren", &children) != kAXErrorSuccess) {
        return;
    }
    // The element passed in is not tested for the role itself, just those below it.
    for (const auto& entry : *children->getIf<CFValue::Array>()) {
        auto child = AXUIElementFromCFValue(entry);
        CFTypeRef value;
        if (AXUIElementCopyAttributeValue(child, "AXRole", &value) == kAXErrorSuccess && value->getIf<std::string>() &&
            *value->getIf<std::string>() == role) {
            CFTypeRef text;
            const bool has = AXUIElementCopyAttributeValue(child, "AXValue", &text) == kAXErrorSuccess &&
                             text->getIf<std::string>();
            // A field whose value is missing or not a string still leaves an entry, so it shows in
            // the list printed when the test fails.
            values.push_back(has ? *text->getIf<std::string>() : std::string("<no value>"));
        }
        // Goes down whether or not the child matched, because a match may lie inside an element of
        // another role.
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
    // The accessibility tree is published from the widgets at this point, so it has to happen
    // after settle() and before the elements are read.
    content->publishAccessibility();
    std::vector<std::string> fields;
    // The test asks for its own process, the way another application would ask for it.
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
    // There is no settle() between the two calls, so the second replacement is asked for before
    // the work posted by the first has been run.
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
    // The lambdas capture nothing, which lets them be stored as plain function pointers beside
    // their names.
    const std::vector<std::pair<const char*, void (*)(WorkspaceProfilesPanel&)>> ways{
        {"performClose", [](WorkspaceProfilesPanel& panel) { panel.performClose(); }},
        {"cancelOperation", [](WorkspaceProfilesPanel& panel) { panel.cancelOperation(); }}};
    for (const auto& [name, close] : ways) {
        SCOPED_TRACE(name);
        launcher()->showProfile(store, home.id);
        settle();
        // A weak pointer, since a strong one in the test would itself keep the model alive and
        // expired() could never become true.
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
        // Leaves no window behind, so the next way of closing also starts from a newly opened one.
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
    // One recorded edit gives exactly one undo step, from "Work" to "Renamed"; the names show
    // below which way a key has gone.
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
        // False means that the panel did not take the key, and the unchanged name shows that it
        // did not undo in passing either.
        EXPECT_FALSE(panel->performKeyEquivalent(*key("z", test.flags)));
        EXPECT_EQ(model->editingProfile()->name, "Renamed");
    }
    EXPECT_TRUE(panel->performKeyEquivalent(*key("z", NSEventModifierFlagCommand)));
    EXPECT_EQ(model->editingProfile()->name, "Work");
    // Redo needs the step that the undo just before has put back, so these two keys have to be
    // tried in this order.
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
    // The panel has three answers: true and false for the actions it judges, and no value for
    // those it leaves to others, such as "copy:" further down. With nothing recorded yet, both are
    // false.
    EXPECT_EQ(panel->validateMenuItem(*undo), false);
    EXPECT_EQ(panel->validateMenuItem(*redo), false);
    model->recordEdit(renamed(*model->editingProfile(), "Renamed"));
    EXPECT_EQ(panel->validateMenuItem(*undo), true);
    // Uses up the single step, so undo is no longer possible afterwards and redo is.
    EXPECT_TRUE(panel->performWindowAction("undo:"));
    EXPECT_EQ(panel->validateMenuItem(*redo), true);
    EXPECT_EQ(panel->validateMenuItem(*NSMenuItem::initWithTitle("Copy", sel_registerName("copy:"), "c")),
              std::nullopt);
    // The application's own validation goes through the key window, so it is checked only if this
    // panel has become that window.
    if (NSApplication::shared().keyWindow() == panel) {
        EXPECT_FALSE(NSApplicationValidatesMenuItem(*undo));
        EXPECT_TRUE(NSApplicationValidatesMenuItem(*redo));
    }
    // Without a model the panel still judges the redo item and refuses it; it does not fall back
    // to having no answer.
    panel->setViewModel(nullptr);
    EXPECT_EQ(panel->validateMenuItem(*redo), false);
}

TEST_F(ProfilesManageLauncherTest, DeleteAsksInTheOpenWindowBeepsWhenRefusedAndAsksAloneWhenClosed) {
    // Installed before anything is asked, so that alerts are answered by the script and no modal
    // question waits for a person.
    NSScriptedPresenter::Installation presenter;
    launcher()->showProfile(store, work.id);
    settle();
    auto model = launcher()->viewModel();
    ASSERT_TRUE(model);
    // With the window open, the question is kept in its model as a pending profile; nothing is
    // deleted at this point.
    launcher()->deleteProfile(store, home.id);
    EXPECT_EQ(model->pendingDeleteProfileID(), home.id);

    int beeps = machine->beepCount();
    // Asked for the other profile while the first question is still open, the launcher beeps once
    // and leaves both the question and the store as they were.
    launcher()->deleteProfile(store, work.id);
    EXPECT_EQ(machine->beepCount(), beeps + 1) << "a refused delete is not silent";
    EXPECT_EQ(model->pendingDeleteProfileID(), home.id);
    EXPECT_EQ(store->profiles().size(), 2u);

    launcher()->window()->closeDiscardingContent();
    settle();
    EXPECT_FALSE(launcher()->window());
    // The answer has to be queued before the call, since without a window the question comes as an
    // alert.
    presenter->answerNextAlertWithButton("Cancel");
    launcher()->deleteProfile(store, home.id);
    settle();
    ASSERT_EQ(presenter->alerts().size(), 1u);
    EXPECT_EQ(store->profiles().size(), 2u);
    // The same request as before, now with the other answer: the home profile goes and the work
    // profile remains.
    presenter->answerNextAlertWithButton("Delete");
    launcher()->deleteProfile(store, home.id);
    settle();
    ASSERT_EQ(store->profiles().size(), 1u);
    EXPECT_EQ(store->profiles()[0].id, work.id);
}

TEST_F(ProfilesManageLauncherTest, ShowingTheProfileAgainEndsTheNamesEditing) {
    launcher()->showProfile(store, work.id);
    settle();
    auto panel = launcher()->window();
    auto* manage = panel ? manageView(*panel) : nullptr;
    // Each part is checked before the next is reached, because the toolbar or its name editor may
    // be absent.
    ASSERT_TRUE(manage && manage->toolbar() && manage->toolbar()->nameEditor());
    auto* field = manage->toolbar()->nameEditor()->nameField()->field();
    ASSERT_TRUE(field);
    // The click goes through the simulated pointer and not straight to the widget, so the field
    // gains the keys the way it does for a person.
    machine->input().click(serverPoint(*panel, field, QRectF(field->rect()).center()));
    settle();
    ASSERT_TRUE(field->currentEditor()) << "the name is being edited";

    // Asked for the profile it shows (a menu's "Manage"), the window is asked to make nothing its first
    // responder, which ends the editing; no click moved the keys.
    launcher()->showProfile(store, work.id);
    settle();
    EXPECT_EQ(launcher()->viewModel()->selectedProfileID(), work.id);
    // A field editor exists while the text is being edited, so its absence shows that the editing
    // has ended.
    EXPECT_FALSE(field->currentEditor());
    EXPECT_EQ(NSWindowFirstResponder(*panel), nullptr);
}

TEST_F(ProfilesManageLauncherArgumentTest, ATypedArgumentIsOneUndoStepOverAnOlderSingleArgument) {
    auto* pane = openLayoutPreview(work.id, work.bindings[0].id);
    ASSERT_TRUE(pane && pane->interaction());
    // The inspector and its argument field are read after this selection has settled, since they
    // show the selected window.
    pane->interaction()->select(work.bindings[0].windows[0].uuid);
    settle();
    auto* inspector = pane->inspector();
    ASSERT_TRUE(inspector && inspector->singleArgumentField());
    EXPECT_EQ(inspector->singleArgumentField()->text(), QStringLiteral("older"));
    auto model = launcher()->viewModel();
    // A copy of the whole profile, taken before typing, so that the undo can be compared with it
    // field by field.
    const auto before = *model->editingProfile();
    const auto steps = model->undoStack().size();

    // Setting the text from code would not send this signal in Qt, so it is emitted by hand to
    // stand for one keystroke.
    Q_EMIT inspector->singleArgumentField()->textEdited(QStringLiteral("newer"));
    settle();
    const auto& openArgs = model->editingProfile()->bindings[0].windows[0].openArgs;
    // The first edit moves the argument to the list form: the list holds "newer" and the single
    // field is emptied, so the two cannot disagree.
    EXPECT_EQ(openArgs.args, std::vector<std::string>{"newer"});
    EXPECT_FALSE(openArgs.arg);
    EXPECT_EQ(model->undoStack().size(), steps + 1) << "one keystroke, one step";

    // A single undo has to bring back the older shape as well, with "older" in the single field,
    // or the comparison below fails.
    EXPECT_TRUE(launcher()->window()->tryToPerform("undo:"));
    EXPECT_EQ(*model->editingProfile(), before);
}

TEST_F(ProfilesManageLauncherTest, TheSettledPreviewHoversUnderTheMacsPointer) {
    auto* pane = openLayoutPreview(work.id, work.bindings[0].id);
    ASSERT_TRUE(pane && pane->interaction() && pane->preview());
    const auto interaction = pane->interaction();
    const auto windowID = work.bindings[0].windows[0].uuid;
    onTheVirtualClock([&]() -> Concurrency::Task<void> {
        // The inspector comes: the preview takes no pointer until it has settled, and hovers nothing meanwhile.
        interaction->select(windowID);
        // Moves a little way into the transition, far enough for the views to react to the
        // selection but not for them to settle.
        co_await pause(0.01);
        EXPECT_TRUE(pane->preview()->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Looks the tile up by window identifier after the selection was made, so its frame is the
        // one that the pointer has to hit.
        const auto target = std::find_if(interaction->targets().begin(), interaction->targets().end(),
                                         [&](const auto& candidate) { return candidate.windowID == windowID; });
        if (target == interaction->targets().end()) {
            // The fatal assertions leave with a plain return, which a coroutine does not allow, so
            // the failure is added by hand and followed by co_return.
            ADD_FAILURE() << "the window has no tile";
            co_return;
        }
        const QPointF onTile(CGRectGetMidX(target->frame), CGRectGetMidY(target->frame));
        auto& canvas = pane->preview()->canvas();
        machine->input().movePointer(serverPoint(*launcher()->window(), &canvas, onTile));
        co_await pause(0.01);
        // The pointer already lies on the tile, yet no hover is reported while the preview ignores
        // the mouse.
        EXPECT_FALSE(interaction->canvasHoverLocation());

        // Settled, it reads where the pointer rests, without a move.
        co_await pause(WorkspaceLayoutDetailPreviewView::inspectorTransitionDuration);
        // The wait before this is a full transition long, on top of the 0.02 seconds already
        // spent, so the end is surely past. The pointer has not moved since.
        const auto location = interaction->canvasHoverLocation();
        EXPECT_TRUE(location);
        if (location) {
            // One point of slack, since the position goes through window-server coordinates and
            // back.
            EXPECT_NEAR(location->x, onTile.x(), 1);
            EXPECT_NEAR(location->y, onTile.y(), 1);
        }
        // The hovered window is asked for a virtual second later than the location, so it has had
        // time to follow.
        co_await pause(1);
        EXPECT_EQ(interaction->hoveredWindowID(), windowID);
    });
}

// The window's symbols in its picture: the canvas cell's remove mark at its bold weight, and the symbols of
// the toolbar's Reset (Save is prominent: white on the accent), the inspector and the arguments editor in the ink of the appearance the window is drawn in,
// light on a dark Mac and dark on a light one.
TEST_F(ProfilesManageLauncherTest, TheWindowsSymbolsKeepTheirWeightAndFollowTheAppearance) {
    constexpr double scale = 2;
    // The square a button's symbol stands in, centred with its text if it has one, and a point around it.
    const auto iconBox = [](const QAbstractButton& button) {
        // The symbol and its text are centred together, with 4 points between them and a margin of
        // 1 point around the symbol. For a button of 100 by 30 with a 16 point icon and no text,
        // the box starts at (41, 6) and measures 18 by 18; a text 36 wide moves it left to 21.
        const double side = button.iconSize().width();
        const double text =
            button.text().isEmpty() ? 0 : button.fontMetrics().horizontalAdvance(button.text()) + 4;
        return QRectF((button.width() - side - text) / 2 - 1, button.height() / 2.0 - side / 2 - 1, side + 2,
                      side + 2);
    };
    launcher()->showProfile(store, work.id);
    settle();
    auto panel = launcher()->window();
    ASSERT_TRUE(panel && form(*panel) && form(*panel)->canvas());
    auto cells = SymbolPictures::widgetsOfType<WorkspaceDesktopCanvasCell>(*form(*panel)->canvas());
    ASSERT_FALSE(cells.empty());
    auto* cell = cells.front();
    ASSERT_TRUE(cell->hasRemoveControl());
    onTheVirtualClock([&]() -> Concurrency::Task<void> {
        // The remove mark fades in under the pointer. The half second lets it reach full opacity,
        // as a half-faded mark would measure too thin.
        machine->input().movePointer(serverPoint(*panel, cell, cell->cardRect().center()));
        co_await pause(0.5);
    });
    settle();
    ASSERT_EQ(cell->removeControlOpacity(), 1);
    {
        // The picture is taken at the cell's own display scale, so the strokes are compared at the
        // size in which the cell draws them.
        const double cellScale = cell->displayScale();
        const QImage picture = NSWindowImage(*panel, cellScale);
        const QRectF control = cell->removeButtonRect();
        // A 10 point square around the control's centre, the same size that is given for the
        // symbol below.
        const QRectF mark(control.center() - QPointF(5, 5), QSizeF(10, 10));
        const QRect box = SymbolPictures::rectInWindowPicture(*panel, *cell, mark, cellScale);
        EXPECT_TRUE(SymbolPictures::drawnAtWeight(picture, box, Qt::white, "xmark", 10,
                                                  SwiftUI::FontWeight::bold, cellScale));
    }

    // An edit that turns the window's arguments on with one argument: the toolbar offers Reset and Save, and
    // the inspector lists the argument.
    auto edited = work;
    edited.bindings[0].windows[0].openArgs.enableArg = true;
    edited.bindings[0].windows[0].openArgs.args = {"--new-window"};
    auto* pane = openLayoutPreview(work.id, work.bindings[0].id);
    ASSERT_TRUE(pane && pane->interaction());
    // Recorded after the preview is open and left unsaved, so the toolbar has something to reset.
    // The store itself still holds the profile without the argument.
    launcher()->viewModel()->recordEdit(edited);
    settle();
    pane->interaction()->select(work.bindings[0].windows[0].uuid);
    onTheVirtualClock([&]() -> Concurrency::Task<void> {
        co_await pause(WorkspaceLayoutDetailPreviewView::inspectorTransitionDuration + 0.1);
    });
    settle();
    auto* manage = manageView(*panel);
    auto* inspector = pane->inspector();
    ASSERT_TRUE(manage && manage->toolbar() && inspector && inspector->argumentsEditor());
    QToolButton* close = nullptr;
    for (auto* button : inspector->findChildren<QToolButton*>()) {
        // Found by its localised accessible name, because the inspector may hold other tool
        // buttons; the pointer stays null if there is none.
        close = button->accessibleName() ==
                        QString::fromStdString(WorkspaceResourceBundle::localizedString("Close"))
                    ? button
                    : close;
    }
    auto* editor = inspector->argumentsEditor();
    const auto removes = editor->findChildren<QToolButton*>();
    const auto adds = editor->findChildren<QPushButton*>();
    // One argument in the list means one remove button, and the editor has one button for adding,
    // so the first of each can be used without a search.
    ASSERT_TRUE(close && removes.size() == 1 && adds.size() == 1);
    const std::vector<std::pair<std::string, QAbstractButton*>> buttons{
        {"reset", manage->toolbar()->resetButton()},
        {"inspector's close", close},
        {"argument's remove", removes.front()},
        {"argument's add", adds.front()},
    };
    // The pointer away from every button: the close button highlights under it.
    onTheVirtualClock([&]() -> Concurrency::Task<void> {
        // A highlighted button would have a different ground behind its symbol, so the pointer is
        // moved far off and given time for the highlight to fade.
        machine->input().movePointer(CGPointMake(5, 890));
        co_await pause(0.3);
    });
    settle();
    ASSERT_TRUE(inspector->closeButtonHover());
    EXPECT_FALSE(inspector->closeButtonHover()->isHovered());
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Set for the whole application, so the same open window is pictured in both appearances
        // and its buttons need not be found again.
        NSApplication::setSystemAppearance(
            NSAppearance::appearanceNamed(dark ? NSAppearanceNameDarkAqua : NSAppearanceNameAqua));
        const QImage picture = NSWindowImage(*panel, scale);
        for (const auto& [name, button] : buttons) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(button->isVisibleTo(NSWindowContentView(*panel)));
            const QRect box = SymbolPictures::rectInWindowPicture(*panel, *button, iconBox(*button), scale);
            // The corner lies in the margin that the box leaves around the symbol, so it shows the
            // button's ground and no stroke.
            const QColor ground = picture.pixelColor(box.topLeft());
            const QColor ink = SymbolPictures::inkColour(picture, box, ground);
            if (dark) {
                // Lightness runs from 0 to 255. On dark the ink must be above 140 whatever its
                // ground; on light it must lie more than 40 below the ground, so a ground of 250
                // needs an ink under 210.
                EXPECT_GT(ink.lightness(), 140) << "no dark ink";
            } else {
                EXPECT_LT(ink.lightness(), ground.lightness() - 40) << "dark ink";
            }
            if (button == close) {
                // The inspector slides in through a layer drawn a pixel a point: its strokes come blurred.
                EXPECT_TRUE(SymbolPictures::drawnAtWeight(picture, box, ground, "xmark", 13,
                                                          SwiftUI::FontWeight::bold, scale, 0.1));
            }
        }
    }
    // The appearance was set for the application and not for this window, so it is given back
    // before other tests run.
    NSApplication::setSystemAppearance(nullptr);
}

TEST(WorkspaceProfilesManageView, DetailPrecedence) {
    using Detail = WorkspaceProfilesManageView::Detail;
    struct Case {
        bool preferenceSelected, hasPreferences, stashSelected, hasStash, editing;
        Detail expected;
    };
    // The order is preference, stash, profile, empty, and a selection counts only if there is
    // something to show for it. In the second row the preference is selected but missing, so the
    // stash comes next; in the fourth there is a stash that nobody selected, so the profile is
    // shown.
    const std::vector<Case> cases{{true, true, true, true, true, Detail::preference},
                                  {true, false, true, true, true, Detail::stash},
                                  {false, true, true, false, true, Detail::profile},
                                  {false, false, false, true, true, Detail::profile},
                                  {true, false, false, false, false, Detail::empty},
                                  {false, false, true, false, false, Detail::empty}};
    for (const auto& test : cases) {
        // The choice is a static function of five flags, so it can be checked here without a
        // store, a launcher or a Qt application.
        EXPECT_EQ(WorkspaceProfilesManageView::detailFor(test.preferenceSelected, test.hasPreferences,
                                                         test.stashSelected, test.hasStash, test.editing),
                  test.expected);
    }
}

} // namespace ProfilesManageLauncherTests
