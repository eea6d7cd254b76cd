#include "Deskloom/Settings/StashSettingView.hpp"
#include "Deskloom/tests/SettingsLookTesting.hpp"

#include "Workspace/Stash/WorkspaceStasher.hpp"

#include <QLabel>

namespace StashSettingViewLookTests {

using Concurrency::Task;
using SettingsLookTesting::Appearance;
using SettingsLookTesting::inkBounds;

class StashSettingViewLook : public SettingsLookTesting::SettingsLookTest {
protected:
    StashSettingViewLook() { Workspace::WorkspaceStasher::registerFactory(); }
};

// The header's "Add App" pull-down: the plus and the title in the caption font, then the menu's chevron standing
// on the middle of the title's line (as the plus does), not an arrow down at the bottom corner; the empty list's
// text in the callout font. In either appearance the symbols are drawn in its label colour.
TEST_F(StashSettingViewLook, AddAppIsCaptionWithACentredChevronAndTheEmptyListIsCallout) {
    run([&]() -> Task<void> {
        for (auto appearance : {Appearance::light, Appearance::dark}) {
            SCOPED_TRACE(SettingsLookTesting::appearanceName(appearance));
            machine->setAppearance(appearance);
            auto* view = new Deskloom::StashSettingView(*preferences, store);
            showInMachineAppearance(view, CGSizeMake(560, 480));
            co_await settle();
            const ViewTestSupport::WindowPicture picture(*window);
            EXPECT_TRUE(picture.write(outputPath(appearance == Appearance::dark ? "stash-look-dark.png"
                                                                                : "stash-look-light.png")));
            const auto& button = *view->addAppButton();
            const auto layout = button.labelLayout();
            const QColor ground = picture.at(button, QPointF(0.5, 0.5));
            const auto plus = inkBounds(picture, button, layout.symbol.adjusted(-1, -1, 1, 1), ground, 120);
            const auto chevron = inkBounds(picture, button, layout.indicator.adjusted(-1, -2, 1, 2), ground, 120);
            const auto title = inkBounds(picture, button,
                                         QRectF(layout.textLeft - 0.5, 0, layout.indicator.left() - layout.textLeft,
                                                button.height()),
                                         ground, 120);
            CO_ASSERT_TRUE(plus && chevron && title);
            EXPECT_NEAR(chevron->middle(), plus->middle(), 1) << "the chevron is not on the line's middle";
            EXPECT_LT(chevron->bottom, layout.baseline + 0.5) << "the chevron hangs below the baseline";
            EXPECT_GT(chevron->left, title->right) << "the chevron is not after the title";
            EXPECT_LE(chevron->height(), Deskloom::StashAddAppMenuButton::indicatorPoints);
            // Nothing else: no arrow of the toolkit's below the label.
            EXPECT_FALSE(inkBounds(picture, button,
                                   QRectF(0, std::ceil(layout.baseline + 3), button.width(),
                                          button.height() - std::ceil(layout.baseline + 3)),
                                   ground, 120));
            QFont caption = button.font();
            caption.setPixelSize(10);
            EXPECT_NEAR(title->right - title->left, QFontMetricsF(caption).horizontalAdvance(button.text()), 2);

            const QLabel& empty = *view->emptyListLabel();
            CO_ASSERT_TRUE(empty.isVisible());
            const QColor plate = picture.at(empty, QPointF(-3, empty.height() / 2.0));
            const auto text = inkBounds(picture, empty, QRectF(empty.rect()), plate, 60);
            CO_ASSERT_TRUE(text.has_value());
            QFont callout = empty.font();
            callout.setPixelSize(12);
            EXPECT_NEAR(text->right - text->left, QFontMetricsF(callout).horizontalAdvance(empty.text()), 2.5);
            window->close();
            co_await settle();
        }
    });
}

} // namespace StashSettingViewLookTests
