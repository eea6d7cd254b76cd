/*
 * Opens the Manage Workspaces window through the shared launcher and gives tests the means to look
 * into its picture. Tests derive from the fixture, call show(), walk from the panel to its root
 * view or form, and then turn widget coordinates into picture coordinates. Picture and coordinate
 * helpers take a scale, which has to be the same in both for a point to land on its pixel. The
 * appearance belongs to the simulated machine and is set back to light when a test ends.
 */
#pragma once

#include "Workspace/Manage/ProfilesManageLauncher.hpp"
#include "Workspace/Manage/Views/WorkspaceDetailFormView.hpp"
#include "Workspace/Manage/Views/WorkspaceProfileDetailView.hpp"
#include "Workspace/Manage/WorkspaceProfilesManageView.hpp"
#include "Workspace/Manage/WorkspaceProfilesPanel.hpp"
#include "Workspace/tests/Manage/ManageLauncherTesting.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/SwiftUI/Views/NSHostingView.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"
#include "Platform/TestSupport/SymbolPictures.hpp"

#include <QCoreApplication>
#include <QImage>

#include <functional>

// The Manage Workspaces window as a person opens it (through the launcher), read through its own picture in
// both appearances.
namespace ManageWindowTesting {

using namespace ProfilesEditorTesting;

class ManageWindowTest : public ManageLauncherTest {
protected:
    // Fills the store first, so that show() without a profile has one to open.
    ManageWindowTest() { storeProfiles(); }
    ~ManageWindowTest() override {
        // The window goes before the appearance changes back, so it need not be redrawn; settle()
        // then runs what the change posted.
        closeWindow();
        machine->setAppearance(Simulator::Machine::Appearance::light);
        settle();
    }
    void setAppearance(bool dark) {
        machine->setAppearance(dark ? Simulator::Machine::Appearance::dark : Simulator::Machine::Appearance::light);
        settle();
    }
    // The window on a profile of the store (none: the first).
    std::shared_ptr<WorkspaceProfilesPanel> show(std::optional<Foundation::UUID> profileID = std::nullopt,
                                   std::shared_ptr<WorkspaceStore> shown = nullptr) {
        // Without a store of its own the call uses the fixture's. settle() has to come before
        // window() is read, so that posted work has run.
        launcher()->showProfile(shown ? shown : store, profileID);
        settle();
        return launcher()->window();
    }
    static WorkspaceProfilesManageView* manageView(const NSWindow& panel) {
        auto* hosting = dynamic_cast<NSHostingView*>(NSWindowContentView(panel));
        // Null when the content is not a hosting view or its root is another view, so callers
        // check before use.
        return hosting ? dynamic_cast<WorkspaceProfilesManageView*>(hosting->rootView()) : nullptr;
    }
    static WorkspaceDetailFormView* form(const NSWindow& panel) {
        auto* manage = manageView(panel);
        // The detail column can show something other than a profile; the cast then gives null, and
        // so does this function.
        auto* detail = manage ? dynamic_cast<WorkspaceProfileDetailView*>(manage->detailView()) : nullptr;
        return detail ? detail->form() : nullptr;
    }

    // The window's picture, one pixel a point, and where a point of a widget lies in it.
    static QImage picture(const NSWindow& window, double scale = 1) { return NSWindowImage(window, scale); }
    static QPoint at(const NSWindow& window, const QWidget& widget, QPointF local, double scale = 1) {
        // The helper maps rectangles, so a point is passed as a square of 0.01 and its top left
        // corner is taken. At scale 2 the result counts picture pixels, two to a point.
        return SymbolPictures::rectInWindowPicture(window, widget, QRectF(local, QSizeF(0.01, 0.01)), scale)
            .topLeft();
    }
    static QColor pixel(const QImage& image, const NSWindow& window, const QWidget& widget, QPointF local) {
        // The point is mapped at scale 1, so the image must have been taken at that scale.
        return image.pixelColor(at(window, widget, local));
    }
    static QRect box(const NSWindow& window, const QWidget& widget, QRectF local, double scale = 1) {
        return SymbolPictures::rectInWindowPicture(window, widget, local, scale);
    }
    static bool grey(const QColor& colour, int tolerance = 8) {
        // Red and green are each compared with blue, not with each other: (100, 116, 108) passes
        // at tolerance 8 although red and green are 16 apart.
        return std::abs(colour.red() - colour.blue()) <= tolerance &&
               std::abs(colour.green() - colour.blue()) <= tolerance;
    }
};

} // namespace ManageWindowTesting
