#include "Workspace/PreviewViews/WorkspaceProfileWindowsPreview.hpp"
#include "Workspace/PreviewViews/WorkspaceWindowInspectorView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutDetailPreviewView.hpp"
#include "Workspace/tests/ProfilesEditor/ProfilesEditorViewTesting.hpp"

#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Platform/Concurrency/Sleep.hpp"

#include <gtest/gtest.h>

namespace WorkspaceLayoutDetailPreviewViewTests {

using namespace ProfilesEditorViewTesting;
using Pane = Workspace::WorkspaceLayoutDetailPreviewView;
using Foundation::UUID;

class PaneOnAMac : public ProfilesEditorTest {
protected:
    PaneOnAMac() {
        TestSupport::qtApplication();
        auto& profile = *edited;
        profile = emptyProfile("Work");
        auto desktop = *profile.addDesktop(display("DISPLAY-A", CGRectMake(0, 0, 1512, 982)));
        placed = layout(display("DISPLAY-A", CGRectMake(0, 0, 1920, 1080)), {window("com.apple.mail"), window("com.apple.Notes")});
        placed.windows[1].frame = CGRectMake(400, 100, 500, 400);
        loose = layout(display("DISPLAY-B", CGRectMake(0, 0, 0, 0)), {window("com.apple.Safari")});
        profile.bindings = {placed, loose};
        profile.assign(placed.id, desktop.id);
    }

    std::unique_ptr<Pane> makePane(std::optional<UUID> selection, bool editable = true) {
        auto pane = std::make_unique<Pane>(Pane::Fields{SwiftUI::Binding<WorkspaceProfile>::stored(edited), selection, editable});
        pane->resize(900, 420);
        pane->show();
        settleViews();
        return pane;
    }

