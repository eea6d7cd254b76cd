#include "Workspace/Manage/Views/WorkspaceRestoreModePickerView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasView.hpp"
#include "Workspace/tests/Manage/ManageWindowTesting.hpp"

#include "Platform/QuartzCore/CAAnimation.hpp"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include <filesystem>

namespace WorkspaceDetailFormViewLookTests {

using namespace ManageWindowTesting;

// "Work" on both connected displays, so no display is left to add.
class WorkspaceDetailFormViewLook : public ManageWindowTest {
protected:
    void holdEveryDisplay() {
        work.addDesktop(display("DISPLAY-B"));
        store->setProfiles({work, home}, false);
    }
    // The preview opened on a layout, as a click on its card opens it; the clock stops right after.
    void openPreview(Workspace::WorkspaceDetailFormView& shown, const Foundation::UUID& layoutID) {
        onTheVirtualClock([&]() -> Concurrency::Task<void> {
            shown.canvas()->fields().previewLayout(layoutID);
            co_await pause(Workspace::WorkspaceDetailFormView::previewExpansionDelay + 0.001);
        });
    }
};

// A disabled Add Display is drawn as the Mac draws a disabled prominent button: a grey fill (no trace of the accent)
// under a label in the disabled text colour, neither the white of an enabled one nor the full text colour.
TEST_F(WorkspaceDetailFormViewLook, ADisabledAddDisplayIsGreyWithDisabledText) {
    holdEveryDisplay();
    auto panel = show(work.id);
    ASSERT_TRUE(panel && form(*panel));
    auto* button = form(*panel)->addDisplayButton();
    ASSERT_TRUE(button);
    ASSERT_FALSE(button->isEnabled());
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setAppearance(dark);
        const QImage image = picture(*panel);
        const QColor fill = pixel(image, *panel, *button, QPointF(4, button->height() / 2.0));
        const QColor around = pixel(image, *panel, *button, QPointF(-3, button->height() / 2.0));
        EXPECT_TRUE(grey(fill)) << fill.name().toStdString();
        EXPECT_NE(fill.lightness(), around.lightness()) << "a fill of its own";
        EXPECT_LE(std::abs(fill.lightness() - around.lightness()), 40) << "a faint grey, not a tint";
        const QColor ink = SymbolPictures::inkColour(image, box(*panel, *button, QRectF(button->rect())), fill);
        EXPECT_TRUE(grey(ink, 12)) << ink.name().toStdString();
        if (dark) {
            EXPECT_GT(ink.lightness(), fill.lightness() + 15) << "light ink";
            EXPECT_LT(ink.lightness(), 170) << "dimmed, not white";
        } else {
            EXPECT_LT(ink.lightness(), fill.lightness() - 15) << "dark ink, not white";
            EXPECT_GT(ink.lightness(), 110) << "dimmed, not black";
        }
    }
}

