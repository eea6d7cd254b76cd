#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutFileView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceUnassignedLayoutsView.hpp"
#include "Workspace/tests/ProfilesEditor/CanvasWindowTesting.hpp"

#include <QGraphicsOpacityEffect>

#include <gtest/gtest.h>

namespace WorkspaceLayoutContextMenuMotionTests {

using namespace CanvasWindowTesting;
using Menu = Workspace::WorkspaceLayoutContextMenu;
using Entry = Workspace::WorkspaceLayoutMenuEntry;
using WorkspaceLayoutContextMenuMotion = CanvasInTheWindow;

const Entry* entryTitled(const std::vector<Entry>& entries, const std::string& title) {
    for (const auto& entry : entries) {
        if (entry.title == title) {
            return &entry;
        }
        if (const auto* found = entryTitled(entry.children, title)) {
            return found;
        }
    }
    return nullptr;
}

double shownOpacity(QWidget* widget) {
    auto* effect = widget ? dynamic_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect()) : nullptr;
    return effect ? effect->opacity() : 1;
}

// "Unassign" and "Move To" move the layout as a drop does, on the drop's spring: half way the tile fades in at its
// new place, and at rest it is drawn plainly.
TEST_F(WorkspaceLayoutContextMenuMotion, MoveToAndUnassignRunOnTheDropSpring) {
    auto* canvas = openCanvas();
    ASSERT_TRUE(canvas && canvas->row("DISPLAY-A") && canvas->pool());
    const auto editor = work.bindings[0].id;
    const auto mail = work.bindings[1].id;
    struct Case {
        const char* name;
        std::function<std::shared_ptr<Menu>()> menu;
        std::string entry;
        std::function<QWidget*()> arrived;
    };
    const std::vector<Case> cases{
        {"unassign", [&] { return canvas->row("DISPLAY-A")->cell(firstDesktop.id)->contextMenu(); }, "Unassign",
         [&] { return static_cast<QWidget*>(canvas->pool()->tile(editor)); }},
        {"move to", [&] { return canvas->pool()->contextMenu(mail); }, "Desktop 2",
         [&] { return static_cast<QWidget*>(canvas->row("DISPLAY-A")->cell(emptyDesktop.id)->tileView()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto menu = c.menu();
        ASSERT_TRUE(menu);
        const auto entries = menu->entries();
        const Entry* entry = entryTitled(entries, c.entry);
        ASSERT_TRUE(entry && entry->action);
        double half = -1;
        double rest = -1;
        QPointer<QWidget> arrived;
        onTheVirtualClock([&]() -> Concurrency::Task<void> {
            entry->action();
            QCoreApplication::processEvents();
            arrived = c.arrived();
            co_await pause(Workspace::WorkspaceDesktopCanvasView::dropSpring.response * 0.3);
            half = shownOpacity(arrived);
            co_await pause(Workspace::WorkspaceDesktopCanvasView::settleDuration + 0.1);
            rest = shownOpacity(arrived);
        });
        settle();
        ASSERT_TRUE(arrived);
        EXPECT_GT(half, 0.05);
        EXPECT_LT(half, 0.95);
        EXPECT_EQ(rest, 1);
    }
    EXPECT_EQ(Menu::currentAnimation(), std::nullopt) << "only while the entry writes";
}

} // namespace WorkspaceLayoutContextMenuMotionTests
