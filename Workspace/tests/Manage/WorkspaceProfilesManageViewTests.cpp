#include "Workspace/Controller/WorkspaceController.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Manage/Views/WorkspaceProfileListRow.hpp"
#include "Workspace/Manage/Views/WorkspaceProfileToolbar.hpp"
#include "Workspace/Manage/Views/WorkspaceProfilesSidebar.hpp"
#include "Workspace/Manage/Views/WorkspaceStashedSidebarRow.hpp"
#include "Workspace/Manage/WorkspaceProfilesManageView.hpp"
#include "Workspace/Manage/WorkspaceProfilesPreferenceView.hpp"
#include "Workspace/Manage/WorkspaceProfilesSidebarActions.hpp"
#include "Workspace/tests/ProfilesEditor/ProfilesEditorTesting.hpp"
#include "Workspace/tests/ProfilesEditor/ProfilesEditorViewTesting.hpp"
#include "Workspace/Stash/StashTheme.hpp"

#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Utils/Views/HoverViewModifier.hpp"

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSMenuItem.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/NSWindowTypes.hpp"
#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/AppKit/Views/NSViewsPresenter.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"
#include "Utils/Views/ReorderableStack.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WorkspaceProfilesManageViewTests {

using namespace ProfilesEditorTesting;
using Concurrency::Task;

// The window's root view in a panel of its own on display A, over the editor's two profiles ("Work" with two
// layouts, "Home"), with alerts and menus answered by a scripted presenter.
class ManageViewTest : public ProfilesEditorTest {
protected:
    ManageViewTest() {
        (void)TestSupport::qtApplication();
        // The stash page reads whether a restore runs; its commands go to the store's controller.
        WorkspaceRestorer::registerFactory();
        WorkspaceController::registerFactory();
        storeProfiles();
    }
    ~ManageViewTest() override {
        if (panel) {
            panel->orderOut();
            panel.reset();
        }
        settle();
        WorkspaceStore::setControllerFactory({});
        WorkspaceStore::setRestorerFactory({});
    }

    WorkspaceProfilesManageView* open(std::optional<Foundation::UUID> selected,
                                      std::optional<AnyWorkspaceProfilesPreferenceView> preferences = std::nullopt) {
        model = makeModel(selected);
        auto* view = new WorkspaceProfilesManageView(model, std::move(preferences));
        panel = NSPanel::make(CGRectMake(20, 40, 980, 800), NSWindowStyleMaskNonactivatingPanel);
        panel->setContent(std::make_shared<WidgetWindowContent>(view));
        panel->orderFrontRegardless();
        settle();
        return view;
    }
    static void settle() {
        for (int round = 0; round < 4; ++round) {
            Concurrency::MainActor::shared().drain();
            QCoreApplication::processEvents();
        }
    }
    // A click on the middle of a widget of the panel: 0 left, 1 right; Control held on the keyboard when `flags`
    // has it.
    void click(QWidget* widget, int button = 0, NSEventModifierFlags flags = 0) {
        QWidget* root = widget;
        while (root->parentWidget()) {
            root = root->parentWidget();
        }
        const QPointF inRoot = widget->mapTo(root, QRectF(widget->rect()).center());
        const auto bounds = machine->windowServerRect(panel->frame());
        constexpr std::uint16_t controlKey = 0x3B;
        const bool control = (flags & NSEventModifierFlagControl) != 0;
        if (control) {
            machine->keyboard().pressKey(controlKey, NSEventModifierFlagControl);
        }
        machine->input().click(CGPointMake(bounds.origin.x + inRoot.x(), bounds.origin.y + inRoot.y()), button);
        if (control) {
            machine->keyboard().releaseKey(controlKey);
        }
        settle();
    }
    // A stash of one layout with `windows` windows on a desktop of display A.
    static StashedWorkspace stashWith(int windows) {
        auto profile = emptyProfile("Stashed");
        auto desktop = profile.addDesktop(display("DISPLAY-A"));
        std::vector<AXWindowSnapshot> recorded;
        for (int index = 0; index < windows; ++index) {
            recorded.push_back(window("com.example.app" + std::to_string(index)));
        }
        profile.bindings = {layout(display("DISPLAY-A"), recorded)};
        profile.assign(profile.bindings[0].id, desktop->id);
        return StashedWorkspace{profile, "", Foundation::Date::now()};
    }
    std::vector<std::string> alertTexts() const {
        std::vector<std::string> texts;
        for (const auto& request : presenter->alerts()) {
            std::string text = request.alert->messageText() + " | " + request.alert->informativeText() + " |";
            for (const auto& button : request.alert->buttons()) {
                text += " [" + button->title() + "]";
            }
            texts.push_back(text);
        }
        return texts;
    }
    std::vector<std::string> rowNames(WorkspaceProfilesSidebar& sidebar) const {
        std::vector<std::string> names;
        for (auto* row : sidebar.profileRows()) {
            names.push_back(row->profile().name);
        }
        return names;
    }

