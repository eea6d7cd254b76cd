#pragma once

#include "Workspace/Stage/WorkspacePreviewWindowController.hpp"
#include "Workspace/StageRail/WorkspaceStagePreviewRailView.hpp"
#include "Workspace/tests/StageTesting.hpp"
#include "Workspace/tests/WorkspaceStoreTesting.hpp"
#include "WindowTools/tests/MonitoringMac.hpp"

#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/Monitoring/ScreenSpaceMonitor.hpp"

#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"
#include "WindowTools/Monitoring/SharedMonitorsForTesting.hpp"

#include <QCoreApplication>
#include <QImage>

#include <filesystem>
#include <string>

// The rail's views in the rail's own panel on the two-display simulated Mac: display A at (0, 0, 1440, 900) and B
// at (1440, 0, 1920, 1080), bottom-left coordinates. The rail view factory is registered as the application does.
namespace StageRailViewTesting {

using namespace Workspace;
using Concurrency::Task;

// Lets the views take what was posted to them (a model change, a slide's start) at the current virtual time
// before the clock moves on, and again after it did.
inline Task<void> settle(double seconds = 0.001) {
    QCoreApplication::processEvents();
    co_await Concurrency::sleep(Concurrency::seconds(seconds));
    QCoreApplication::processEvents();
}

class StageRailViewTest : public WorkspaceTesting::StoreTest {
protected:
    StageRailViewTest() {
        TestSupport::qtApplication();
        provider->configuration.edgeHoverDwellDuration = 0.3;
        provider->configuration.edgeLeaveDismissDelay = 0.2;
        WorkspaceEnvironment::setProvider(provider);
        WorkspaceStore::setRestorerFactory({});
        registerStageRailViews(SwiftUI::ColorScheme::dark);
        store = makeStore();
    }
    ~StageRailViewTest() override {
        WorkspacePreviewWindowController::setRailViewFactory({});
        WorkspaceEnvironment::setProvider(nullptr);
        Concurrency::MainActor::shared().drain();
        QCoreApplication::processEvents();
        EXPECT_TRUE(WindowTools::resetSharedMonitorsForTesting());
        Concurrency::MainActor::shared().drain();
    }

    // Bottom-left coordinates.
    void pointAt(double x, double y) { machine->input().movePointer(CGPointMake(x, 900 - y)); }

    // Runs `body` with the controller activated on the store; the pointer starts mid-screen.
    template <class Body> void run(std::shared_ptr<WorkspacePreviewWindowController> controller, Body body) {
        Concurrency::TestRuntime::run([this, controller, body]() -> Task<void> {
            for (const auto& screen : NSScreen::screens()) {
                (void)WindowTools::monitoredSpace(*screen);
            }
            pointAt(700, 450);
            co_await settle(0.01);
            controller->activate(store);
            co_await body();
            controller->deactivate();
            co_await settle();
        });
    }

    // Brings the rail in on the pointer's screen through a hold, as an open menu does.
    Task<void> showRail(const std::shared_ptr<WorkspacePreviewWindowController>& controller) {
        controller->holdVisibility(holdKey);
        co_await settle(0.5);
    }

    static WorkspaceStagePreviewRailView* railView(const WorkspacePreviewWindowController& controller) {
        auto* content = dynamic_cast<WidgetWindowContent*>(controller.panel()->content().get());
        return content ? dynamic_cast<WorkspaceStagePreviewRailView*>(content->widget()) : nullptr;
    }

    // The window-server point of a widget's local point in the panel.
    CGPoint serverPoint(const NSWindow& window, QWidget* widget, QPointF local) const {
        QWidget* root = widget;
        while (root->parentWidget()) {
            root = root->parentWidget();
        }
        const QPointF inRoot = widget->mapTo(root, local);
        const auto bounds = machine->windowServerRect(window.frame());
        return CGPointMake(bounds.origin.x + inRoot.x(), bounds.origin.y + inRoot.y());
    }
    // The same point in bottom-left coordinates.
    CGPoint appKitPoint(const NSWindow& window, QWidget* widget, QPointF local) const {
        const CGPoint server = serverPoint(window, widget, local);
        return CGPointMake(server.x, 900 - server.y);
    }

public:
    static std::string outputPath(const std::string& name) {
#ifdef DESKLOOM_TEST_OUTPUT_DIR
        return (std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / name).string();
#else
        return (std::filesystem::temp_directory_path() / name).string();
#endif
    }
    // The widget over a dark blue desktop, written as a PNG.
    static QImage render(QWidget& view, const std::string& name, QRect area = {}) {
        const QRect source = area.isNull() ? view.rect() : area;
        QImage picture(source.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor(40, 60, 90));
        view.render(&picture, QPoint(), QRegion(source), QWidget::DrawChildren);
        picture.save(QString::fromStdString(outputPath(name)));
        return picture;
    }

protected:
    std::shared_ptr<StageTesting::StageProvider> provider = std::make_shared<StageTesting::StageProvider>();
    std::shared_ptr<WorkspaceStore> store;
    Foundation::UUID holdKey;
};

} // namespace StageRailViewTesting
