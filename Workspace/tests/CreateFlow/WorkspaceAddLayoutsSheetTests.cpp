#include "Workspace/tests/CreateFlow/CreateFlowViewsTesting.hpp"

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSScriptedPresenter.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Workspace/CreateFlow/Views/WorkspaceAddLayoutsView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasDisplayView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasView.hpp"
#include "Workspace/ProfilesEditor/WorkspaceAddLayoutsSheetSlot.hpp"
#include "Workspace/ProfilesEditor/WorkspaceProfilesViewModel.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include <QPushButton>

#include <gtest/gtest.h>

namespace WorkspaceAddLayoutsSheetTests {

using namespace CreateFlowViewsTesting;

// The registered sheet opened by a display row of the editor's canvas, in a window on the simulated Mac, over the
// editor's own binding and history: a profile recorded from desktop A4.
class WorkspaceAddLayoutsSheet : public CreateFlowViewMac {
protected:
    WorkspaceAddLayoutsSheet() {
        registerWorkspaceAddLayoutsSheet();
        auto recorded = await(flowStore->recorder()->recordProfile(RecorderTesting::listOf<std::string>("A4"),
                                                                   "Stored", std::nullopt, std::nullopt,
                                                                   WorkspaceRestoreMode::partial));
        stored = recorded.value();
        editor = WorkspaceProfilesViewModel::make(flowStore, stored.id);
        binding = editor->profileBinding(stored);
        WorkspaceDesktopCanvasView::Fields fields;
        fields.profile = binding;
        fields.availableDisplays = WorkspaceDisplaySnapshot::currentDisplays();
        fields.store = flowStore;
        fields.isEditable = true;
        auto model = editor;
        fields.beginEditGroup = [model]() -> std::shared_ptr<void> {
            return std::make_shared<WorkspaceProfilesViewModel::EditGroup>(model->beginEditGroup());
        };
        canvas = new WorkspaceDesktopCanvasView(fields);
        canvas->resize(760, 520);
        window = NSWindow::make(CGRectMake(100, 100, 760, 520), NSWindowStyleMaskTitled);
        window->setContent(std::make_shared<WidgetWindowContent>(canvas));
        window->makeKeyAndOrderFront();
        run([]() -> Task<void> { co_await settle(); });
    }
    ~WorkspaceAddLayoutsSheet() override {
        if (auto sheet = window->attachedSheet()) {
            window->endSheet(sheet);
        }
        window->close();
        run([]() -> Task<void> { co_await settle(); });
        WorkspaceAddLayoutsSheetSlot::setFactory(nullptr);
    }

    WorkspaceDesktopCanvasDisplayView* row() const { return canvas->row("DISPLAY-A"); }
    TargetDesktop recordedDesktop() const { return binding.get().displays.at(0).desktops.at(0); }
    // The sheet shown on the row's window, once loaded.
    Workspace::WorkspaceAddLayoutsView* openSheet() {
        row()->showAddLayouts(recordedDesktop());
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
    template <class Condition> static void waitUntil(Condition done) {
        run([done]() -> Task<void> {
            for (int step = 0; step < 600 && !done(); ++step) {
                co_await Concurrency::sleep(std::chrono::milliseconds(100));
                co_await settle();
            }
        });
    }

    WorkspaceProfile stored;
    std::shared_ptr<WorkspaceProfilesViewModel> editor;
    SwiftUI::Binding<WorkspaceProfile> binding = SwiftUI::Binding<WorkspaceProfile>::constant({});
    WorkspaceDesktopCanvasView* canvas = nullptr;
    std::shared_ptr<NSWindow> window;
};

TEST_F(WorkspaceAddLayoutsSheet, AddingFromADisplayRowIsOneUndoStep) {
    const auto desktop = recordedDesktop();
    const auto before = binding.get();
    const auto undoBefore = editor->undoStack().size();
    auto* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title()->text().toStdString(), WorkspaceResourceBundle::localizedString("Update Layout"))
        << "the desktop holds a layout with windows";
    sheet->toggle("DISPLAY-A-A2");
    sheet->confirmButton()->click();
    waitUntil([this] { return !window->attachedSheet(); });

    ASSERT_EQ(window->attachedSheet(), nullptr) << "the sheet closed after the capture";
    auto after = binding.get();
    ASSERT_EQ(after.bindings.size(), before.bindings.size() + 1);
    const auto added = after.bindings.back().id;
    ASSERT_TRUE(after.targetDesktop(added));
    EXPECT_EQ(after.targetDesktop(added)->id, desktop.id) << "the row placed the new layout on its desktop";
    EXPECT_EQ(editor->undoStack().size(), undoBefore + 1) << "capture and placement are one step";

    editor->undo();
    EXPECT_EQ(binding.get().bindings, before.bindings);
    EXPECT_EQ(binding.get().bindingRelationships, before.bindingRelationships);
}

TEST_F(WorkspaceAddLayoutsSheet, AFailedCaptureAlertsOnTheSheetWindowUntilClosed) {
    const auto before = binding.get();
    const auto undoBefore = editor->undoStack().size();
    auto* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    auto sheetWindow = window->attachedSheet();
    sheet->toggle("DISPLAY-A-A2");
    denyAutomation();
    sheet->confirmButton()->click();
    const auto message = WorkspaceResourceBundle::localizedString(WorkspaceCUViewModel::spaceChangedMessageKey());
    auto failureAlert = [&]() -> const NSScriptedPresenter::AlertRequest* {
        for (const auto& request : presenter->alerts()) {
            if (request.alert->messageText() == message) {
                return &request;
            }
        }
        return nullptr;
    };
    waitUntil([&] { return failureAlert() != nullptr; });

    const auto* alert = failureAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->sheetParent, sheetWindow) << "a sheet of the add-layouts sheet";
    ASSERT_EQ(alert->alert->buttons().size(), 1u);
    EXPECT_EQ(alert->alert->buttons()[0]->title(), WorkspaceResourceBundle::localizedString("OK"));
    EXPECT_TRUE(sheet->isCaptureErrorPresented());
    EXPECT_EQ(binding.get(), before);
    EXPECT_EQ(editor->undoStack().size(), undoBefore);
    EXPECT_EQ(sheet->pendingOptionIDs(), (std::set<std::string>{"DISPLAY-A-A2"})) << "the choice stays";
    EXPECT_TRUE(sheet->confirmButton()->isEnabled());

    alert->alert->buttons()[0]->performClick();
    waitUntil([&] { return !sheet->isCaptureErrorPresented(); });
    EXPECT_FALSE(sheet->isCaptureErrorPresented());
    EXPECT_EQ(window->attachedSheet(), sheetWindow) << "OK closes only the alert";

    sheet->cancelButton()->click();
    waitUntil([this] { return !window->attachedSheet(); });
    EXPECT_EQ(window->attachedSheet(), nullptr);
    EXPECT_FALSE(row()->addingLayoutsDesktop());
    EXPECT_EQ(binding.get(), before);
}

} // namespace WorkspaceAddLayoutsSheetTests