    NSScriptedPresenter::Installation presenter;
    std::shared_ptr<WorkspaceProfilesViewModel> model;
    std::shared_ptr<NSPanel> panel;
};

// MARK: Sidebar

class WorkspaceProfilesSidebarTest : public ManageViewTest {};

TEST(WorkspaceStashedSidebarRow, WindowCountTakesTheSingularBelowTwo) {
    for (const auto& [count, text] : std::vector<std::pair<int, std::string>>{
             {0, "0 window"}, {1, "1 window"}, {2, "2 windows"}, {11, "11 windows"}}) {
        EXPECT_EQ(WorkspaceStashedSidebarRow::windowCountText(count), text);
    }
}

TEST_F(WorkspaceProfilesSidebarTest, RowsFollowTheSelectionAndTheStash) {
    auto* view = open(work.id);
    auto& sidebar = *view->sidebar();
    EXPECT_EQ(rowNames(sidebar), (std::vector<std::string>{"Work", "Home"}));
    auto rows = sidebar.profileRows();
    EXPECT_TRUE(rows[0]->isSelected());
    EXPECT_FALSE(rows[0]->showsHoverHighlight()) << "the selected row has no hover highlight";
    EXPECT_FALSE(rows[1]->isSelected());
    EXPECT_TRUE(rows[1]->showsHoverHighlight());
    EXPECT_EQ(sidebar.stashRow(), nullptr);
    for (auto* row : rows) {
        EXPECT_EQ(row->width(), sidebar.profileStack()->width()) << "a row spans the whole column";
    }

    for (int windows : {0, 1, 2}) {
        store->applyStashedWorkspace(stashWith(windows));
        settle();
        ASSERT_TRUE(sidebar.stashRow());
        EXPECT_EQ(sidebar.stashRow()->countLabel()->text().toStdString(),
                  WorkspaceStashedSidebarRow::windowCountText(windows));
    }
    EXPECT_EQ(sidebar.stashRow()->timeLabel()->text().toStdString(), "Just now");

    // A click on the stash row selects it, and no profile row is drawn selected meanwhile.
    click(sidebar.stashRow());
    EXPECT_TRUE(model->isStashSelected());
    EXPECT_TRUE(sidebar.stashRow()->isSelected());
    for (auto* row : sidebar.profileRows()) {
        EXPECT_FALSE(row->isSelected());
    }
    EXPECT_EQ(view->shownDetail(), WorkspaceProfilesManageView::Detail::stash);

    store->applyStashedWorkspace(std::nullopt);
    settle();
    EXPECT_EQ(sidebar.stashRow(), nullptr);
    EXPECT_FALSE(model->isStashSelected()) << "the gone stash is no selection";
}

