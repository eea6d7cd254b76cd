#include "Workspace/tests/CreateFlow/CreateFlowViewsTesting.hpp"

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSScriptedPresenter.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/SwiftUI/Views/NSHostingView.hpp"
#include "Workspace/CreateFlow/Views/WorkspaceAddLayoutsView.hpp"
#include "Workspace/Manage/ProfilesManageLauncher.hpp"
#include "Workspace/Manage/Views/WorkspaceDetailFormView.hpp"
#include "Workspace/Manage/Views/WorkspaceProfileDetailView.hpp"
#include "Workspace/Manage/WorkspaceProfilesManageView.hpp"
#include "Workspace/Manage/WorkspaceProfilesPanel.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasCell.hpp"
#include "Workspace/ProfilesEditor/WorkspaceLayoutContextMenu.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasDisplayView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutFileView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceUnassignedLayoutsView.hpp"
#include "Workspace/ProfilesEditor/WorkspaceAddLayoutsSheetSlot.hpp"
#include "Workspace/ProfilesEditor/WorkspaceProfilesViewModel.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Workspace/CreateFlow/Views/CreateFlowViewSupport.hpp"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

namespace WorkspaceAddLayoutsViewTests {

using namespace CreateFlowViewsTesting;

class WorkspaceAddLayoutsView : public CreateFlowViewMac {
protected:
    WorkspaceAddLayoutsView() { edited = std::make_shared<WorkspaceProfile>(WorkspaceTesting::emptyProfile("Edited")); }

    std::unique_ptr<Workspace::WorkspaceAddLayoutsView> makeSheet(bool multiple, bool updating = false) {
        model = makeModel(*edited);
        auto sheet = std::make_unique<Workspace::WorkspaceAddLayoutsView>(
            SwiftUI::Binding<WorkspaceProfile>::stored(edited), model,
            [this](const std::vector<Foundation::UUID>& ids) { added.push_back(ids); }, multiple, updating);
        sheet->setDismiss([this] { ++dismissals; });
        return sheet;
    }
    // The sheet over scripted desktops, loaded.
    void load(Workspace::WorkspaceAddLayoutsView& sheet, std::vector<WorkspaceCUSpaceSnapshots> options) {
        run([&]() -> Task<void> {
            sheet.start();
            co_await settle();
        });
        model->applySnapshots(std::move(options));
        Concurrency::MainActor::shared().drain();
    }

