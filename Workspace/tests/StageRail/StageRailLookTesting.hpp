#pragma once

#include "Workspace/tests/StageRail/StageRailViewTesting.hpp"
#include "Workspace/tests/WorkspaceTestSupport.hpp"

#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "Platform/TestSupport/SymbolPictures.hpp"

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// What a person sees of the rail's pieces, read from the rail panel's own picture. The rail's scheme is picked as
// the stage settings pick it: a glass style that names one, on a system whose glass takes it.
namespace StageRailLookTesting {

using namespace Workspace;
using namespace WorkspaceTesting;
using namespace StageRailViewTesting;
using Edge = WorkspaceStageConfiguration::Edge;

inline constexpr double pictureScale = 2;

inline std::string schemeName(SwiftUI::ColorScheme scheme) {
    return scheme == SwiftUI::ColorScheme::light ? "light" : "dark";
}

// A profile with one desktop on display A holding `windows` recorded windows.
inline WorkspaceProfile lookProfile(const std::string& name, int windows = 1) {
    auto profile = emptyProfile(name);
    TargetDisplay target{display("DISPLAY-A"), {}};
    target.desktops.push_back(TargetDesktop{Foundation::UUID(), target.display, false});
    profile.displays.push_back(target);
    std::vector<AXWindowSnapshot> recorded;
    for (int index = 0; index < windows; ++index) {
        recorded.push_back(window(index % 2 ? "com.app.b" : "com.app.a"));
    }
    auto binding = layout(target.display, std::move(recorded));
    profile.bindings.push_back(binding);
    profile.bindingRelationships.push_back({binding.id, target.desktops[0].id});
    return profile;
}

// b − r: how far a colour leans to the blue of the accent.
inline int blueLean(const QColor& colour) { return colour.blue() - colour.red(); }

class StageRailLookTest : public StageRailViewTest {
protected:
    StageRailLookTest() : systemVersion(machine->systemVersion()) {
        machine->setSystemVersion(Foundation::OperatingSystemVersion{26, 0, 0}, "25A354");
    }
    ~StageRailLookTest() override { machine->setSystemVersion(systemVersion, "test"); }

    // Takes effect when the controller next applies the configuration (at activation).
    void pickRailScheme(SwiftUI::ColorScheme scheme) {
        provider->configuration.glassEffectStyle = Utils::LiquidGlassStyle(0, std::nullopt, scheme);
    }
    void pickEdge(Edge edge) { provider->configuration.edge = edge; }

    QImage picture() const { return NSWindowImage(*controller->panel(), pictureScale); }
    QRect inPicture(const QWidget& widget, const QRectF& local) const {
        return SymbolPictures::rectInWindowPicture(*controller->panel(), widget, local, pictureScale);
    }
    // The pixel of the picture that covers `local` of `widget`.
    QColor at(const QImage& image, const QWidget& widget, QPointF local) const {
        return image.pixelColor(inPicture(widget, QRectF(local, QSizeF(0.25, 0.25))).topLeft());
    }
    // Moves the machine's pointer onto `local` of `widget` in the rail's panel.
    CGPoint moveOnto(QWidget* widget, QPointF local) {
        const CGPoint point = serverPoint(*controller->panel(), widget, local);
        machine->input().movePointer(point);
        return point;
    }
    // Enters the widget and moves inside it: what a card's first-move hover wants.
    Task<void> hover(QWidget* widget) {
        const QPointF centre = QRectF(widget->rect()).center();
        moveOnto(widget, centre - QPointF(0, 2));
        co_await settle(0.05);
        moveOnto(widget, centre);
        co_await settle(0.05);
    }

    std::shared_ptr<WorkspacePreviewWindowController> controller = WorkspacePreviewWindowController::make();

private:
    Foundation::OperatingSystemVersion systemVersion;
};

// The weighted centre of the ink of `box`, in the picture's pixels: each pixel weighs its distance from `ground`,
// the faintest half left out.
struct InkCentre {
    double x = 0, y = 0;
    bool found = false;
};
inline InkCentre inkCentre(const QImage& image, const QRect& box, const QColor& ground) {
    const int farthest = SymbolPictures::colourDistance(SymbolPictures::inkColour(image, box, ground), ground);
    double weight = 0, x = 0, y = 0;
    for (int row = box.top(); row <= box.bottom(); ++row) {
        for (int column = box.left(); column <= box.right(); ++column) {
            if (!image.rect().contains(column, row)) {
                continue;
            }
            const int distance = SymbolPictures::colourDistance(image.pixelColor(column, row), ground);
            if (farthest > 0 && distance * 2 >= farthest) {
                weight += distance;
                x += distance * (column + 0.5);
                y += distance * (row + 0.5);
            }
        }
    }
    if (weight == 0) {
        return {};
    }
    return {x / weight, y / weight, true};
}

} // namespace StageRailLookTesting
