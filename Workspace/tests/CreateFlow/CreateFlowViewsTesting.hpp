#pragma once

#include "Platform/TestSupport/QtTestApplication.hpp"
#include "Workspace/CreateFlow/Views/WorkspaceCUController.hpp"
#include "Workspace/tests/CreateFlow/CreateFlowTesting.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

// The create flow's widgets on the recorder's Mac: the Qt application, a clean shared panel controller, and helpers
// to let queued work and Qt events run on the virtual clock.
namespace CreateFlowViewsTesting {

using namespace CreateFlowTesting;

class CreateFlowViewMac : public CreateFlowMac {
protected:
    CreateFlowViewMac() {
        TestSupport::qtApplication();
        WorkspaceCUController::setRevealProfile(nullptr);
    }
    ~CreateFlowViewMac() override {
        // A close still animating must end here: its animation group would otherwise outlive this Mac.
        if (auto panel = WorkspaceCUController::shared()->window(); panel && panel->isClosing()) {
            TestRuntime::run([panel]() -> Task<void> {
                for (int step = 0; step < 1200 && panel->isClosing(); ++step) {
                    co_await Concurrency::sleep(std::chrono::milliseconds(100));
                    QCoreApplication::processEvents();
                }
            });
        }
        WorkspaceCUController::shared()->dropPanelForTesting();
        WorkspaceCUController::setRevealProfile(nullptr);
        Concurrency::MainActor::shared().drain();
        QCoreApplication::processEvents();
    }

    template <class F> static void run(F body) { TestRuntime::run(std::move(body)); }
    // Lets queued jobs, machine effects and Qt events run.
    static Task<void> settle() {
        for (int round = 0; round < 4; ++round) {
            co_await Concurrency::sleep(Concurrency::milliseconds(1));
            QCoreApplication::processEvents();
        }
    }
    // The widget at `size` on white, written as a PNG; the picture for the test to probe.
    static QImage savePNG(QWidget& widget, const std::string& name, QSize size) {
        widget.resize(size);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        widget.render(&image);
        image.save(QString::fromStdString((std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / name).string()));
        return image;
    }
    // How many pixels of `image` inside `area` are ink: far from the colour at `paper`.
    static int inkIn(const QImage& image, const QRect& area, QPoint paper) {
        const QColor background = image.pixelColor(paper);
        int count = 0;
        for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
            for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                const int distance = std::abs(pixel.red() - background.red()) +
                                     std::abs(pixel.green() - background.green()) +
                                     std::abs(pixel.blue() - background.blue());
                count += distance > 60 ? 1 : 0;
            }
        }
        return count;
    }
};

} // namespace CreateFlowViewsTesting
