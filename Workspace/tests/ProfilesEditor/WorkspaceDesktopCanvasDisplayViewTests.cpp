#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasCell.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasDisplayView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutFileView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceUnassignedLayoutsView.hpp"
#include "Workspace/tests/ProfilesEditor/ProfilesEditorViewTesting.hpp"

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSScriptedPresenter.hpp"
#include "Platform/Concurrency/Sleep.hpp"

#include <QToolButton>

#include <gtest/gtest.h>

namespace WorkspaceDesktopCanvasDisplayViewTests {

using namespace ProfilesEditorViewTesting;
using Canvas = Workspace::WorkspaceDesktopCanvasView;
using Row = Workspace::WorkspaceDesktopCanvasDisplayView;
using Foundation::UUID;
using Phase = WorkspaceCanvasDrag::Phase;
using WorkspaceDesktopCanvasDisplayView = CanvasOnAMac;

TEST_F(WorkspaceDesktopCanvasDisplayView, NumberingAndGreyCards) {
    const auto onA = display("DISPLAY-A");
    const TargetDesktop a{UUID(), onA, false}, f1{UUID(), onA, true}, b{UUID(), onA, false}, f2{UUID(), onA, true};
    Row::Fields fields;
    fields.profile = SwiftUI::Binding<WorkspaceProfile>::stored(edited);
    fields.display = onA;
    fields.desktops = {a, f1, b, f2};
    fields.bindingsByID = Canvas::bindingsByID(*edited);
    fields.bindingIDsByDesktop = {{b.id, mail.id}};
    fields.isEditable = true;
    Row row(fields);
    struct Case {
        TargetDesktop desktop;
        long long number;
    };
    for (const auto& c : {Case{a, 1}, Case{b, 2}, Case{f1, 1}, Case{f2, 2}}) {
        const auto cell = row.cellFields(c.desktop);
        EXPECT_EQ(cell.number, c.number);
        EXPECT_TRUE(cell.showsFullScreenNumber);
        // Full-screen desktops get no add or update action.
        EXPECT_EQ(static_cast<bool>(cell.addLayouts), !c.desktop.isFullScreen);
    }
    EXPECT_EQ(row.cellFields(b).layoutNumber, 1);

    // Grey: an empty full-screen desktop always, an empty regular one only in partial mode.
    for (auto mode : {WorkspaceRestoreMode::partial, WorkspaceRestoreMode::full}) {
        edited->restoreMode = mode;
        EXPECT_EQ(row.cellFields(a).isLowGrayscale, mode == WorkspaceRestoreMode::partial);
        EXPECT_FALSE(row.cellFields(b).isLowGrayscale);
        EXPECT_TRUE(row.cellFields(f1).isLowGrayscale);
    }
    // One full-screen desktop shows no number; read-only cards take no part in editing.
    fields.desktops = {a, f1};
    fields.isEditable = false;
    row.setFields(fields);
    EXPECT_FALSE(row.cellFields(f1).showsFullScreenNumber);
    EXPECT_FALSE(row.cellFields(a).desktopID);
    EXPECT_FALSE(row.cellFields(a).profile);
    EXPECT_FALSE(row.cellFields(a).addLayouts);
    EXPECT_FALSE(row.addDesktopButton()->isVisible());
    row.removeDesktop(a);
    EXPECT_EQ(edited->displays[0].desktops.size(), 3u);
}

TEST_F(WorkspaceDesktopCanvasDisplayView, AddingRemovingAndTheSixteenDesktopLimit) {
    auto canvas = makeCanvas();
    auto regularCount = [&] { return edited->displays[0].regularDesktops().size(); };
    onTheVirtualClock([&]() -> Concurrency::Task<void> {
        canvas->row("DISPLAY-A")->addDesktopButton()->click();
        settleViews();
        EXPECT_EQ(regularCount(), 3u);
        // Scrolled to the button at once and again 0.1 s later.
        EXPECT_EQ(canvas->row("DISPLAY-A")->addDesktopScrollCount(), 1);
        co_await Concurrency::sleep(Concurrency::seconds(0.15));
        EXPECT_EQ(canvas->row("DISPLAY-A")->addDesktopScrollCount(), 2);
        // Inside the run, so the second scrolls are done with before the next test.
        while (regularCount() < 16) {
            canvas->row("DISPLAY-A")->addDesktopTapped();
            settleViews();
        }
    });
    settleViews();
    EXPECT_FALSE(canvas->row("DISPLAY-A")->addDesktopButton()->isEnabled());
    // Removing the only desktop of a display removes the display and its row, without asking.
    auto* rowB = canvas->row("DISPLAY-B");
    auto* cell = rowB->cells().front();
    sendMouse(*cell, QEvent::MouseMove, cell->cardRect().center());
    click(*cell, cell->removeButtonRect().center());
    settleViews();
    EXPECT_FALSE(canvas->row("DISPLAY-B"));
    EXPECT_EQ(edited->displays.size(), 1u);
}

TEST_F(WorkspaceDesktopCanvasDisplayView, DeletingADisplayAsksWhenLayoutsWouldMove) {
    auto canvas = makeCanvas();
    onTheVirtualClock([&]() -> Concurrency::Task<void> {
        NSScriptedPresenter::Installation presenter;
        auto* row = canvas->row("DISPLAY-A");
        presenter->answerNextAlertWithButton("Cancel");
        row->deleteButton()->click();
        EXPECT_TRUE(row->isDeleteConfirmationPresented());
        co_await Concurrency::sleep(Concurrency::seconds(0.1));
        EXPECT_EQ(presenter->alerts().size(), 1u);
        if (!presenter->alerts().empty()) {
            // The connected display's own name.
            EXPECT_EQ(row->displayName(), "Built-in");
            EXPECT_EQ(presenter->alerts()[0].alert->messageText(), "Delete \"Built-in\"?");
            EXPECT_EQ(presenter->alerts()[0].alert->informativeText(),
                      "Layouts on this display will be moved to Unassigned Layouts.");
        }
        EXPECT_FALSE(row->isDeleteConfirmationPresented());
        EXPECT_EQ(edited->displays.size(), 2u);

        presenter->answerNextAlertWithButton("Delete");
        row->deleteButton()->click();
        co_await Concurrency::sleep(Concurrency::seconds(0.1));
        settleViews();
        EXPECT_EQ(edited->displays.size(), 1u);
        // The layout stays, unassigned.
        EXPECT_EQ(poolOrder(), (std::vector<UUID>{mail.id, notes.id, chat.id}));

        // A display without assigned layouts goes at once.
        canvas->row("DISPLAY-B")->deleteButton()->click();
        co_await Concurrency::sleep(Concurrency::seconds(0.1));
        EXPECT_EQ(presenter->alerts().size(), 2u);
        EXPECT_TRUE(edited->displays.empty());
    });
    settleViews();
}

TEST_F(WorkspaceDesktopCanvasDisplayView, AddAndUpdateThroughTheSheetAreOneStep) {
    FakeAddLayoutsSheet sheet;
    storeProfiles();
    // The editor's own binding: the canvas edits the view model's copy, with its history.
    auto model = makeModel(work.id);
    auto stored = work;
    auto binding = model->profileBinding(stored);
    *edited = binding.get();
    const auto desktop = edited->displays[0].desktops[0];
    auto fields = canvasFields();
    fields.profile = binding;
    fields.beginEditGroup = model->editGroupOpener();
    Canvas canvas(fields);
    canvas.resize(760, 720);
    canvas.show();
    settleViews();

    onTheVirtualClock([&]() -> Concurrency::Task<void> {
        // The desktop holds a layout with windows: the update wording; only the first capture goes on it.
        auto* cell = canvas.row("DISPLAY-A")->cell(desktop.id);
        cell->fields().updateLayout();
        EXPECT_EQ(sheet.requests.size(), 1u);
        if (sheet.requests.size() != 1u) {
            co_return;
        }
        EXPECT_TRUE(sheet.requests[0].isUpdating);
        EXPECT_FALSE(sheet.requests[0].allowsMultipleSelection);
        const auto previous = binding.get().bindings[0].id;
        const auto undoBefore = model->undoStack().size();
        const auto added =
            sheet.finish({layout(display("DISPLAY-A"), {window("com.apple.Safari")}), layout(display("DISPLAY-A"), {window("x")})});
        settleViews();
        auto profile = binding.get();
        EXPECT_EQ(profile.targetDesktop(added[0])->id, desktop.id);
        EXPECT_FALSE(profile.targetDesktop(previous)) << "the previous layout stays, unassigned";
        EXPECT_FALSE(profile.targetDesktop(added[1]));
        EXPECT_EQ(model->undoStack().size(), undoBefore + 1) << "capture and placement are one step";
        // The new card flashes once the sheet has closed.
        EXPECT_EQ(canvas.row("DISPLAY-A")->flashingLayoutID(), added[0]);
        EXPECT_EQ(canvas.row("DISPLAY-A")->cell(desktop.id)->fields().flashTrigger, added[0]);
        model->undo();
        EXPECT_EQ(binding.get().bindings.size(), profile.bindings.size() - 2);

        // Closing without adding: nothing changes and no flash is scheduled.
        canvas.reload();
        settleViews();
        canvas.row("DISPLAY-A")->cell(desktop.id)->fields().updateLayout();
        sheet.finish({});
        EXPECT_EQ(canvas.row("DISPLAY-A")->pendingFlashLayoutID(), std::nullopt);
        co_return;
    });
    // Without a registered sheet nothing opens.
    Workspace::WorkspaceAddLayoutsSheetSlot::setFactory(nullptr);
    canvas.reload();
    settleViews();
    canvas.row("DISPLAY-A")->showAddLayouts(desktop);
    EXPECT_FALSE(canvas.row("DISPLAY-A")->addingLayoutsDesktop());
}

} // namespace WorkspaceDesktopCanvasDisplayViewTests
