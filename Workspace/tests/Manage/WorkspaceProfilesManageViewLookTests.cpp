#include "Workspace/CreateFlow/Views/WSSFSymbolPicker.hpp"
#include "Workspace/Manage/Views/WorkspaceProfileListRow.hpp"
#include "Workspace/Manage/Views/WorkspaceProfileNameEditView.hpp"
#include "Workspace/Manage/Views/WorkspaceProfileToolbar.hpp"
#include "Workspace/Manage/Views/WorkspaceProfilesSidebar.hpp"
#include "Workspace/tests/Manage/ManageWindowTesting.hpp"

#include "Platform/AppKit/Views/NSVisualEffectView.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QPushButton>

namespace WorkspaceProfilesManageViewLookTests {

using namespace ManageWindowTesting;

class WorkspaceProfilesManageViewLook : public ManageWindowTest {
protected:
    std::shared_ptr<WorkspaceStore> emptyStore() {
        return WorkspaceStore::make(storeName + "-empty", nullptr, registry, {},
                                    makeTestFolder("empty").appendingPathComponent("stash.json"));
    }
};

// The two columns of the split view meet at a hairline divider, the sidebar on its material (the sidebar's, not
// the window's background), in both appearances.
TEST_F(WorkspaceProfilesManageViewLook, TheColumnsMeetAtADividerBesideTheSidebarsMaterial) {
    auto panel = show(work.id);
    ASSERT_TRUE(panel);
    auto* manage = manageView(*panel);
    ASSERT_TRUE(manage && manage->sidebarMaterial() && manage->columnDivider());
    auto* material = dynamic_cast<NSVisualEffectView*>(manage->sidebarMaterial());
    ASSERT_TRUE(material);
    EXPECT_EQ(material->material(), NSVisualEffectMaterial::sidebar);
    EXPECT_TRUE(material->isAncestorOf(manage->sidebar()));
    auto* divider = manage->columnDivider();
    EXPECT_EQ(divider->width(), 1);
    EXPECT_EQ(divider->height(), manage->height()) << "from the top edge to the bottom";
    EXPECT_EQ(divider->mapTo(manage, QPoint(0, 0)).x() + 1, manage->detailView()->mapTo(manage, QPoint(0, 0)).x())
        << "on the sidebar's trailing edge, against the detail column";
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setAppearance(dark);
        const QImage image = picture(*panel);
        // Low in the window, below every row.
        const double y = manage->height() - 30;
        const QColor line = pixel(image, *panel, *divider, QPointF(0.5, y));
        const QColor sidebar = pixel(image, *panel, *divider, QPointF(-3, y));
        const QColor detail = pixel(image, *panel, *divider, QPointF(3, y));
        EXPECT_NE(sidebar, detail) << "the sidebar's material differs from the detail's background";
        const QColor expected = NSVisualEffectView::fillColor(NSVisualEffectMaterial::sidebar, dark, true);
        EXPECT_LE(std::abs(sidebar.lightness() - expected.lightness()), 40);
        if (dark) {
            EXPECT_GT(line.lightness(), detail.lightness()) << "a light hairline";
        } else {
            EXPECT_LT(line.lightness(), detail.lightness()) << "a dark hairline";
        }
        EXPECT_LE(std::abs(line.lightness() - detail.lightness()), 40) << "a hairline, not a bar";
        // The sidebar's rows follow the appearance.
        EXPECT_EQ(manage->sidebar()->colorScheme(), dark ? SwiftUI::ColorScheme::dark : SwiftUI::ColorScheme::light);
    }
}

