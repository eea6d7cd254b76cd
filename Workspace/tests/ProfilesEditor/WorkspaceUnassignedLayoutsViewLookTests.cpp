#include "Workspace/ProfilesEditor/Views/WorkspaceUnassignedLayoutsView.hpp"
#include "Workspace/tests/ProfilesEditor/CanvasWindowTesting.hpp"

#include <QLabel>

#include <gtest/gtest.h>

namespace WorkspaceUnassignedLayoutsViewLookTests {

using namespace CanvasWindowTesting;
using WorkspaceUnassignedLayoutsViewLook = CanvasInTheWindow;

// An empty pool says where layouts go in the callout font, drawn in the window as tall as that font draws it.
TEST_F(WorkspaceUnassignedLayoutsViewLook, TheEmptyStateIsInTheCalloutFont) {
    work.bindings.pop_back();
    store->setProfiles({work}, false);
    auto* canvas = openCanvas();
    ASSERT_TRUE(canvas && canvas->pool());
    auto* empty = canvas->pool()->findChild<QLabel*>("poolEmpty");
    ASSERT_TRUE(empty && empty->isVisibleTo(canvas));
    QFont callout;
    callout.setPointSizeF(12);
    EXPECT_EQ(QFontInfo(empty->font()).pixelSize(), QFontInfo(callout).pixelSize());

    // The text's inked rows: one line of callout height at most.
    const QImage shot = picture();
    // The band of the label's middle, clear of the pool's dashed edge, which may run along the label's own.
    const QRectF whole(empty->rect());
    const QRect area = box(*empty, QRectF(whole.left() + whole.width() * 0.1, whole.center().y() - 20,
                                          whole.width() * 0.8, 40));
    const QColor ground = shot.pixelColor(area.topLeft() + QPoint(2, 2));
    int top = -1;
    int bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (SymbolPictures::colourDistance(shot.pixelColor(x, y), ground) > 60) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
        }
    }
    ASSERT_GE(top, 0) << "the text is drawn";
    // As tall as the callout draws it, a point short of the body font.
    const double inked = (bottom - top + 1) / scale;
    EXPECT_NEAR(inked, QFontMetricsF(callout).tightBoundingRect(empty->text()).height(), 0.75);
}

} // namespace WorkspaceUnassignedLayoutsViewLookTests