    std::shared_ptr<WorkspaceProfile> edited;
    std::shared_ptr<WorkspaceCUViewModel> model;
    std::vector<std::vector<Foundation::UUID>> added;
    int dismissals = 0;
};

TEST_F(WorkspaceAddLayoutsView, OffersNewDesktopsWithWindowsAndDimsKnownOnes) {
    auto known = option("D", "KNOWN", 0, 1);
    edited->bindings = {WorkspaceTesting::layout(known.display, known.windows)};
    auto sheet = makeSheet(true);
    load(*sheet, {known, option("D", "NEW", 1, 3), option("D", "EMPTY", 2, 0), option("D", "FULL", 0, 2, true)});
    std::vector<std::string> eligible;
    for (const auto& offered : sheet->eligibleOptions()) {
        eligible.push_back(offered.id());
    }
    EXPECT_EQ(eligible, (std::vector<std::string>{"D-KNOWN", "D-NEW"})) << "no empty or full-screen desktop";
    EXPECT_EQ(sheet->newOptionIDs(), (std::set<std::string>{"D-NEW"}));
    EXPECT_DOUBLE_EQ(sheet->tileOpacity("D-KNOWN"), Workspace::WorkspaceAddLayoutsView::dimmedOpacity);
    EXPECT_TRUE(sheet->tileShowsBadge("D-KNOWN"));
    EXPECT_FALSE(sheet->tileShowsBadge("D-NEW"));
    sheet->toggle("D-KNOWN");
    EXPECT_TRUE(sheet->pendingOptionIDs().empty()) << "a known desktop ignores clicks";
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    savePNG(*sheet, "add-layouts-mixed.png", QSize(640, 420));
}

TEST_F(WorkspaceAddLayoutsView, ChoosesOneOrSeveralDesktops) {
    for (bool multiple : {false, true}) {
        SCOPED_TRACE(multiple ? "multiple" : "single");
        auto sheet = makeSheet(multiple);
        load(*sheet, {option("D", "A", 0, 3), option("D", "B", 1, 4)});
        sheet->toggle("D-A");
        sheet->toggle("D-B");
        const auto expected = multiple ? std::set<std::string>{"D-A", "D-B"} : std::set<std::string>{"D-B"};
        EXPECT_EQ(sheet->pendingOptionIDs(), expected);
        const auto summary = multiple ? WorkspaceResourceBundle::localizedFormat("%lld layouts, %lld windows", {2LL, 7LL})
                                      : WorkspaceResourceBundle::localizedFormat("%lld layouts, %lld windows", {1LL, 4LL});
        EXPECT_EQ(sheet->summary()->text().toStdString(), summary);
        sheet->toggle("D-B");
        EXPECT_EQ(sheet->pendingOptionIDs().contains("D-B"), false) << "a second click clears the choice";
    }
}

TEST_F(WorkspaceAddLayoutsView, AChoiceEasesTheTilesShownAndTheirLabels) {
    auto known = option("D", "KNOWN", 2, 1);
    edited->bindings = {WorkspaceTesting::layout(known.display, known.windows)};
    auto sheet = makeSheet(false);
    load(*sheet, {option("D", "A", 0, 3), option("D", "B", 1, 4), known});
    auto* tileA = sheet->tile("D-A");
    auto* tileB = sheet->tile("D-B");
    ASSERT_TRUE(tileA && tileB && sheet->tileLabel("D-A") && sheet->tileLabel("D-KNOWN"));
    const auto labelColour = [&](const std::string& id) {
        return sheet->tileLabel(id)->palette().color(QPalette::WindowText);
    };
    const QColor plain = labelColour("D-A");
    EXPECT_NEAR(labelColour("D-KNOWN").alphaF(), plain.alphaF() * 0.5, 0.01) << "a known desktop's label at half";
    EXPECT_DOUBLE_EQ(tileA->shownSelectionAmount(), 0);
    run([&]() -> Task<void> {
        sheet->toggle("D-A");
        EXPECT_EQ(sheet->tile("D-A"), tileA) << "the tiles shown stay";
        EXPECT_TRUE(tileA->fields().isSelected);
        EXPECT_DOUBLE_EQ(tileA->shownSelectionAmount(), 0) << "nothing moves before the next frame";
        co_await Concurrency::sleep(std::chrono::milliseconds(75));
        EXPECT_GT(tileA->shownSelectionAmount(), 0.2) << "halfway through, easing in and out";
        EXPECT_LT(tileA->shownSelectionAmount(), 0.8);
        co_await Concurrency::sleep(std::chrono::milliseconds(100));
        EXPECT_DOUBLE_EQ(tileA->shownSelectionAmount(), 1);
        EXPECT_EQ(labelColour("D-A").name(QColor::HexArgb),
                  Workspace::WorkspaceLayoutFileView::accentColor().name(QColor::HexArgb));

        // A single choice moves: A eases back while B eases in.
        sheet->toggle("D-B");
        co_await Concurrency::sleep(std::chrono::milliseconds(75));
        EXPECT_GT(tileA->shownSelectionAmount(), 0);
        EXPECT_LT(tileA->shownSelectionAmount(), 1);
        co_await Concurrency::sleep(std::chrono::milliseconds(100));
        EXPECT_DOUBLE_EQ(tileA->shownSelectionAmount(), 0);
        EXPECT_DOUBLE_EQ(tileB->shownSelectionAmount(), 1);
        EXPECT_EQ(labelColour("D-A").name(QColor::HexArgb), plain.name(QColor::HexArgb));
    });
}

TEST_F(WorkspaceAddLayoutsView, ShowsLoadingThenTheEmptyStateAndTheUpdateTexts) {
    auto sheet = makeSheet(false, true);
    EXPECT_FALSE(sheet->hasLoadedLiveSpaces());
    const QImage loading = savePNG(*sheet, "add-layouts-loading.png", QSize(640, 360));
    // The circular progress indicator: spokes around an empty middle.
    auto* progress = sheet->progressIndicator();
    ASSERT_TRUE(progress->isVisibleTo(sheet.get()));
    const QRect ring(progress->mapTo(sheet.get(), QPoint(0, 0)), progress->size());
    EXPECT_EQ(ring.size(), QSize(32, 32));
    EXPECT_NEAR(ring.center().x(), 320, 1) << "in the middle of the sheet";
    EXPECT_GT(inkIn(loading, ring, QPoint(2, 200)), 40);
    EXPECT_EQ(inkIn(loading, QRect(ring.center() - QPoint(2, 2), QSize(5, 5)), QPoint(2, 200)), 0);

    load(*sheet, {option("D", "EMPTY", 0, 0)});
    EXPECT_TRUE(sheet->emptyState()->isVisibleTo(sheet.get()));
    EXPECT_EQ(sheet->emptyState()->content().title,
              WorkspaceResourceBundle::localizedString("No new layouts on any desktop"));
    EXPECT_EQ(sheet->emptyState()->content().symbolName, "folder");
    const QImage empty = savePNG(*sheet, "add-layouts-empty.png", QSize(640, 360));
    // The folder above the text, in the middle of the width.
    const QRect panel(sheet->emptyState()->mapTo(sheet.get(), QPoint(0, 0)), sheet->emptyState()->size());
    EXPECT_EQ(panel.width(), 640) << "across the whole width";
    const QRect symbolBand(panel.center().x() - 30, panel.top(), 60, panel.height() / 2);
    EXPECT_GT(inkIn(empty, symbolBand, QPoint(2, panel.center().y())), 60) << "the folder symbol";
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    EXPECT_EQ(sheet->title()->text().toStdString(), WorkspaceResourceBundle::localizedString("Update Layout"));
    EXPECT_EQ(sheet->confirmButton()->text().toStdString(), WorkspaceResourceBundle::localizedString("Update"));
    savePNG(*sheet, "add-layouts-empty.png", QSize(640, 360));
    savePNG(*sheet, "add-layouts-updating.png", QSize(640, 360));
}

// While loading, the indicator's spokes turn; once loaded it is hidden and asks for no more frames.
TEST_F(WorkspaceAddLayoutsView, TheProgressIndicatorTurnsWhileLoading) {
    auto sheet = makeSheet(false);
    sheet->resize(640, 360);
    sheet->setAttribute(Qt::WA_DontShowOnScreen);
    auto* progress = sheet->progressIndicator();
    const auto ring = [&] {
        QImage image(progress->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        progress->render(&image);
        return image;
    };
    run([&]() -> Task<void> {
        sheet->show();
        co_await settle();
        CO_ASSERT_TRUE(progress->isVisible());
        EXPECT_TRUE(progress->isRunning());
        const QImage first = ring();
        const int spoke = progress->leadingSpoke();
        co_await Concurrency::sleep(Concurrency::milliseconds(150));
        QCoreApplication::processEvents();
        EXPECT_NE(progress->leadingSpoke(), spoke);
        EXPECT_NE(ring(), first) << "the spokes moved on";
    });
    load(*sheet, {option("D", "EMPTY", 0, 0)});
    QCoreApplication::processEvents();
    EXPECT_FALSE(progress->isVisible());
    EXPECT_FALSE(progress->isRunning()) << "hidden, it asks for no frames";
    sheet->hide();
}

// The alert waits for its answer within one run: a run's end cancels what it left running, the alert with it.
TEST_F(WorkspaceAddLayoutsView, AFailedCaptureAlertsAndKeepsProfileAndChoice) {
    auto sheet = makeSheet(false);
    // A2 as the last capture saw it, but on display B: the window server has it on A.
    load(*sheet, {option("DISPLAY-B", "A2", 0, 1)});
    sheet->toggle("DISPLAY-B-A2");
    const auto before = *edited;
    const auto alertsBefore = presenter->alerts().size();
    run([&]() -> Task<void> {
        sheet->confirm();
        co_await settle();
        EXPECT_EQ(*edited, before);
        EXPECT_TRUE(added.empty());
        EXPECT_EQ(dismissals, 0);
        if (presenter->alerts().size() != alertsBefore + 1) {
            ADD_FAILURE() << "one alert expected, " << presenter->alerts().size() - alertsBefore << " shown";
            co_return;
        }
        const auto alert = presenter->alerts().back();
        EXPECT_EQ(alert.alert->messageText(),
                  WorkspaceResourceBundle::localizedString(WorkspaceCUViewModel::spaceChangedMessageKey()));
        EXPECT_EQ(alert.sheetParent, nullptr) << "outside any window the alert is modal";
        EXPECT_TRUE(sheet->isCaptureErrorPresented());
        EXPECT_EQ(sheet->pendingOptionIDs(), (std::set<std::string>{"DISPLAY-B-A2"}));
        EXPECT_TRUE(sheet->confirmButton()->isEnabled());
        alert.alert->buttons().at(0)->performClick();
        co_await settle();
        EXPECT_FALSE(sheet->isCaptureErrorPresented());
    });
}

TEST_F(WorkspaceAddLayoutsView, ClosingWhileCapturingAddsNothingAndAlertsNothing) {
    auto sheet = makeSheet(false);
    provider->beforeLayoutAnswer = [](const std::string&) -> Task<void> {
        co_await Concurrency::sleep(std::chrono::seconds(1));
    };
    load(*sheet, {});
    const auto before = *edited;
    const auto alertsBefore = presenter->alerts().size();
    run([&]() -> Task<void> {
        co_await model->refresh();
        co_await settle();
        sheet->toggle("DISPLAY-A-A2");
        sheet->confirm();
        co_await Concurrency::sleep(std::chrono::milliseconds(500));
        sheet->cancel();
        co_await Concurrency::sleep(std::chrono::seconds(2));
        co_await settle();
    });
    EXPECT_FALSE(provider->layoutRequests.empty()) << "closed while the recorder worked";
    EXPECT_EQ(*edited, before);
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(presenter->alerts().size(), alertsBefore);
    EXPECT_FALSE(sheet->isCaptureErrorPresented());
}

// In the dark appearance the sheet lies on the quinary content colour; in the light one on nothing of its own.
TEST_F(WorkspaceAddLayoutsView, TheDarkSheetLiesOnTheQuinaryColour) {
    auto sheet = makeSheet(false);
    for (auto scheme : {SwiftUI::ColorScheme::light, SwiftUI::ColorScheme::dark}) {
        SCOPED_TRACE(scheme == SwiftUI::ColorScheme::dark ? "dark" : "light");
        SwiftUI::setEnvironmentValue(*sheet, SwiftUI::colorSchemeEnvironmentKey, static_cast<int>(scheme));
        sheet->resize(640, 360);
        QImage picture(sheet->size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor(30, 30, 30));
        sheet->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        // Beside the title, where nothing else draws.
        const QColor corner = picture.pixelColor(630, 4);
        if (scheme == SwiftUI::ColorScheme::dark) {
            EXPECT_NEAR(corner.red(), 30 + 0.05 * (255 - 30), 2);
        } else {
            EXPECT_EQ(corner.red(), 30);
        }
    }
}

// The registered sheet opened by a display row of the canvas in the Manage Workspaces window, as the application
// opens that window (its own view model, binding and history): a profile recorded from desktop A4.
class WorkspaceAddLayoutsSheet : public CreateFlowViewMac {
protected:
    WorkspaceAddLayoutsSheet() {
        registerWorkspaceAddLayoutsSheet();
        auto recorded = await(flowStore->recorder()->recordProfile(RecorderTesting::listOf<std::string>("A4"),
                                                                   "Stored", std::nullopt, std::nullopt,
                                                                   WorkspaceRestoreMode::partial));
        stored = recorded.value();
        ProfilesManageLauncher::shared()->showProfile(flowStore, stored.id);
        run([]() -> Task<void> { co_await settle(); });
        window = ProfilesManageLauncher::shared()->window();
        editor = ProfilesManageLauncher::shared()->viewModel();
    }
    ~WorkspaceAddLayoutsSheet() override {
        if (auto sheet = window ? window->attachedSheet() : nullptr) {
            window->endSheet(sheet);
        }
        if (window) {
            window->closeDiscardingContent();
        }
        run([]() -> Task<void> { co_await settle(); });
        WorkspaceAddLayoutsSheetSlot::setFactory(nullptr);
    }

    // The editing copy the window shows.
    WorkspaceProfile shown() const { return editor->editingProfile().value_or(WorkspaceProfile{}); }
    WorkspaceDesktopCanvasView* canvas() const {
        auto* hosting = dynamic_cast<NSHostingView*>(NSWindowContentView(*window));
        auto* manage = hosting ? dynamic_cast<WorkspaceProfilesManageView*>(hosting->rootView()) : nullptr;
        auto* detail = manage ? dynamic_cast<WorkspaceProfileDetailView*>(manage->detailView()) : nullptr;
        return detail && detail->form() ? detail->form()->canvas() : nullptr;
    }
    WorkspaceDesktopCanvasDisplayView* row() const { return canvas() ? canvas()->row("DISPLAY-A") : nullptr; }
    // The desktop the recorded layout is on (A4: the fourth of the display).
    TargetDesktop recordedDesktop() const {
        const auto profile = shown();
        return profile.targetDesktop(profile.bindings.at(0).id).value();
    }
    // The sheet shown on the window by the "Update..." entry of the recorded layout's menu, once loaded.
    Workspace::WorkspaceAddLayoutsView* openSheet() {
        auto* cell = row() ? row()->cell(recordedDesktop().id) : nullptr;
        auto menu = cell ? cell->contextMenu() : nullptr;
        if (!menu) {
            return nullptr;
        }
        for (const auto& entry : menu->entries()) {
            if (entry.title == "Update..." && entry.action) {
                entry.action();
            }
        }
        auto sheetWindow = window->attachedSheet();
        if (!sheetWindow) {
            return nullptr;
        }
        auto* content = WidgetWindowContent::contentOfWindow(*sheetWindow);
        Workspace::WorkspaceAddLayoutsView* view = nullptr;
        if (content) {
            view = dynamic_cast<Workspace::WorkspaceAddLayoutsView*>(content->widget());
            for (auto* child : content->widget()->findChildren<QWidget*>()) {
                if (!view) {
                    view = dynamic_cast<Workspace::WorkspaceAddLayoutsView*>(child);
                }
            }
        }
        run([view]() -> Task<void> {
            for (int step = 0; step < 100 && view && !view->hasLoadedLiveSpaces(); ++step) {
                co_await settle();
            }
        });
        return view;
    }
    // Waits on the virtual clock until `done`, at most a minute.
    template <class Condition> static Task<void> until(Condition done) {
        for (int step = 0; step < 600 && !done(); ++step) {
            co_await Concurrency::sleep(std::chrono::milliseconds(100));
            co_await settle();
        }
    }
    template <class Condition> static void waitUntil(Condition done) {
        run([done]() -> Task<void> { co_await until(done); });
    }

    WorkspaceProfile stored;
    std::shared_ptr<WorkspaceProfilesViewModel> editor;
    std::shared_ptr<WorkspaceProfilesPanel> window;
};

TEST_F(WorkspaceAddLayoutsSheet, UpdateFromTheLayoutMenuIsOneUndoStep) {
    ASSERT_TRUE(window && editor && row());
    const auto desktop = recordedDesktop();
    const auto previous = shown().bindings.at(0).id;
    const auto before = shown();
    const auto undoBefore = editor->undoStack().size();
    auto* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title()->text().toStdString(), WorkspaceResourceBundle::localizedString("Update Layout"))
        << "the desktop holds a layout with windows";
    sheet->toggle("DISPLAY-A-A2");
    sheet->confirmButton()->click();
    waitUntil([this] { return !window->attachedSheet(); });

    ASSERT_EQ(window->attachedSheet(), nullptr) << "the sheet closed after the capture";
    auto after = shown();
    ASSERT_EQ(after.bindings.size(), before.bindings.size() + 1);
    const auto added = after.bindings.back().id;
    ASSERT_TRUE(after.targetDesktop(added));
    EXPECT_EQ(after.targetDesktop(added)->id, desktop.id) << "the row placed the new layout on its desktop";
    EXPECT_FALSE(after.targetDesktop(previous)) << "the previous layout went to the pool";
    EXPECT_EQ(editor->undoStack().size(), undoBefore + 1) << "capture and placement are one step";

    // One Undo of the window: the profile as it was, not the captured layout left in the pool.
    EXPECT_TRUE(window->tryToPerform("undo:"));
    EXPECT_EQ(shown(), before);
}

TEST_F(WorkspaceAddLayoutsSheet, AFailedCaptureAlertsOnTheSheetWindowUntilClosed) {
    const auto before = shown();
    const auto undoBefore = editor->undoStack().size();
    auto* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    auto sheetWindow = window->attachedSheet();
    sheet->toggle("DISPLAY-A-A2");
    denyAutomation();
    const auto message = WorkspaceResourceBundle::localizedString(WorkspaceCUViewModel::spaceChangedMessageKey());
    auto failureAlert = [&]() -> std::optional<NSScriptedPresenter::AlertRequest> {
        for (const auto& request : presenter->alerts()) {
            if (request.alert->messageText() == message) {
                return request;
            }
        }
        return std::nullopt;
    };
    // One run while the alert is up: a run's end cancels what it left running, the alert with it.
    run([&]() -> Task<void> {
        sheet->confirmButton()->click();
        co_await until([&] { return failureAlert().has_value(); });
        const auto alert = failureAlert();
        if (!alert) {
            ADD_FAILURE() << "no failure alert";
            co_return;
        }
        EXPECT_EQ(alert->sheetParent, sheetWindow) << "a sheet of the add-layouts sheet";
        EXPECT_EQ(sheetWindow->attachedSheet(), alert->alert->window());
        if (alert->alert->buttons().size() != 1u) {
            ADD_FAILURE() << "one button expected";
            co_return;
        }
        EXPECT_EQ(alert->alert->buttons()[0]->title(), WorkspaceResourceBundle::localizedString("OK"));
        EXPECT_TRUE(sheet->isCaptureErrorPresented());
        EXPECT_EQ(shown(), before);
        EXPECT_EQ(editor->undoStack().size(), undoBefore);
        EXPECT_EQ(sheet->pendingOptionIDs(), (std::set<std::string>{"DISPLAY-A-A2"})) << "the choice stays";
        EXPECT_TRUE(sheet->confirmButton()->isEnabled());

        alert->alert->buttons()[0]->performClick();
        co_await until([&] { return !sheet->isCaptureErrorPresented(); });
        EXPECT_FALSE(sheet->isCaptureErrorPresented());
        EXPECT_EQ(window->attachedSheet(), sheetWindow) << "OK closes only the alert";
    });

    sheet->cancelButton()->click();
    waitUntil([this] { return !window->attachedSheet(); });
    EXPECT_EQ(window->attachedSheet(), nullptr);
    EXPECT_FALSE(row()->addingLayoutsDesktop());
    EXPECT_EQ(shown(), before);
}

// Desktops enough for sections taller than a scroll view asks for by itself: the sheet opens at their whole height.
TEST_F(WorkspaceAddLayoutsSheet, TheSheetTakesTheHeightOfItsSections) {
    const auto editor = machine->window(WindowToolsTesting::AccessibleMac::window("Editor A2"))->owner;
    for (const std::string name : {"A7", "A8", "B3", "B4", "B5"}) {
        Simulator::SpaceSpec spec;
        spec.uuid = name;
        machine->addSpace(name.front() == 'A' ? 1 : 2, spec);
    }
    for (const std::string name : {"A1", "A3", "A5", "A6", "A7", "A8", "B2", "B3", "B4", "B5"}) {
        Simulator::WindowSpec spec;
        spec.title = "Editor " + name;
        spec.bounds = name.front() == 'A' ? CGRectMake(100, 125, 600, 400) : CGRectMake(1540, 100, 600, 400);
        spec.space = spaceNamed(name);
        machine->createWindow(editor, spec);
    }
    WindowTools::invalidateDisplaySpacesCache();
    auto* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    auto sheetWindow = window->attachedSheet();
    ASSERT_TRUE(sheetWindow);
    auto* scroll = sheet->sectionsScrollView();
    ASSERT_TRUE(scroll->isVisibleTo(sheet));
    // The sections come on screen and the sheet follows their height on the next passes.
    run([]() -> Task<void> {
        co_await settle();
        co_await settle();
    });
    const int content = scroll->widget()->sizeHint().height();
    const int cap = 24 * scroll->fontMetrics().height();
    ASSERT_GT(content, cap) << "taller than the scroll view's own size hint";
    const int sheetHeight = sheet->height();
    ASSERT_LT(sheetHeight, Workspace::WorkspaceAddLayoutsView::maximumHeight);
    EXPECT_EQ(scroll->height(), content) << "its ideal height is the sections' height";
    EXPECT_EQ(scroll->maximumHeight(), content) << "and so is its maximum";
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisibleTo(scroll)) << "nothing to scroll";
    EXPECT_EQ(static_cast<int>(sheetWindow->contentRectForFrameRect(sheetWindow->frame()).size.height), sheetHeight);