// With nothing stored, the empty state: its subtitle in the callout font and secondary, "Create Workspace" a large
// bordered prominent button in the accent colour with its white "plus" before the title.
TEST_F(WorkspaceProfilesManageViewLook, TheEmptyStateHasACalloutSubtitleAndAProminentCreateButton) {
    auto panel = show(std::nullopt, emptyStore());
    ASSERT_TRUE(panel);
    auto* manage = manageView(*panel);
    ASSERT_TRUE(manage);
    auto* subtitle = manage->findChild<QLabel*>(QStringLiteral("subtitle"));
    auto* title = manage->findChild<QLabel*>(QStringLiteral("title"));
    QPushButton* create = nullptr;
    for (auto* button : manage->detailView()->findChildren<QPushButton*>(QStringLiteral("createWorkspace"))) {
        create = button;
    }
    ASSERT_TRUE(subtitle && title && create);
    EXPECT_EQ(QFontInfo(subtitle->font()).pixelSize(), 12) << "callout";
    EXPECT_GE(subtitle->height(), subtitle->heightForWidth(subtitle->width())) << "every line of it shows";
    EXPECT_GT(subtitle->width(), subtitle->fontMetrics().horizontalAdvance(subtitle->text()) / 2)
        << "it keeps the stack's width";
    EXPECT_GE(create->height(), 28) << "the large control size";
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setAppearance(dark);
        const QImage image = picture(*panel, 2);
        const QRect words = box(*panel, *subtitle, QRectF(subtitle->rect()), 2);
        const QColor paper = image.pixelColor(words.topLeft());
        const QColor ink = SymbolPictures::inkColour(image, words, paper);
        if (dark) {
            EXPECT_GT(ink.lightness(), paper.lightness() + 40);
            EXPECT_LT(ink.lightness(), 200) << "secondary";
        } else {
            EXPECT_LT(ink.lightness(), paper.lightness() - 40);
            EXPECT_GT(ink.lightness(), 70) << "secondary";
        }
        const QColor fill = image.pixelColor(at(*panel, *create, QPointF(4, create->height() / 2.0), 2));
        EXPECT_GT(fill.blue(), fill.red() + 80) << "the accent: " << fill.name().toStdString();
        // The label's leading part is the white "plus", then a gap, then the title.
        const QRect label = box(*panel, *create, QRectF(8, 4, create->width() - 16, create->height() - 8), 2);
        std::vector<std::pair<int, int>> runs;
        for (int x = label.left(); x <= label.right(); ++x) {
            bool white = false;
            for (int y = label.top(); y <= label.bottom(); ++y) {
                white = white || image.pixelColor(x, y).red() > 200;
            }
            if (white && (runs.empty() || runs.back().second != x - 1)) {
                runs.push_back({x, x});
            } else if (white) {
                runs.back().second = x;
            }
        }
        ASSERT_GE(runs.size(), 2u);
        EXPECT_GE(runs[0].second - runs[0].first + 1, 12) << "the plus, 13 points at two pixels a point";
        EXPECT_GE(runs[1].first - runs[0].second, 4) << "apart from the title";
    }
}

// The sidebar header's "plus" is drawn in the headline font's semibold weight, in the appearance's ink.
TEST_F(WorkspaceProfilesManageViewLook, TheSidebarsPlusIsSemibold) {
    auto panel = show(work.id);
    ASSERT_TRUE(panel && manageView(*panel));
    auto* button = manageView(*panel)->sidebar()->createButton();
    constexpr double scale = 2;
    const double side = WorkspaceProfilesSidebar::headlineSymbolSize;
    const QRectF symbol((button->width() - side) / 2 - 1, (button->height() - side) / 2 - 1, side + 2, side + 2);
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setAppearance(dark);
        const QImage image = picture(*panel, scale);
        const QRect area = box(*panel, *button, symbol, scale);
        const QColor ground = image.pixelColor(area.topLeft());
        // The style may place the icon off the pixel grid: its strokes come a little soft.
        EXPECT_TRUE(SymbolPictures::drawnAtWeight(image, area, ground, "plus", side, SwiftUI::FontWeight::semibold,
                                                  scale, 0.12));
        EXPECT_EQ(SymbolPictures::inkLightnessOver(image, area, ground) > 0, dark);
    }
}

