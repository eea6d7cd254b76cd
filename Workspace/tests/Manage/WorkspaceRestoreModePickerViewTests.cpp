#include "Workspace/Manage/Views/WorkspaceRestoreModeComparisonView.hpp"
#include "Workspace/Manage/Views/WorkspaceRestoreModePickerView.hpp"

#include "Platform/TestSupport/QtTestApplication.hpp"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace WorkspaceRestoreModePickerViewTests {

using namespace Workspace;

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
