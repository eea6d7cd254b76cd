#pragma once

#include "Platform/QuartzCore/CAAnimationDriver.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreAppGridView.hpp"
#include "Workspace/tests/RestoreOverlay/RestoreOverlayTesting.hpp"
#include "Workspace/tests/RestoreTesting.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include <filesystem>
#include <string>

// The overlay's views and controller on the simulated Mac of the restorer's tests, with the real restorer and the
// Qt application the widgets need.
namespace RestoreOverlayTesting {

// A running grid of 820 × 400 points over `rows`.
inline Workspace::WorkspaceRestoreAppGridView::Inputs overlayGridInputs(std::vector<Binding> rows,
                                                                       bool reduceMotion = false) {
    Workspace::WorkspaceRestoreAppGridView::Inputs inputs;
    inputs.bindings = std::move(rows);
    inputs.isRunning = true;
    inputs.availableSize = QSizeF(820, 400);
    inputs.reduceMotion = reduceMotion;
    return inputs;
}

class OverlayViewFixture : public RestoreTesting::RestorerTest {
protected:
    OverlayViewFixture() { TestSupport::qtApplication(); }
    ~OverlayViewFixture() override {
        Concurrency::MainActor::shared().drain();
        QCoreApplication::processEvents();
    }

    // Lets virtual time pass, then the queued Qt events run.
    static Concurrency::Task<void> settle(double seconds = 0.001) {
        co_await Concurrency::sleep(Concurrency::seconds(seconds));
        QCoreApplication::processEvents();
    }
    // Past the next frame: the card reads what changed when that frame is drawn.
    static Concurrency::Task<void> nextFrame() { co_await settle(CAAnimationDriver::frameInterval + 0.001); }

    static std::string outputPath(const std::string& name) {
#ifdef DESKLOOM_TEST_OUTPUT_DIR
        return (std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / name).string();
#else
        return (std::filesystem::temp_directory_path() / name).string();
#endif
    }
    // The view drawn over a dark blue desktop and written as a PNG; the picture for the test to look at.
    static QImage render(QWidget& view, const std::string& name) {
        QImage picture(view.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor(40, 60, 90));
        // Without the window background: the overlay is clear, the desktop shows through.
        view.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        picture.save(QString::fromStdString(outputPath(name)));
        return picture;
    }
};

} // namespace RestoreOverlayTesting