// The grouped form's sections lie in rounded boxes of their own fill, a hairline inside their edge, in both
// appearances; the delete row's box is red at 0.05 and its button bordered, tinted red, its title red.
TEST_F(WorkspaceDetailFormViewLook, SectionsLieInRoundedBoxesAndDeleteIsTintedRed) {
    auto panel = show(work.id);
    ASSERT_TRUE(panel && form(*panel));
    auto* shown = form(*panel);
    auto* picker = shown->restoreModePicker();
    ASSERT_TRUE(picker && shown->deleteSection() && shown->deleteButton());
    auto* configurationBox = picker->parentWidget();
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setAppearance(dark);
        shown->findChild<QScrollArea*>("detailFormScrollArea")->ensureWidgetVisible(configurationBox);
        settle();
        const QImage image = picture(*panel);
        const QRectF frame(configurationBox->rect());
        const QColor outside = pixel(image, *panel, *configurationBox, QPointF(-4, frame.height() / 2));
        const QColor inside = pixel(image, *panel, *configurationBox, QPointF(4, frame.height() / 2));
        const QColor edge = pixel(image, *panel, *configurationBox, QPointF(0.5, frame.height() / 2));
        const QColor corner = pixel(image, *panel, *configurationBox, QPointF(0.5, 0.5));
        if (dark) {
            EXPECT_GT(inside.lightness(), outside.lightness()) << "a lighter box on the dark form";
        } else {
            EXPECT_LT(inside.lightness(), outside.lightness()) << "a darker box on the light form";
        }
        EXPECT_LE(std::abs(inside.lightness() - outside.lightness()), 12) << "faint";
        EXPECT_GT(SymbolPictures::colourDistance(edge, outside), SymbolPictures::colourDistance(inside, outside))
            << "the hairline inside the edge";
        EXPECT_LE(SymbolPictures::colourDistance(corner, outside), 3) << "the corner is rounded off";

        // The delete row lies at the end of the scrolling sections.
        auto* deleteBox = shown->deleteSection();
        shown->findChild<QScrollArea*>("detailFormScrollArea")->ensureWidgetVisible(deleteBox);
        settle();
        const QImage scrolled = picture(*panel);
        const QColor row = pixel(scrolled, *panel, *deleteBox, QPointF(6, deleteBox->height() / 2.0));
        EXPECT_GT(row.red(), row.green() + 3) << "the delete row is red at a twentieth";
        auto* button = shown->deleteButton();
        const QColor fill = pixel(scrolled, *panel, *button, QPointF(3, button->height() / 2.0));
        EXPECT_GT(fill.red(), fill.green() + 15) << "tinted red: " << fill.name().toStdString();
        EXPECT_GT(fill.red(), fill.blue() + 15);
        const QColor title = SymbolPictures::inkColour(scrolled, box(*panel, *button, QRectF(button->rect())), fill);
        EXPECT_GT(title.red(), title.green() + 80) << "a red title: " << title.name().toStdString();
    }
}

// The rows' labels carry their symbols in the secondary style, following the appearance: the restore mode's
// "rectangle.3.group", the focus row's "macwindow", the shortcut's "keyboard" and the display trigger's "display".
TEST_F(WorkspaceDetailFormViewLook, TheRowLabelsCarryTheirSecondarySymbols) {
    auto panel = show(work.id);
    ASSERT_TRUE(panel && form(*panel));
    auto* shown = form(*panel);
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setAppearance(dark);
        const QImage image = picture(*panel, 2);
        image.save(QString::fromStdString(
            (std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / (dark ? "detail-form-dark.png" : "detail-form-light.png"))
                .string()));
        for (const char* name : {"rectangle.3.group", "macwindow", "keyboard", "display"}) {
            SCOPED_TRACE(name);
            QLabel* symbol = nullptr;
            for (auto* label : shown->findChildren<QLabel*>(QString::fromUtf8(name))) {
                symbol = label->isVisibleTo(shown) ? label : symbol;
            }
            ASSERT_TRUE(symbol);
            const QRect area = box(*panel, *symbol, QRectF(symbol->rect()), 2);
            // Beside it: a symbol may reach its square's corners.
            const QColor ground = image.pixelColor(area.left() - 4, area.center().y());
            const QColor ink = SymbolPictures::inkColour(image, area, ground);
            EXPECT_GT(SymbolPictures::colourDistance(ink, ground), 40) << "drawn";

            // Secondary: half-way ink, neither the primary text colour nor the ground.
            if (dark) {
                EXPECT_GT(ink.lightness(), ground.lightness() + 40);
                EXPECT_LT(ink.lightness(), 200) << "secondary, not primary";
            } else {
                EXPECT_LT(ink.lightness(), ground.lightness() - 40);
                EXPECT_GT(ink.lightness(), 70) << "secondary, not primary";
            }
        }
    }
}

