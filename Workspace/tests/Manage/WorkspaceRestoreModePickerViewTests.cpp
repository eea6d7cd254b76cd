#include "Workspace/Manage/Views/WorkspaceRestoreModeComparisonView.hpp"
#include "Workspace/Manage/Views/WorkspaceRestoreModePickerView.hpp"

#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"
#include "Workspace/tests/StashPictureTesting.hpp"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace WorkspaceRestoreModePickerViewTests {

using namespace Workspace;
using StashPictureTesting::pixelsIn;
using StashPictureTesting::rectIn;
using StashPictureTesting::renderedOver;

TEST(WorkspaceRestoreModePickerView, ChoosingAnEntryWritesTheModeAndItsDescription) {
    TestSupport::qtApplication();
    auto mode = std::make_shared<WorkspaceRestoreMode>(WorkspaceRestoreMode::full);
    WorkspaceRestoreModePickerView picker(SwiftUI::Binding<WorkspaceRestoreMode>::stored(mode), true);
    EXPECT_EQ(picker.descriptionLabel()->text().toStdString(),
              "Add or remove Desktops to match this profile, and minimize all windows on empty Desktops.");
    // Partial first without a symbol, full second with one.
    ASSERT_EQ(picker.picker()->count(), 2);
    EXPECT_EQ(picker.picker()->itemText(0).toStdString(), "Partial restore");
    EXPECT_FALSE(WorkspaceRestoreModePickerView::menuEntries()[0].symbol);
    EXPECT_EQ(WorkspaceRestoreModePickerView::menuEntries()[1].symbol, "square.stack.3d.down.right.fill");

    picker.picker()->setCurrentIndex(0);
    EXPECT_EQ(*mode, WorkspaceRestoreMode::partial);
    EXPECT_EQ(picker.descriptionLabel()->text().toStdString(),
              "Restore only Desktops with window layouts, add missing Desktops, and keep other Desktops unchanged.");
}

TEST(WorkspaceRestoreModePickerView, AReadOnlyPickerStillCompares) {
    TestSupport::qtApplication();
    auto mode = std::make_shared<WorkspaceRestoreMode>(WorkspaceRestoreMode::partial);
    WorkspaceRestoreModePickerView picker(SwiftUI::Binding<WorkspaceRestoreMode>::stored(mode), false);
    EXPECT_FALSE(picker.picker()->isEnabled());
    picker.picker()->setCurrentIndex(1);
    EXPECT_EQ(*mode, WorkspaceRestoreMode::partial);
    EXPECT_TRUE(picker.compareButton()->isEnabled());
    picker.compareButton()->click();
    EXPECT_TRUE(picker.showsRestoreModeComparison());
    picker.setShowsRestoreModeComparison(false);
    EXPECT_FALSE(picker.showsRestoreModeComparison());
}

// "Compare" is a link: its symbol and title in the link's blue on no bezel, smaller than the row's title.
TEST(WorkspaceRestoreModePickerView, CompareIsALinkWithItsSymbol) {
    TestSupport::qtApplication();
    auto mode = std::make_shared<WorkspaceRestoreMode>(WorkspaceRestoreMode::full);
    WorkspaceRestoreModePickerView picker(SwiftUI::Binding<WorkspaceRestoreMode>::stored(mode), true);
    picker.resize(picker.sizeHint().expandedTo(QSize(600, 0)));
    picker.layout()->activate();
    const QImage image = renderedOver(picker, Qt::white);
    const QRect link = rectIn(*picker.compareButton(), picker);
    const auto blue = [](const QColor& colour) { return colour.blue() > colour.red() + 80; };
    // The symbol is the first part of the link, the title the rest.
    const int symbolSide = link.height();
    EXPECT_GE(pixelsIn(image, QRect(link.left(), link.top(), symbolSide, link.height()), blue), 6) << "the symbol";
    EXPECT_GE(pixelsIn(image, link.adjusted(symbolSide + 2, 0, 0, 0), blue), 20) << "the title";
    EXPECT_EQ(pixelsIn(image, link, [](const QColor& colour) { return colour.red() < 100 && colour.blue() < 100; }), 0)
        << "no dark text and no bezel";
    EXPECT_LT(picker.compareButton()->height(), 20);
}

// The table takes the scheme it is shown in: in the dark one a dark ground, the header row lighter by the primary
// colour at 5 %, the label column's texts light.
TEST(WorkspaceRestoreModePickerView, TheComparisonTableFollowsTheColourScheme) {
    TestSupport::qtApplication();
    for (auto scheme : {SwiftUI::ColorScheme::light, SwiftUI::ColorScheme::dark}) {
        const bool dark = scheme == SwiftUI::ColorScheme::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        WorkspaceRestoreModeComparisonView table;
        SwiftUI::setEnvironmentValue(table, SwiftUI::colorSchemeEnvironmentKey, QVariant(static_cast<int>(scheme)));
        table.adjustSize();
        const QColor paper = dark ? QColor(50, 50, 50) : QColor(236, 236, 236);
        const QImage image = renderedOver(table, paper);
        // In the cells' margins, clear of their texts.
        const QRect header = rectIn(*table.cell(0, 1), table);
        const QRect body = rectIn(*table.cell(1, 1), table);
        const int headerGround = image.pixelColor(header.left() + 4, header.top() + 4).green();
        const int bodyGround = image.pixelColor(body.left() + 4, body.top() + 4).green();
        // The text background: white, or grey 30; the header a little towards the primary colour.
        EXPECT_NEAR(bodyGround, dark ? 30 : 255, 3);
        EXPECT_NEAR(headerGround, dark ? 41 : 242, 3);
        // The label column's texts are secondary: light grey on the dark ground, mid grey on the light one.
        const QRect label = rectIn(*table.cell(1, 0), table);
        int lightest = 0;
        int darkest = 255;
        for (int y = label.top(); y <= label.bottom(); ++y) {
            for (int x = label.left(); x <= label.right(); ++x) {
                lightest = std::max(lightest, image.pixelColor(x, y).green());
                darkest = std::min(darkest, image.pixelColor(x, y).green());
            }
        }
        if (dark) {
            EXPECT_GE(lightest, 120);
        } else {
            EXPECT_GE(darkest, 100);
            EXPECT_LE(darkest, 200);
        }
    }
}

TEST(WorkspaceRestoreModePickerView, TheComparisonTable) {
    TestSupport::qtApplication();
    WorkspaceRestoreModeComparisonView table;
    ASSERT_EQ(table.rowCount(), 8u);
    EXPECT_EQ(table.dividerCount(), 7);
    EXPECT_EQ(table.cell(0, 1)->text().toStdString(), "Full restore");
    EXPECT_EQ(table.cell(6, 0)->text().toStdString(), "Too many Desktops");
    EXPECT_EQ(table.cell(6, 2)->text().toStdString(), "Keep");
    // Text frames of 160, 210 and 210 inside margins of 10.
    EXPECT_EQ(table.cell(1, 0)->width(), 180);
    EXPECT_EQ(table.cell(1, 1)->width(), 230);
    EXPECT_EQ(table.cell(1, 2)->width(), 230);

    table.adjustSize();
    QImage image(table.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(QColor(246, 246, 246));
    table.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const auto path = std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / "WorkspaceRestoreModeComparison.png";
    EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
}

} // namespace WorkspaceRestoreModePickerViewTests