    const auto path = (std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / "add-layouts-content-height.png").string();
    ASSERT_TRUE(NSWindowWritePNG(*sheetWindow, 1, path));
    const QImage picture = NSWindowImage(*sheetWindow, 1);
    // Every tile's label is in view, drawn: nothing scrolls away.
    QWidget* root = WidgetWindowContent::contentOfWindow(*sheetWindow)->widget();
    const int offset = picture.height() - root->height();
    int labels = 0;
    for (const auto& option : sheet->eligibleOptions()) {
        auto* label = sheet->tileLabel(option.id());
        ASSERT_TRUE(label);
        const QRect inViewport(label->mapTo(scroll->viewport(), QPoint(0, 0)), label->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(inViewport)) << option.id();
        const QRect inPicture(label->mapTo(root, QPoint(0, offset)), label->size());
        EXPECT_GT(inkIn(picture, inPicture, QPoint(inPicture.left() - 3, inPicture.top())), 10) << option.id();
        ++labels;
    }
    EXPECT_GE(labels, 8);
    // The title keeps 24 points from the sheet's leading edge and 16 from its top.
    const QRect title(sheet->title()->mapTo(root, QPoint(0, offset)), sheet->title()->size());
    EXPECT_EQ(title.top() - offset, 16);
    EXPECT_EQ(inkIn(picture, QRect(0, title.top(), 22, title.height()), QPoint(2, title.top())), 0);
    EXPECT_GT(inkIn(picture, QRect(24, title.top(), 60, title.height()), QPoint(2, title.top())), 10);
}