// The restore mode's menu reads each entry's symbol: "Full restore" shows its stack, "Partial restore" none.
TEST_F(WorkspaceDetailFormViewLook, TheRestoreModeMenuShowsTheEntriesSymbols) {
    auto panel = show(work.id);
    ASSERT_TRUE(panel && form(*panel));
    auto* picker = form(*panel)->restoreModePicker()->picker();
    const auto& entries = Workspace::WorkspaceRestoreModePickerView::menuEntries();
    ASSERT_EQ(picker->count(), static_cast<int>(entries.size()));
    for (std::size_t index = 0; index < entries.size(); ++index) {
        SCOPED_TRACE(entries[index].title);
        EXPECT_EQ(picker->itemIcon(static_cast<int>(index)).isNull(), !entries[index].symbol.has_value());
    }
    EXPECT_EQ(entries[1].symbol, std::optional<std::string>("square.stack.3d.down.right.fill"));
}

// The display trigger's items: "Disabled", each connected display by name or else by identifier, and the stored
// display while it is away.
TEST_F(WorkspaceDetailFormViewLook, TheDisplayTriggerItems) {
    auto named = display("DISPLAY-S");
    named.name = "Studio";
    auto unnamed = display("DISPLAY-Z");
    unnamed.name = std::nullopt;
    using Option = Workspace::WorkspaceDetailFormView::DisplayTriggerOption;
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::vector<Option> expected;
    };
    const std::vector<Case> cases{
        {"off", std::nullopt,
         {{"Disabled", std::nullopt}, {"Studio", "DISPLAY-S"}, {"DISPLAY-Z", "DISPLAY-Z"}}},
        {"a connected one", "DISPLAY-Z",
         {{"Disabled", std::nullopt}, {"Studio", "DISPLAY-S"}, {"DISPLAY-Z", "DISPLAY-Z"}}},
        {"one away", "DISPLAY-GONE",
         {{"Disabled", std::nullopt},
          {"Studio", "DISPLAY-S"},
          {"DISPLAY-Z", "DISPLAY-Z"},
          {"Disconnected display (DISPLAY-GONE)", "DISPLAY-GONE"}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto profile = work;
        profile.restoreOnDisplayConnection = test.stored;
        EXPECT_EQ(Workspace::WorkspaceDetailFormView::displayTriggerOptions(profile, {named, unnamed}), test.expected);
    }
    // The window's picker lists them so, the stored one chosen.
    work.restoreOnDisplayConnection = "DISPLAY-GONE";
    store->setProfiles({work, home}, false);
    auto panel = show(work.id);
    ASSERT_TRUE(panel && form(*panel));
    auto* picker = form(*panel)->displayTriggerPicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("Disabled"));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Disconnected display (DISPLAY-GONE)"));
}

