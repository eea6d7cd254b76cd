#include "Deskloom/Settings/SpaceContinuitySettingView.hpp"
#include "Deskloom/tests/SettingsLookTesting.hpp"

#include <QLabel>
#include <QPushButton>

namespace SpaceContinuityConceptDemoLookTests {

using Concurrency::Task;
using SettingsLookTesting::Appearance;
using SettingsLookTesting::inkBounds;

class SpaceContinuityConceptDemoLook : public SettingsLookTesting::SettingsLookTest {};

// The play/pause button's label: the symbol, then 6 points on, the title in the callout font; both drawn, for
// either state of the button.
TEST_F(SpaceContinuityConceptDemoLook, ThePlayButtonSetsSymbolAndCalloutTitleSixPointsApart) {
    run([&]() -> Task<void> {
        NSApplication::shared().activate();
        auto* demo = new Deskloom::SpaceContinuityConceptDemo;
        showInMachineAppearance(demo, CGSizeMake(560, 300));
        co_await settle();
        for (const char* expected : {"Pause Demo", "Play Demo"}) {
            SCOPED_TRACE(expected);
            auto* button = demo->playButton();
            auto* icon = button->findChild<QLabel*>(QStringLiteral("icon"));
            auto* title = button->findChild<QLabel*>(QStringLiteral("title"));
            CO_ASSERT_TRUE(icon && title);
            EXPECT_EQ(title->text().toStdString(), expected);
            EXPECT_EQ(button->text().toStdString(), expected) << "Accessibility reads the title";
            EXPECT_EQ(title->mapTo(button, QPoint(0, 0)).x() - (icon->mapTo(button, QPoint(0, 0)).x() + icon->width()),
                      6);
            EXPECT_NEAR(icon->geometry().center().y(), title->geometry().center().y(), 1);
            EXPECT_LE(button->width(), 100) << "the button stays inside its frame";

            const ViewTestSupport::WindowPicture picture(*window);
            const QColor ground = picture.at(*button, QPointF(1, 1));
            const auto symbol = inkBounds(picture, *icon, QRectF(icon->rect()), ground, 120);
            const auto text = inkBounds(picture, *title, QRectF(title->rect()), ground, 120);
            CO_ASSERT_TRUE(symbol && text);
            EXPECT_LE(symbol->height(), 12.5) << "the symbol is not at the callout size";
            QFont callout = title->font();
            callout.setPixelSize(12);
            EXPECT_NEAR(text->right - text->left, QFontMetricsF(callout).horizontalAdvance(title->text()), 2.5);
            button->click();
            co_await settle();
        }
    });
}

} // namespace SpaceContinuityConceptDemoLookTests