// The name editor's symbol button draws its symbol at 18 points in the medium weight.
TEST_F(WorkspaceProfilesManageViewLook, TheNameEditorsSymbolIsEighteenPointsMedium) {
    work.sfsymbol = "star";
    work.symbolColor = SwiftUI::Color::blue();
    store->setProfiles({work, home}, false);
    auto panel = show(work.id);
    ASSERT_TRUE(panel && manageView(*panel) && manageView(*panel)->toolbar());
    auto* tile = manageView(*panel)->toolbar()->nameEditor()->symbolButton();
    ASSERT_TRUE(tile);
    constexpr double scale = 2;
    const double side = WSSFSymbolPicker::symbolPointSize;
    const QRectF symbol((WSSFSymbolPicker::side - side) / 2, (WSSFSymbolPicker::side - side) / 2, side, side);
    const QImage image = picture(*panel, scale);
    const QRect area = box(*panel, *tile, symbol, scale);
    const QColor ground = image.pixelColor(at(*panel, *tile, QPointF(3, WSSFSymbolPicker::side / 2), scale));
    EXPECT_TRUE(SymbolPictures::drawnAtWeight(image, area, ground, "star", side, SwiftUI::FontWeight::medium, scale,
                                              0.08));
}

// Save is bordered prominent: its white symbol on the accent colour. The name item is padded 12 points on both
// sides before macOS 26; from 26 on, on the leading side only, with no shared background and a spacer after it.
TEST_F(WorkspaceProfilesManageViewLook, TheToolbarsSaveIsProminentAndTheNameItemFollowsTheSystem) {
    auto& system = Foundation::ProcessInfo::processInfo();
    // The system's version comes back however the test ends.
    struct Restore {
        Foundation::OperatingSystemVersion version = Foundation::ProcessInfo::processInfo().operatingSystemVersion();
        std::string build = Foundation::ProcessInfo::processInfo().operatingSystemBuild();
        ~Restore() { Foundation::ProcessInfo::processInfo().setOperatingSystemVersion(version, build); }
    } restore;
    const auto build = restore.build;
    for (const auto& [major, trailing] : std::vector<std::pair<int, int>>{{15, 12}, {26, 0}}) {
        SCOPED_TRACE(major);
        system.setOperatingSystemVersion({major, 0, 0}, build);
        auto panel = show(work.id);
        ASSERT_TRUE(panel && manageView(*panel));
        auto* manage = manageView(*panel);
        // An edit makes Save appear; the toolbar is made again for a fresh window.
        launcher()->viewModel()->recordEdit(renamed(work, "Work edited"));
        settle();
        auto* toolbar = manage->toolbar();
        ASSERT_TRUE(toolbar);
        const auto margins = toolbar->nameItem()->layout()->contentsMargins();
        EXPECT_EQ(margins.left(), 12);
        EXPECT_EQ(margins.right(), trailing);
        EXPECT_FALSE(toolbar->showsSharedBackground());
        EXPECT_EQ(toolbar->followedByToolbarSpacer(), major >= 26);
        auto* save = toolbar->saveButton();
        ASSERT_TRUE(save->isVisibleTo(manage));
        for (bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            setAppearance(dark);
            const QImage image = picture(*panel, 2);
            const QColor fill = image.pixelColor(at(*panel, *save, QPointF(3, save->height() / 2.0), 2));
            EXPECT_GT(fill.blue(), fill.red() + 80) << "the accent: " << fill.name().toStdString();
            const QColor ink = SymbolPictures::inkColour(image, box(*panel, *save, QRectF(save->rect()), 2), fill);
            EXPECT_GT(ink.lightness(), 220) << "a white symbol";
        }
        setAppearance(false);
        panel->closeDiscardingContent();
        settle();
    }
}

} // namespace WorkspaceProfilesManageViewLookTests
