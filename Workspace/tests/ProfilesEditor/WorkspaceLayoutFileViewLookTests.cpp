#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutFileView.hpp"
#include "Workspace/tests/ProfilesEditor/CanvasWindowTesting.hpp"

#include <gtest/gtest.h>

namespace WorkspaceLayoutFileViewLookTests {

using namespace CanvasWindowTesting;
using WorkspaceLayoutFileViewLook = CanvasInTheWindow;

// The tile's name casts a black shadow blurred over 6 points, one point down: beside the name's first and last
// letters, clear of the strokes, the card's picture is darkened.
TEST_F(WorkspaceLayoutFileViewLook, TheNamesShadowIsBlurredBlack) {
    auto* canvas = openCanvas();
    ASSERT_TRUE(canvas && canvas->row("DISPLAY-A"));
    auto* cell = canvas->row("DISPLAY-A")->cell(firstDesktop.id);
    ASSERT_TRUE(cell && cell->tileView());
    auto* tile = cell->tileView();
    ASSERT_FALSE(tile->showName().empty());
    QFont font;
    font.setPointSizeF(10);
    font.setWeight(QFont::Medium);
    const QFontMetricsF metrics(font);
    const QString name = QString::fromStdString(tile->showName());
    const double width = std::min(metrics.horizontalAdvance(name), double(tile->width()));
    const double lineTop = tile->folderRect().bottom() + tile->fields().iconSize * 0.12;
    const double middle = lineTop + metrics.ascent() * 0.6;
    const double left = tile->width() / 2.0 - width / 2;
    const double right = tile->width() / 2.0 + width / 2;

    const QImage shot = picture();
    const QColor wallpaper = colourAt(shot, *cell, cell->cardRect().topLeft() + QPointF(5, 5));
    for (const QPointF probe : {QPointF(left - 2.5, middle), QPointF(right + 2.5, middle)}) {
        const QColor seen = colourAt(shot, *tile, probe);
        EXPECT_LT(seen.lightness(), wallpaper.lightness() - 4)
            << "darkened at " << probe.x() << "," << probe.y() << ": " << seen.name().toStdString() << " over "
            << wallpaper.name().toStdString();
    }
}

} // namespace WorkspaceLayoutFileViewLookTests