TEST_F(WorkspaceProfilesSidebarTest, SecondaryClicksOpenTheMenuAndAPlainClickSelects) {
    auto* view = open(work.id);
    auto& sidebar = *view->sidebar();
    auto rows = sidebar.profileRows();
    ASSERT_EQ(rows.size(), 2u);

    // A right click on the unselected row selects it first, then shows its menu.
    click(rows[1], 1);
    EXPECT_EQ(model->selectedProfileID(), home.id);
    ASSERT_EQ(presenter->menus().size(), 1u);
    auto menu = presenter->menus()[0].menu;
    ASSERT_EQ(menu->numberOfItems(), 1);
    EXPECT_EQ(menu->itemAtIndex(0)->title(), "Delete profile...");
    EXPECT_EQ(menu->itemAtIndex(0)->keyEquivalent(), "");
    EXPECT_FALSE(menu->autoenablesItems());
    menu->cancelTracking();
    settle();

    // A Control-click opens the same menu; a plain click on the same spot only selects.
    click(rows[0], 0, NSEventModifierFlagControl);
    EXPECT_EQ(model->selectedProfileID(), work.id);
    ASSERT_EQ(presenter->menus().size(), 2u);
    presenter->menus()[1].menu->cancelTracking();
    settle();
    click(rows[1]);
    EXPECT_EQ(model->selectedProfileID(), home.id);
    EXPECT_EQ(presenter->menus().size(), 2u) << "a plain click opens no menu";

    // The menu's item asks the window to confirm.
    presenter->chooseNextMenuItem("Delete profile...");
    presenter->answerNextAlertWithButton("Cancel");
    click(rows[0], 1);
    EXPECT_EQ(alertTexts().back(), "Delete profile? | This cannot be undone. | [Delete \"Work\"] [Cancel]");
    EXPECT_EQ(store->profiles().size(), 2u);
    EXPECT_FALSE(model->pendingDeleteProfileID());

    // The stash row's menu: its items in order, after the stash selection started.
    store->applyStashedWorkspace(stashWith(1));
    settle();
    ASSERT_TRUE(sidebar.stashRow());
    click(sidebar.stashRow(), 1);
    EXPECT_TRUE(model->isStashSelected());
    auto stashMenu = presenter->menus().back().menu;
    std::vector<std::string> titles;
    for (const auto& item : stashMenu->itemArray()) {
        titles.push_back(item->isSeparatorItem() ? "-" : item->title());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Resume Stashed Workspace", "Save as Workspace", "-", "Clear Stash"}));
    stashMenu->cancelTracking();
    settle();
}

TEST_F(WorkspaceProfilesSidebarTest, StashCommandsDeclinedAndSucceeding) {
    store->applyStashedWorkspace(stashWith(2));
    auto* view = open(work.id);
    WorkspaceProfilesSidebarActions actions(model);
    ASSERT_TRUE(view->sidebar()->stashRow());
    click(view->sidebar()->stashRow());
    ASSERT_TRUE(model->isStashSelected());

    // Declined: nothing changes, the stash row stays selected.
    presenter->answerNextAlertWithButton("Cancel");
    actions.saveStashAsWorkspace();
    settle();
    presenter->answerNextAlertWithButton("Cancel");
    actions.clearStash();
    settle();
    EXPECT_EQ(presenter->alerts().size(), 2u);
    EXPECT_TRUE(model->isStashSelected());
    EXPECT_EQ(store->profiles().size(), 2u);
    EXPECT_TRUE(store->stashedWorkspace());

    // Saved: the new profile becomes the selection.
    presenter->answerNextAlertWithButton("Save as Workspace");
    actions.saveStashAsWorkspace();
    settle();
    ASSERT_EQ(store->profiles().size(), 3u);
    EXPECT_EQ(model->selectedProfileID(), store->profiles()[2].id);
    EXPECT_FALSE(model->isStashSelected());
    EXPECT_EQ(view->shownDetail(), WorkspaceProfilesManageView::Detail::profile);

    // Cleared: the stash row goes, and so does its selection.
    store->applyStashedWorkspace(stashWith(1));
    settle();
    click(view->sidebar()->stashRow());
    ASSERT_TRUE(model->isStashSelected());
    presenter->answerNextAlertWithButton("Clear Stash");
    actions.clearStash();
    settle();
    EXPECT_FALSE(store->stashedWorkspace());
    EXPECT_FALSE(model->isStashSelected());
    EXPECT_EQ(view->sidebar()->stashRow(), nullptr);
}

// A stash whose file cannot be removed cannot be saved as a profile: the failure is shown, nothing is selected.
TEST_F(WorkspaceProfilesSidebarTest, AFailingSaveAsWorkspaceKeepsTheSelection) {
    auto stuck = WorkspaceStore::make(storeName + "-stuck", nullptr, registry, {},
                                      Foundation::URL::fileURLWithPath("/proc/self/status"));
    stuck->setProfiles({work}, false);
    stuck->applyStashedWorkspace(stashWith(1));
    auto stuckModel = WorkspaceProfilesViewModel::make(stuck, work.id, prompt.callback());
    stuckModel->selectStash();
    presenter->answerNextAlertWithButton("Save as Workspace");
    presenter->answerNextAlertWithButton("OK");
    onTheVirtualClock([&]() -> Task<void> { co_await WorkspaceProfilesSidebarActions::saveStashAsWorkspace(stuckModel); });
    settle();
    EXPECT_GE(presenter->alerts().size(), 1u);
    EXPECT_EQ(stuck->profiles().size(), 1u);
    EXPECT_TRUE(stuck->stashedWorkspace());
    EXPECT_TRUE(stuckModel->isStashSelected());
}

// "Save as Workspace" while the stash row's selection still waits on the save prompt of an edited profile: the
// new profile is selected through the prompt's guard, never by dropping the edits.
TEST_F(WorkspaceProfilesSidebarTest, SaveAsWorkspaceDuringTheSavePromptKeepsUnsavedEdits) {
    store->applyStashedWorkspace(stashWith(2));
    open(work.id);
    model->recordEdit(renamed(*model->editingProfile(), "Edited"));
    prompt.delay = Concurrency::seconds(5);
    prompt.answers = {UnsavedChangesDecision::cancel};
    auto actions = std::make_shared<WorkspaceProfilesSidebarActions>(model);
    onTheVirtualClock([&]() -> Task<void> {
        Concurrency::spawn(Concurrency::MainActor::shared(),
                           [actions]() -> Task<void> { co_await actions->selectStash(); });
        co_await Concurrency::sleep(Concurrency::seconds(1));
        EXPECT_TRUE(model->isHandlingLeave()) << "the prompt is up";
        presenter->answerNextAlertWithButton("Save as Workspace");
        co_await WorkspaceProfilesSidebarActions::saveStashAsWorkspace(model);
        co_await Concurrency::sleep(Concurrency::seconds(10));
    });
    settle();
    EXPECT_EQ(store->profiles().size(), 3u) << "the stash was saved";
    EXPECT_EQ(model->selectedProfileID(), work.id);
    ASSERT_TRUE(model->editingProfile());
    EXPECT_EQ(model->editingProfile()->name, "Edited") << "the edits were not dropped unasked";
}

// MARK: Manage view

class WorkspaceProfilesManageViewTest : public ManageViewTest {};

TEST_F(WorkspaceProfilesManageViewTest, AlertsShowTheirTextsAndAnswerTheModel) {
    auto* view = open(work.id);
    presenter->answerNextAlertWithButton("OK");
    model->setErrorMessage("Disk full");
    settle();
    ASSERT_EQ(alertTexts().size(), 1u);
    EXPECT_EQ(alertTexts()[0], "Workspace Error | Disk full | [OK]");
    EXPECT_FALSE(model->errorMessage()) << "dismissing clears the message";
    EXPECT_FALSE(view->errorAlert());

    presenter->answerNextAlertWithButton("Cancel");
    ASSERT_TRUE(model->requestDelete(home.id));
    settle();
    EXPECT_EQ(alertTexts().back(), "Delete profile? | This cannot be undone. | [Delete \"Home\"] [Cancel]");
    EXPECT_FALSE(model->pendingDeleteProfileID());
    EXPECT_EQ(store->profiles().size(), 2u);

    // The profile being edited, with unsaved edits: the longer warning; confirming removes it.
    model->recordEdit(renamed(*model->editingProfile(), "Edited"));
    presenter->answerNextAlertWithButton("Delete \"Work\"");
    ASSERT_TRUE(model->requestDelete(work.id));
    settle();
    EXPECT_EQ(alertTexts().back(),
              "Delete profile? | This profile and its unsaved changes will be deleted. This cannot be undone. | "
              "[Delete \"Work\"] [Cancel]");
    ASSERT_EQ(store->profiles().size(), 1u);
    EXPECT_EQ(store->profiles()[0].id, home.id);
    EXPECT_EQ(model->selectedProfileID(), home.id);
    EXPECT_EQ(view->shownDetail(), WorkspaceProfilesManageView::Detail::profile);
}

TEST_F(WorkspaceProfilesManageViewTest, DeleteMessage) {
    EXPECT_EQ(WorkspaceProfilesManageView::deleteMessage(true, true),
              "This profile and its unsaved changes will be deleted. This cannot be undone.");
    for (const auto& [edited, unsaved] : std::vector<std::pair<bool, bool>>{{true, false}, {false, true}, {false, false}}) {
        EXPECT_EQ(WorkspaceProfilesManageView::deleteMessage(edited, unsaved), "This cannot be undone.");
    }
}

TEST_F(WorkspaceProfilesManageViewTest, ReorderingWritesTheStoreAndKeepsTheEdits) {
    auto* view = open(work.id);
    model->recordEdit(renamed(*model->editingProfile(), "Edited"));
    view->sidebar()->profileStack()->state()->data().set({home.id, work.id});
    settle();
    ASSERT_EQ(store->profiles().size(), 2u);
    EXPECT_EQ(store->profiles()[0].id, home.id);
    EXPECT_EQ(store->profiles()[1].name, "Work") << "the stored copy is not the edited one";
    EXPECT_EQ(rowNames(*view->sidebar()), (std::vector<std::string>{"Home", "Work"}));
    EXPECT_EQ(model->selectedProfileID(), work.id);
    EXPECT_EQ(model->editingProfile()->name, "Edited");
}

TEST_F(WorkspaceProfilesManageViewTest, EmptyStateWithoutProfiles) {
    store->setProfiles({}, false);
    auto* view = open(std::nullopt);
    EXPECT_EQ(view->shownDetail(), WorkspaceProfilesManageView::Detail::empty);
    auto* empty = dynamic_cast<WorkspaceProfilesEmptyState*>(view->detailView());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->additionalActions(), nullptr) << "no host pages, no extra actions";
    EXPECT_EQ(view->toolbar(), nullptr);
    EXPECT_TRUE(view->sidebar()->profileRows().empty());
    view->resize(980, 800);
    settle();
    EXPECT_FALSE(ProfilesEditorViewTesting::writeViewPNG(*view, "manage-empty", false).empty());

    // A profile made elsewhere shows at once and is selected.
    store->setProfiles({home}, false);
    settle();
    EXPECT_EQ(rowNames(*view->sidebar()), (std::vector<std::string>{"Home"}));
    EXPECT_EQ(model->selectedProfileID(), home.id);
    EXPECT_EQ(view->shownDetail(), WorkspaceProfilesManageView::Detail::profile);
}