// The preview panel moves in from the bottom edge on the 0.2/0.85 spring and goes out the same way; while it is
// open another layout's content eases in over 0.2 s, the old one fading out.
TEST_F(WorkspaceDetailFormViewLook, ThePreviewMovesInAndOutOnItsSpring) {
    auto panel = show(work.id);
    ASSERT_TRUE(panel && form(*panel));
    auto* shown = form(*panel);
    const double full = shown->layoutPreviewHeight(work, work.bindings[0].id) +
                        Workspace::WorkspaceDetailFormView::layoutPreviewHeaderHeight;
    const auto spring = Workspace::WorkspaceDetailFormView::layoutPreviewSpring;
    EXPECT_EQ(spring, (SwiftUI::Spring{0.2, 0.85, 0}));
    onTheVirtualClock([&]() -> Concurrency::Task<void> {
        shown->canvas()->fields().previewLayout(work.bindings[0].id);
        co_await pause(Workspace::WorkspaceDetailFormView::previewExpansionDelay + 0.0005);
        EXPECT_TRUE(shown->isLayoutPreviewExpanded());
        const double opened = CACurrentMediaTime();
        co_await pause(0.05);
        const double elapsed = CACurrentMediaTime() - opened;
        const double inset = shown->layoutPreviewInset();
        EXPECT_GT(inset, 0.1 * full);
        EXPECT_LT(inset, 0.95 * full) << "still moving in";
        EXPECT_NEAR(inset, full * spring.progress(elapsed), 0.02 * full);
        // It keeps its whole height and the form's bottom edge cuts it.
        auto* preview = shown->layoutPreviewPanel();
        EXPECT_TRUE(preview);
        if (preview) {
            EXPECT_EQ(preview->height(), static_cast<int>(full));
            // Where the last frame put it.
            EXPECT_NEAR(preview->mapTo(shown, QPoint(0, 0)).y(), shown->height() - inset, 0.04 * full);
        }
        co_await pause(0.6);
        EXPECT_NEAR(shown->layoutPreviewInset(), full, 0.5);

        // Another layout while open: the old content fades out along an ease-in-out of 0.2 s.
        shown->selectLayout(work.bindings[1].id);
        const double changed = CACurrentMediaTime();
        EXPECT_NEAR(shown->selectionChangeOpacity(), 1, 0.01);
        co_await pause(Workspace::WorkspaceDetailFormView::selectionChangeDuration / 2);
        const double halfway = CACurrentMediaTime() - changed;
        EXPECT_NEAR(shown->selectionChangeOpacity(),
                    1 - SwiftUI::Curve::easeInOut(0.2).progress(halfway), 0.05);
        EXPECT_GT(shown->selectionChangeOpacity(), 0.2);
        EXPECT_LT(shown->selectionChangeOpacity(), 0.8);
        co_await pause(0.3);
        EXPECT_EQ(shown->selectionChangeOpacity(), 0);

        // Closed: it slides out, taking no clicks, and is gone once at rest.
        shown->collapseLayoutPreview();
        EXPECT_FALSE(shown->layoutPreviewPanel());
        co_await pause(0.05);
        auto* leaving = shown->leavingLayoutPreviewPanel();
        EXPECT_TRUE(leaving);
        if (leaving) {
            EXPECT_TRUE(leaving->testAttribute(Qt::WA_TransparentForMouseEvents));
            EXPECT_EQ(leaving->height(), static_cast<int>(full));
        }
        EXPECT_GT(shown->layoutPreviewInset(), 0.05 * full);
        EXPECT_LT(shown->layoutPreviewInset(), 0.9 * full) << "still moving out";
        co_await pause(0.6);
        EXPECT_FALSE(shown->leavingLayoutPreviewPanel());
        EXPECT_EQ(shown->layoutPreviewInset(), 0);
    });
}

// Open on a landscape desktop's layout, then a portrait one's: the panel grows from 317 to 357 points on the same
// spring, the open panel following its height.
TEST_F(WorkspaceDetailFormViewLook, ThePreviewsHeightChangesOnTheSpring) {
    auto portrait = display("DISPLAY-P");
    portrait.frame = CGRectMake(0, 0, 900, 1440);
    auto desktop = work.addDesktop(portrait);
    work.assign(work.bindings[1].id, desktop->id);
    store->setProfiles({work, home}, false);
    auto panel = show(work.id);
    ASSERT_TRUE(panel && form(*panel));
    auto* shown = form(*panel);
    const double header = Workspace::WorkspaceDetailFormView::layoutPreviewHeaderHeight;
    ASSERT_EQ(shown->layoutPreviewHeight(work, work.bindings[1].id), 320);
    onTheVirtualClock([&]() -> Concurrency::Task<void> {
        shown->canvas()->fields().previewLayout(work.bindings[0].id);
        co_await pause(1);
        EXPECT_NEAR(shown->layoutPreviewInset(), 280 + header, 0.5);
        shown->selectLayout(work.bindings[1].id);
        const double changed = CACurrentMediaTime();
        co_await pause(0.05);
        const double elapsed = CACurrentMediaTime() - changed;
        const double expected =
            280 + header + 40 * Workspace::WorkspaceDetailFormView::layoutPreviewSpring.progress(elapsed);
        EXPECT_NEAR(shown->layoutPreviewInset(), expected, 1);
        EXPECT_GT(shown->layoutPreviewInset(), 280 + header + 4) << "on its way";
        EXPECT_LT(shown->layoutPreviewInset(), 320 + header - 4);
        co_await pause(1);
        EXPECT_NEAR(shown->layoutPreviewInset(), 320 + header, 0.5);
        auto* preview = shown->layoutPreviewPanel();
        EXPECT_TRUE(preview && preview->height() == 320 + static_cast<int>(header));
    });
}

} // namespace WorkspaceDetailFormViewLookTests
