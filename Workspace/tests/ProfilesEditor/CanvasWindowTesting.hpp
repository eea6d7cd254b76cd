#pragma once

#include "Workspace/Manage/ProfilesManageLauncher.hpp"
#include "Workspace/Manage/Views/WorkspaceDetailFormView.hpp"
#include "Workspace/Manage/Views/WorkspaceProfileDetailView.hpp"
#include "Workspace/Manage/WorkspaceProfilesManageView.hpp"
#include "Workspace/Manage/WorkspaceProfilesPanel.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasCell.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasDisplayView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutDetailPreviewView.hpp"
#include "Workspace/ProfilesEditor/WorkspaceWallpaper.hpp"
#include "Workspace/tests/Manage/ManageLauncherTesting.hpp"
#include "Workspace/tests/ProfilesEditor/ProfilesEditorViewTesting.hpp"

#include "Utils/Views/AutoScrollbarScrollView.hpp"

#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/SwiftUI/Views/NSHostingView.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"
#include "Platform/TestSupport/SymbolPictures.hpp"

#include <QCoreApplication>
#include <QImage>

#include <memory>
#include <string>

// The profile editor's canvas as a person sees it: the Manage Workspaces window on "Work", whose display has a
// browsing layout on its first desktop and a second, empty desktop, with the mail layout in the pool, and a
// portrait display that is not connected. The Mac's pointer, its appearance and the window's own picture.
namespace CanvasWindowTesting {

using namespace ProfilesEditorViewTesting;

class CanvasInTheWindow : public ManageLauncherTest {
protected:
    CanvasInTheWindow() {
        WorkspaceWallpaper::resetIndexCache();
        writeDefaultDesktopPicture(QColor(60, 100, 150));
        work = emptyProfile("Work");
        auto first = *work.addDesktop(display("DISPLAY-A"));
        emptyDesktop = *work.addDesktop(display("DISPLAY-A"));
        auto tall = display("DISPLAY-P", CGRectMake(0, 0, 1080, 1920));
        tall.name = portraitName;
        portrait = *work.addDesktop(tall);
        work.bindings = {layout(display("DISPLAY-A"), {window("com.apple.Safari")}),
                         layout(display("DISPLAY-A"), {window("com.example.mail")})};
        work.assign(work.bindings[0].id, first.id);
        firstDesktop = first;
        store->setProfiles({work}, false);
    }
    ~CanvasInTheWindow() override {
        machine->setAppearance(Simulator::Machine::Appearance::light);
        closeWindow();
        WorkspaceWallpaper::resetIndexCache();
    }


    // Opens the window on "Work"; its canvas.
    WorkspaceDesktopCanvasView* openCanvas() {
        launcher()->showProfile(store, work.id);
        settle();
        panel = launcher()->window();
        auto* detail = panel ? manageView()->detailView() : nullptr;
        auto* page = dynamic_cast<WorkspaceProfileDetailView*>(detail);
        return page && page->form() ? page->form()->canvas() : nullptr;
    }
    WorkspaceProfilesManageView* manageView() const {
        auto* hosting = dynamic_cast<NSHostingView*>(NSWindowContentView(*panel));
        return hosting ? dynamic_cast<WorkspaceProfilesManageView*>(hosting->rootView()) : nullptr;
    }
    WorkspaceDetailFormView* form() const {
        auto* page = dynamic_cast<WorkspaceProfileDetailView*>(manageView()->detailView());
        return page ? page->form() : nullptr;
    }
    // The Mac's pointer on a point of a widget in the window (window-server coordinates).
    void movePointer(QWidget* widget, QPointF local) const {
        const QPointF inRoot = widget->mapTo(widget->window(), local);
        const auto content = machine->windowServerRect(panel->contentRectForFrameRect(panel->frame()));
        machine->input().movePointer(CGPointMake(content.origin.x + inRoot.x(), content.origin.y + inRoot.y()));
        // The widgets take the move now: a motion it starts runs from this moment.
        QCoreApplication::processEvents();
    }
    QImage picture() const { return NSWindowImage(*panel, scale); }
    // A point of a widget in that picture.
    QPoint pixel(const QWidget& widget, QPointF local) const {
        return SymbolPictures::rectInWindowPicture(*panel, widget, QRectF(local, QSizeF(0.01, 0.01)), scale).topLeft();
    }
    QColor colourAt(const QImage& shot, const QWidget& widget, QPointF local) const {
        const QPoint at = pixel(widget, local);
        return shot.pixelColor(qBound(0, at.x(), shot.width() - 1), qBound(0, at.y(), shot.height() - 1));
    }
    QRect box(const QWidget& widget, QRectF local) const {
        return SymbolPictures::rectInWindowPicture(*panel, widget, local, scale);
    }

    // Longer than any header holds.
    static inline const std::string portraitName =
        "Portrait Studio Display on the left of the desk, turned on its side for long documents and code, "
        "the one with the matte glass and the height-adjustable stand, Rev B";
    static constexpr double scale = 2;
    std::shared_ptr<NSWindow> panel;
    TargetDesktop firstDesktop, emptyDesktop, portrait;
};

} // namespace CanvasWindowTesting