// The displays are read again a second after the screens change, and at once when the application comes back.
TEST_F(WorkspaceProfilesManageViewTest, DisplaysAreReadAgainOneSecondAfterAScreenChange) {
    open(work.id);
    const auto before = model->availableDisplays().size();
    onTheVirtualClock([&]() -> Task<void> {
        Simulator::DisplaySpec spec;
        spec.id = 7;
        spec.uuid = "DISPLAY-C";
        spec.name = "Projector";
        spec.bounds = CGRectMake(-1280, 0, 1280, 800);
        machine->connectDisplay(spec);
        co_await Concurrency::sleep(Concurrency::milliseconds(10));
        EXPECT_EQ(model->availableDisplays().size(), before) << "nothing read before the notice";
        Foundation::NotificationCenter::defaultCenter().post(NSApplicationDidChangeScreenParametersNotification);
        co_await Concurrency::sleep(Concurrency::milliseconds(900));
        EXPECT_EQ(model->availableDisplays().size(), before) << "not yet settled";
        co_await Concurrency::sleep(Concurrency::milliseconds(200));
        EXPECT_EQ(model->availableDisplays().size(), before + 1);

        machine->disconnectDisplay(7);
        co_await Concurrency::sleep(Concurrency::milliseconds(10));
        Foundation::NotificationCenter::defaultCenter().post(NSApplicationDidBecomeActiveNotification);
        co_await Concurrency::sleep(Concurrency::milliseconds(10));
        EXPECT_EQ(model->availableDisplays().size(), before);
    });
}

