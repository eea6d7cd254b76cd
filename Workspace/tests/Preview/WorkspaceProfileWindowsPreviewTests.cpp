#include "Workspace/PreviewViews/WorkspacePreviewTilePainter.hpp"
#include "Workspace/PreviewViews/WorkspaceProfileWindowsPreview.hpp"
#include "Workspace/tests/Preview/PreviewTesting.hpp"

#include "Platform/TestSupport/QtTestApplication.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace WorkspaceProfileWindowsPreviewTests {

using namespace PreviewTesting;
using Model = WorkspaceWindowPreviewInteractionViewModel;
using SwiftUI::ColorScheme;

QImage renderedPreview(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

bool nearColor(QColor a, QColor b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QPointF centreOf(const CGRect& rect) { return {CGRectGetMidX(rect), CGRectGetMidY(rect)}; }

void sendMouse(QWidget& widget, QEvent::Type type, QPointF at) {
    const auto button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

void click(QWidget& widget, QPointF at) {
    sendMouse(widget, QEvent::MouseButtonPress, at);
    sendMouse(widget, QEvent::MouseButtonRelease, at);
}

// A lone window on the left half, two tabs of one window on the right half.
class WorkspaceProfileWindowsPreview : public ::testing::Test {
protected:
    WorkspaceProfileWindowsPreview() {
        TestSupport::qtApplication();
        left.appInfo.localizedName = "Notes";
        tab1.appInfo.localizedName = "Browser";
        tab2.appInfo.localizedName = "Browser";
    }

    std::unique_ptr<Workspace::WorkspaceProfileWindowsPreview> makePreview(std::vector<AXWindowSnapshot> windows) {
        auto preview = std::make_unique<Workspace::WorkspaceProfileWindowsPreview>(model, std::move(windows));
        preview->resize(480, 340);
        preview->show();
        settle();
        return preview;
    }
    // Observed changes reach the widgets through the event queue.
    static void settle() { QCoreApplication::processEvents(); }

    const WorkspaceWindowPreviewTarget& targetOf(const Foundation::UUID& id, bool hover) const {
        for (const auto& target : model->targets()) {
            if (target.windowID == id && target.supportsHover == hover) {
                return target;
            }
        }
        throw std::runtime_error("no such target");
    }

    AXWindowSnapshot left = placedWindow(CGRectMake(0, 0, 720, 875));
    AXWindowSnapshot tab1 = placedWindow(CGRectMake(720, 0, 720, 875));
    AXWindowSnapshot tab2 = placedWindow(CGRectMake(720, 0, 720, 875));
    std::shared_ptr<Model> model = Model::make();
};

TEST_F(WorkspaceProfileWindowsPreview, ATabClickSelectsButATabNeverHovers) {
    auto preview = makePreview({left, tab1, tab2});
    auto& canvas = preview->canvas();
    ASSERT_EQ(model->groups().size(), 2u);
    ASSERT_EQ(model->targets(), canvas.geometry().targets());
    ASSERT_EQ(model->targets().size(), 5u);

    click(canvas, centreOf(targetOf(tab2.uuid, false).frame));
    EXPECT_EQ(model->selectedWindowID(), tab2.uuid);
    EXPECT_EQ(model->mode(), Model::Mode::overview);
    settle();
    EXPECT_TRUE(preview->overviewSegment().isChecked());
    // The overview's tiles report their pieces anew.
    EXPECT_EQ(model->targets(), canvas.geometry().targets());

    // Overview hover is immediate: a tab never hovers, a card does.
    sendMouse(canvas, QEvent::MouseMove, centreOf(targetOf(tab1.uuid, false).frame));
    EXPECT_FALSE(model->hoveredWindowID());
    sendMouse(canvas, QEvent::MouseMove, centreOf(targetOf(tab1.uuid, true).frame));
    EXPECT_EQ(model->hoveredWindowID(), tab1.uuid);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&canvas, &leave);
    EXPECT_FALSE(model->hoveredWindowID());

    // A click on the empty canvas changes nothing.
    click(canvas, QPointF(2, 2));
    EXPECT_EQ(model->selectedWindowID(), tab2.uuid);
}

TEST_F(WorkspaceProfileWindowsPreview, EscapeAndTheSwitchReset) {
    auto preview = makePreview({left, tab1, tab2});
    auto& canvas = preview->canvas();
    click(canvas, centreOf(targetOf(left.uuid, true).frame));
    ASSERT_EQ(model->selectedWindowID(), left.uuid);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(preview.get(), &escape);
    EXPECT_EQ(model->mode(), Model::Mode::layout);
    EXPECT_FALSE(model->selectedWindowID());
    EXPECT_TRUE(preview->layoutSegment().isChecked());

    preview->overviewSegment().click();
    EXPECT_EQ(model->mode(), Model::Mode::overview);
    EXPECT_FALSE(model->selectedWindowID());
    preview->layoutSegment().click();
    EXPECT_EQ(model->mode(), Model::Mode::layout);
}

TEST_F(WorkspaceProfileWindowsPreview, AnEmptyListShowsOnlyTheCanvas) {
    auto preview = makePreview({});
    auto& canvas = preview->canvas();
    EXPECT_TRUE(canvas.geometry().tiles.empty());
    EXPECT_TRUE(model->targets().empty());
    click(canvas, QPointF(canvas.width() / 2.0, canvas.height() / 2.0));
    EXPECT_FALSE(model->selectedWindowID());
    // Overview without windows: the model stays in layout mode, and so does the switch.
    preview->overviewSegment().click();
    settle();
    EXPECT_EQ(model->mode(), Model::Mode::layout);
    EXPECT_TRUE(preview->layoutSegment().isChecked());
    EXPECT_FALSE(preview->overviewSegment().isChecked());

    // Windows arriving later are laid out.
    preview->setWindows({left});
    settle();
    EXPECT_EQ(canvas.geometry().tiles.size(), 1u);
    EXPECT_EQ(model->targets().size(), 1u);
}

TEST_F(WorkspaceProfileWindowsPreview, AnEightPointCanvasDrawsNothing) {
    model->update({left, tab1, tab2});
    Workspace::WorkspaceWindowPreviewCanvas canvas(model, true);
    canvas.resize(200, 8);
    canvas.relayout();
    EXPECT_TRUE(canvas.geometry().tiles.empty());
    EXPECT_TRUE(model->targets().empty());
    canvas.resize(200, 9);
    canvas.relayout();
    EXPECT_FALSE(canvas.geometry().tiles.empty());
}

TEST_F(WorkspaceProfileWindowsPreview, BothModesInBothSchemes) {
    left.isMinimized = true;
    left.appHidden = true;
    auto preview = makePreview({left, tab1, tab2});
    auto& canvas = preview->canvas();
    for (auto mode : {Model::Mode::layout, Model::Mode::overview}) {
        if (mode == Model::Mode::overview) {
            model->select(tab1.uuid);
            settle();
        }
        for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
            const std::string name = std::string(mode == Model::Mode::layout ? "layout" : "overview") + "-" +
                                     (scheme == ColorScheme::dark ? "dark" : "light");
            SCOPED_TRACE(name);
            preview->setColorScheme(scheme);
            const auto image = renderedPreview(*preview);
            const auto colors = Workspace::WorkspacePreviewColors::of(scheme);
            const auto canvasOrigin = canvas.mapTo(preview.get(), QPoint(0, 0));
            EXPECT_TRUE(nearColor(image.pixelColor(canvasOrigin + QPoint(2, canvas.height() / 2)), colors.canvas));
            const auto& lone = canvas.geometry().tiles.front().frame;
            const QPoint tileEdge = canvasOrigin + QPoint(static_cast<int>(lone.origin.x + 3),
                                                          static_cast<int>(CGRectGetMidY(lone)));
            EXPECT_TRUE(nearColor(image.pixelColor(tileEdge), colors.tile, 6));
            const auto path = std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / ("profile-windows-preview-" + name + ".png");
            EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
        }
    }
}

} // namespace WorkspaceProfileWindowsPreviewTests