    std::shared_ptr<WorkspaceProfile> edited = std::make_shared<WorkspaceProfile>();
    WorkspaceBinding placed, loose;
};

using WorkspaceLayoutDetailPreviewView = PaneOnAMac;

TEST_F(WorkspaceLayoutDetailPreviewView, PlaceholderAndAspectRatio) {
    auto pane = makePane(std::nullopt);
    EXPECT_TRUE(pane->placeholder()->isVisible());
    EXPECT_EQ(pane->placeholder()->content().title, "No Layout Selected");
    EXPECT_EQ(pane->placeholder()->content().symbolName, "macwindow");
    EXPECT_EQ(pane->placeholder()->content().description, "Select a layout in the canvas to preview its windows.");
    EXPECT_FALSE(pane->preview());

    struct Case {
        const char* name;
        std::optional<UUID> selection;
        double ratio;
        bool shows;
    };
    const Case cases[] = {
        {"the assigned desktop's display, not the layout's own", placed.id, 1512.0 / 982.0, true},
        {"an unassigned layout with an empty frame", loose.id, 16.0 / 9.0, true},
        {"an id that matches nothing: the placeholder", UUID(), 16.0 / 9.0, false},
    };
    for (const auto& c : cases) {
        pane->setFields({SwiftUI::Binding<WorkspaceProfile>::stored(edited), c.selection, true});
        EXPECT_NEAR(pane->aspectRatio(), c.ratio, 1e-9) << c.name;
        EXPECT_EQ(pane->preview() != nullptr, c.shows) << c.name;
        EXPECT_EQ(pane->placeholder()->isVisibleTo(pane.get()), !c.shows) << c.name;
    }
    pane->setFields({SwiftUI::Binding<WorkspaceProfile>::stored(edited), placed.id, true});
    const QRect frame = pane->previewFrame();
    EXPECT_NEAR(static_cast<double>(frame.width()) / frame.height(), 1512.0 / 982.0, 0.01);
    EXPECT_TRUE(std::filesystem::exists(writeViewPNG(*pane, "LayoutDetailPane-light", false)));
    pane->setColorScheme(SwiftUI::ColorScheme::dark);
    EXPECT_TRUE(std::filesystem::exists(writeViewPNG(*pane, "LayoutDetailPane-dark", true)));
}

TEST_F(WorkspaceLayoutDetailPreviewView, InspectorComesSettlesAndGoes) {
    auto pane = makePane(placed.id);
    onTheVirtualClock([&]() -> Concurrency::Task<void> {
        // Selected: appearing, the preview takes no pointer until the inspector has settled.
        pane->interaction()->select(placed.windows[0].uuid);
        settleViews();
        EXPECT_TRUE(pane->inspector());
        EXPECT_TRUE(pane->hasSelectedWindow());
        EXPECT_FALSE(pane->isInspectorSettled());
        EXPECT_TRUE(pane->preview()->testAttribute(Qt::WA_TransparentForMouseEvents));
        co_await Concurrency::sleep(Concurrency::seconds(Pane::inspectorTransitionDuration + 0.05));
        EXPECT_TRUE(pane->settledInspectorVisibility());
        EXPECT_TRUE(pane->isInspectorSettled());
        EXPECT_FALSE(pane->preview()->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_EQ(pane->inspector()->width(), 260);
        EXPECT_TRUE(std::filesystem::exists(writeViewPNG(*pane, "LayoutDetailPaneInspector-light", false)));

        // Deselected and selected again before the slide ends: the stale completion is ignored.
        pane->closeInspector();
        settleViews();
        EXPECT_TRUE(pane->inspector()) << "it slides out";
        EXPECT_FALSE(pane->hasSelectedWindow());
        EXPECT_FALSE(pane->isInspectorSettled());
        pane->interaction()->select(placed.windows[1].uuid);
        settleViews();
        co_await Concurrency::sleep(Concurrency::seconds(Pane::inspectorTransitionDuration + 0.05));
        EXPECT_TRUE(pane->settledInspectorVisibility());
        EXPECT_TRUE(pane->isInspectorSettled());

        // Another layout clears the window; the column ends hidden.
        pane->setFields({SwiftUI::Binding<WorkspaceProfile>::stored(edited), loose.id, true});
        settleViews();
        EXPECT_FALSE(pane->hasSelectedWindow());
        co_await Concurrency::sleep(Concurrency::seconds(Pane::inspectorTransitionDuration + 0.05));
        EXPECT_FALSE(pane->settledInspectorVisibility());
        EXPECT_TRUE(pane->isInspectorSettled());

        // Each closed commands sheet raises the revision.
        pane->setFields({SwiftUI::Binding<WorkspaceProfile>::stored(edited), placed.id, true});
        pane->interaction()->select(placed.windows[0].uuid);
        settleViews();
        for (int round = 0; round < 2; ++round) {
            pane->showCommands(true);
            EXPECT_TRUE(pane->createsTemplate());
            pane->commandsDismissed();
        }
        EXPECT_EQ(pane->templateCatalogRevision(), 2);
        EXPECT_FALSE(pane->showsCommands());
    });
    settleViews();
}

TEST_F(WorkspaceLayoutDetailPreviewView, WritesReachTheProfileOnlyWhileEditable) {
    for (bool editable : {true, false}) {
        *edited = [&] {
            auto profile = *edited;
            profile.bindings[0] = placed;
            return profile;
        }();
        auto pane = makePane(placed.id, editable);
        pane->interaction()->select(placed.windows[1].uuid);
        settleViews();
        auto window = pane->windowBinding().get();
        window.frame = CGRectMake(1, 2, 300, 200);
        pane->windowBinding().set(window);
        EXPECT_EQ(CGRectEqualToRect(edited->bindings[0].windows[1].frame, CGRectMake(1, 2, 300, 200)), editable);
        // Read-only never opens the commands to create a template.
        pane->showCommands(true);
        EXPECT_EQ(pane->createsTemplate(), editable);
        pane->commandsDismissed();
    }
    // A layout removed while shown: the binding keeps its last copy and drops writes.
    auto pane = makePane(loose.id);
    edited->bindings.pop_back();
    EXPECT_EQ(pane->layoutBinding().get().id, loose.id);
    auto gone = pane->layoutBinding().get();
    gone.windows.clear();
    pane->layoutBinding().set(gone);
    EXPECT_EQ(edited->bindings.size(), 1u);
}

} // namespace WorkspaceLayoutDetailPreviewViewTests