// Pictures of a profile page light and dark and of the stash page, next to the test program: the selected profile
// row is filled with the accent colour, in both appearances; once the stash row is selected it is amber at 80 %
// and the profile row is no longer filled.
TEST_F(WorkspaceProfilesManageViewTest, WritesPictures) {
    store->applyStashedWorkspace(stashWith(2));
    auto* view = open(work.id);
    view->resize(980, 800);
    settle();
    using namespace ProfilesEditorViewTesting;
    const QColor accent = Utils::HoverViewModifier::accentColor();
    const auto rowSpot = [&](QWidget* row) { return QPointF(row->mapTo(view, QPoint(0, 0))) + QPointF(4, row->height() / 2.0); };
    auto* workRow = view->sidebar()->profileRows().at(0);
    auto* stashRow = view->sidebar()->stashRow();
    ASSERT_TRUE(stashRow);
    // An empty spot of the sidebar, under its rows.
    const QPointF sidebarSpot = QPointF(view->sidebar()->mapTo(view, QPoint(0, 0))) +
                                QPointF(view->sidebar()->width() / 2.0, view->sidebar()->height() - 20);
    for (bool dark : {false, true}) {
        view->sidebar()->setColorScheme(dark ? SwiftUI::ColorScheme::dark : SwiftUI::ColorScheme::light);
        settle();
        const QImage page = viewPicture(*view, dark);
        writePicturePNG(page, dark ? "manage-profile-dark" : "manage-profile-light");
        EXPECT_TRUE(nearColor(pictureColor(page, rowSpot(workRow)), accent, 6)) << (dark ? "dark" : "light");
    }
    view->sidebar()->setColorScheme(SwiftUI::ColorScheme::light);
    model->selectStash();
    settle();
    EXPECT_EQ(view->shownDetail(), WorkspaceProfilesManageView::Detail::stash);
    const QImage stashPage = viewPicture(*view, false);
    writePicturePNG(stashPage, "manage-stash");
    const QColor amber = SFSymbols::symbolQColor(StashTheme::amber(), SwiftUI::ColorScheme::light);
    const QColor behind = pictureColor(stashPage, sidebarSpot);
    const QColor selectedStash(qRound(amber.red() * 0.8 + behind.red() * 0.2), qRound(amber.green() * 0.8 + behind.green() * 0.2),
                               qRound(amber.blue() * 0.8 + behind.blue() * 0.2));
    EXPECT_TRUE(nearColor(pictureColor(stashPage, rowSpot(stashRow)), selectedStash, 6))
        << pictureColor(stashPage, rowSpot(stashRow)).name().toStdString();
    EXPECT_TRUE(nearColor(pictureColor(stashPage, rowSpot(workRow)), behind, 6)) << "the profile row is not filled";
}