// The footer's summary ("0 layouts, 0 windows" until a desktop is chosen) in the caption font and the secondary
// colour of the appearance a person chose: about half way from the sheet's ground to the primary text colour.
TEST_F(WorkspaceAddLayoutsSheet, TheFooterSummaryIsCaptionInTheSecondaryColour) {
    for (auto appearance : {Simulator::Machine::Appearance::light, Simulator::Machine::Appearance::dark}) {
        const bool dark = appearance == Simulator::Machine::Appearance::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        machine->setAppearance(appearance);
        run([]() -> Task<void> { co_await settle(); });
        auto* sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        auto sheetWindow = window->attachedSheet();
        ASSERT_TRUE(sheetWindow);
        run([]() -> Task<void> { co_await settle(); });
        const QImage picture = NSWindowImage(*sheetWindow, 2);
        QWidget* root = WidgetWindowContent::contentOfWindow(*sheetWindow)->widget();
        const int offset = picture.height() / 2 - root->height();
        const QLabel* summary = sheet->summary();
        const QRect area(summary->mapTo(root, QPoint(0, offset)) * 2, summary->size() * 2);
        const QColor ground = picture.pixelColor(area.left() - 4, area.center().y());
        int left = area.right();
        int right = area.left();
        QColor strongest = ground;
        int farthest = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                const int distance = std::abs(qGray(pixel.rgb()) - qGray(ground.rgb()));
                if (distance > 30) {
                    left = std::min(left, x);
                    right = std::max(right, x + 1);
                }
                if (distance > farthest) {
                    farthest = distance;
                    strongest = pixel;
                }
            }
        }
        ASSERT_GT(right, left) << "the summary is not drawn";
        QFont caption = summary->font();
        caption.setPixelSize(10);
        EXPECT_NEAR((right - left) / 2.0, QFontMetricsF(caption).horizontalAdvance(summary->text()), 2.5);
        const int full = std::abs((dark ? 255 : 0) - qGray(ground.rgb()));
        const double share = farthest / static_cast<double>(full);
        EXPECT_GT(share, 0.4) << strongest.name().toStdString() << " on " << ground.name().toStdString();
        EXPECT_LT(share, 0.65) << strongest.name().toStdString() << " on " << ground.name().toStdString();
        window->endSheet(sheetWindow);
        run([]() -> Task<void> { co_await settle(); });
    }
}

} // namespace WorkspaceAddLayoutsViewTests