// The profile shown is deleted elsewhere: its editing copy stays, edited or not (it counts as unsaved), and so does
// its page.
TEST_F(WorkspaceProfilesManageViewTest, AProfileDeletedElsewhereKeepsItsCopyAndPage) {
    auto* view = open(work.id);
    store->setProfiles({home}, false);
    settle();
    EXPECT_EQ(model->selectedProfileID(), work.id);
    ASSERT_TRUE(model->editingProfile());
    EXPECT_EQ(model->editingProfile()->id, work.id);
    EXPECT_TRUE(model->hasUnsavedChanges());
    EXPECT_EQ(view->shownDetail(), WorkspaceProfilesManageView::Detail::profile);
}

// Host pages "general" and "about", with a footer of one button per page.
class HostPages final : public WorkspaceProfilesPreferenceView {
public:
    Page defaultPage() const override { return "general"; }
    bool isPage(const Page& page) const override { return page == "general" || page == "about"; }
    bool hasFooter() const override { return true; }
    std::unique_ptr<QWidget> footer(SwiftUI::Binding<std::optional<Page>> selection) const override {
        auto view = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(view.get());
        for (const char* page : {"general", "about"}) {
            auto* button = new QPushButton(page == std::string("general") ? "General" : "About", view.get());
            button->setFlat(true);
            QObject::connect(button, &QPushButton::clicked, button, [selection, page] { selection.set(page); });
            column->addWidget(button);
        }
        return view;
    }
    std::unique_ptr<QWidget> detail(const Page& page) const override {
        auto view = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(view.get());
        auto* title = new QLabel(page == "general" ? "General" : "About", view.get());
        QFont font = title->font();
        font.setPointSize(20);
        font.setBold(true);
        title->setFont(font);
        column->addWidget(title);
        column->addWidget(new QLabel("Settings of the host application.", view.get()));
        column->addStretch(1);
        return view;
    }
    std::unique_ptr<QWidget> emptyStateActions(const std::shared_ptr<WorkspaceStore>&) const override {
        return std::make_unique<QWidget>();
    }
};

// A host page in the detail area, and each alert the window raises (an error, a delete, a delete of a profile with
// unsaved edits) as the application's presenter draws it: written as pictures, and probed where their texts,
// icon and buttons must be.
TEST_F(WorkspaceProfilesManageViewTest, WritesPicturesOfAHostPageAndTheAlerts) {
    using namespace ProfilesEditorViewTesting;
    auto* view = open(work.id, AnyWorkspaceProfilesPreferenceView(std::make_shared<HostPages>()));
    view->resize(980, 800);
    model->selectPreference("about");
    settle();
    EXPECT_EQ(view->shownDetail(), WorkspaceProfilesManageView::Detail::preference);
    const QImage page = viewPicture(*view, false);
    writePicturePNG(page, "manage-host-page");
    const QColor backdrop = viewBackdrop(false);
    const auto areaIn = [](QWidget& part, QWidget& root) { return QRectF(part.mapTo(&root, QPointF()), QSizeF(part.size())); };
    // The host's page shows in the detail area, to the right of the sidebar: its title and its line of text.
    QLabel* pageTitle = nullptr;
    QLabel* pageText = nullptr;
    for (auto* label : view->findChildren<QLabel*>()) {
        if (label->text() == "About" && label->isVisibleTo(view)) {
            pageTitle = label;
        }
        if (label->text() == "Settings of the host application." && label->isVisibleTo(view)) {
            pageText = label;
        }
    }
    ASSERT_TRUE(pageTitle && pageText);
    EXPECT_GT(areaIn(*pageTitle, *view).left(), areaIn(*view->sidebar(), *view).right());
    EXPECT_GT(pixelsUnlike(page, areaIn(*pageTitle, *view), backdrop), 60) << "the page's title is drawn";
    EXPECT_GT(pixelsUnlike(page, areaIn(*pageText, *view), backdrop), 40) << "the page's text is drawn";

    presenter->answerNextAlertWithButton("OK");
    model->setErrorMessage("The workspace file could not be written.");
    settle();
    presenter->answerNextAlertWithButton("Cancel");
    model->selectProfile(home.id);
    ASSERT_TRUE(model->requestDelete(home.id));
    settle();
    model->selectProfile(work.id);
    model->recordEdit(renamed(*model->editingProfile(), "Edited"));
    presenter->answerNextAlertWithButton("Cancel");
    ASSERT_TRUE(model->requestDelete(work.id));
    settle();
    struct Expected {
        const char* name;
        std::size_t buttons;
    };
    const std::vector<Expected> expected{{"manage-alert-error", 1}, {"manage-alert-delete", 2},
                                         {"manage-alert-delete-unsaved", 2}};
    ASSERT_EQ(presenter->alerts().size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(expected[index].name);
        const auto& alert = presenter->alerts()[index].alert;
        std::unique_ptr<QWidget> drawn(NSViewsPresenter::makeAlertView(alert));
        drawn->adjustSize();
        EXPECT_GE(drawn->width(), 420);
        const QImage picture = viewPicture(*drawn, false);
        writePicturePNG(picture, expected[index].name);
        // The alert's own background, beside its icon at the top left.
        const QColor paper = pictureColor(picture, QPointF(2, 2));
        auto* message = drawn->findChild<QLabel*>("messageText");
        auto* icon = drawn->findChild<QLabel*>("icon");
        ASSERT_TRUE(message && icon);
        EXPECT_EQ(message->text().toStdString(), alert->messageText());
        EXPECT_GT(pixelsUnlike(picture, areaIn(*message, *drawn), paper), 60) << "the message is drawn";
        EXPECT_GT(pixelsUnlike(picture, areaIn(*icon, *drawn), paper), 60) << "the icon is drawn";
        if (!alert->informativeText().empty()) {
            auto* informative = drawn->findChild<QLabel*>("informativeText");
            ASSERT_TRUE(informative);
            EXPECT_GT(pixelsUnlike(picture, areaIn(*informative, *drawn), paper), 40) << "the informative text";
        }
        std::vector<QPushButton*> buttons;
        for (auto* button : drawn->findChildren<QPushButton*>()) {
            if (button->objectName().startsWith("button")) {
                buttons.push_back(button);
            }
        }
        ASSERT_EQ(buttons.size(), expected[index].buttons);
        for (auto* button : buttons) {
            EXPECT_GT(pixelsUnlike(picture, areaIn(*button, *drawn), paper, 40), 40)
                << "button " << button->text().toStdString() << " is drawn";
            EXPECT_GE(areaIn(*button, *drawn).top(), areaIn(*message, *drawn).bottom()) << "under the message";
        }
    }
    EXPECT_EQ(store->profiles().size(), 2u) << "every delete was cancelled";
}

// MARK: Toolbar

class WorkspaceProfileToolbarTest : public ManageViewTest {};

TEST(WorkspaceProfileToolbar, CanSaveChangesOnlyWithSavableUnsavedChangesAndNoQuestionUp) {
    struct Case {
        bool unsaved, savable, handlingLeave, expected;
    };
    for (const auto& test : std::vector<Case>{{true, true, false, true},
                                              {false, true, false, false},
                                              {true, false, false, false},
                                              {true, true, true, false},
                                              {false, false, true, false}}) {
        EXPECT_EQ(WorkspaceProfileToolbar::canSaveChanges(test.unsaved, test.savable, test.handlingLeave), test.expected)
            << test.unsaved << test.savable << test.handlingLeave;
    }
}

TEST_F(WorkspaceProfileToolbarTest, ResetAndSaveShowOnlyWhileTheEditsCanBeSaved) {
    auto* view = open(work.id);
    ASSERT_TRUE(view->toolbar());
    auto visible = [&] {
        settle();
        auto* toolbar = view->toolbar();
        return toolbar->resetButton()->isVisible() && toolbar->saveButton()->isVisible();
    };
    EXPECT_FALSE(visible()) << "a freshly selected profile shows only the name";
    model->recordEdit(renamed(*model->editingProfile(), "Renamed"));
    EXPECT_TRUE(visible());
    model->undo();
    EXPECT_FALSE(visible()) << "undone back to the stored name";
    model->recordEdit(renamed(*model->editingProfile(), "  \n"));
    EXPECT_FALSE(visible()) << "an empty name cannot be saved";
    model->recordEdit(renamed(*model->editingProfile(), "Saved"));
    ASSERT_TRUE(visible());
    view->toolbar()->saveButton()->click();
    EXPECT_FALSE(visible());
    EXPECT_EQ(store->profiles()[0].name, "Saved");

    // Switching profiles makes the toolbar anew for the other one.
    model->selectProfile(home.id);
    settle();
    ASSERT_TRUE(view->toolbar());
    EXPECT_FALSE(visible());
}

} // namespace WorkspaceProfilesManageViewTests
