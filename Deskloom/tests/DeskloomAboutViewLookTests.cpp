#include "Deskloom/Settings/DeskloomAboutView.hpp"
#include "Deskloom/tests/SettingsLookTesting.hpp"

#include "Deskloom/Updates/DeskloomUpdateManager.hpp"

#include <QLabel>
#include <QPushButton>

namespace DeskloomAboutViewLookTests {

using Concurrency::Task;
using SettingsLookTesting::Appearance;
using SettingsLookTesting::inkBounds;

class DeskloomAboutViewLook : public SettingsLookTesting::SettingsLookTest {
protected:
    DeskloomAboutViewLook() : updater(Deskloom::DeskloomUpdateManager::make({})) {}

    Deskloom::DeskloomAboutView* shownPage(Appearance appearance) {
        machine->setAppearance(appearance);
        Deskloom::DeskloomAboutView::Environment environment;
        environment.updater = updater.get();
        auto* view = new Deskloom::DeskloomAboutView(environment);
        showInMachineAppearance(view, CGSizeMake(640, 760));
        return view;
    }
    static QPushButton* row(const Deskloom::DeskloomAboutView& view, const char* name) {
        return view.findChild<QPushButton*>(QString::fromLatin1(name));
    }

    std::shared_ptr<Deskloom::DeskloomUpdateManager> updater;
};

// The icon casts a soft shadow below it, more than above it (3 points down); the action rows' chevrons are drawn in
// the tertiary colour of the appearance, far fainter than the rows' titles, lighter than the plate in the dark and
// darker in the light.
TEST_F(DeskloomAboutViewLook, IconShadowAndTertiaryChevronsInBothAppearances) {
    run([&]() -> Task<void> {
        for (auto appearance : {Appearance::light, Appearance::dark}) {
            SCOPED_TRACE(SettingsLookTesting::appearanceName(appearance));
            const bool dark = appearance == Appearance::dark;
            auto* view = shownPage(appearance);
            co_await settle();
            const ViewTestSupport::WindowPicture picture(*window);
            EXPECT_TRUE(picture.write(outputPath(dark ? "about-look-dark.png" : "about-look-light.png")));

            const QWidget& icon = *view->iconView();
            const QColor page = picture.at(icon, QPointF(-60, 48));
            // The icon's own shape, far from the page (its shadow is not).
            const auto shape = inkBounds(picture, icon, QRectF(0, 0, 96, 96), page, 200);
            CO_ASSERT_TRUE(shape.has_value());
            // The shadow's darkening in a band of 6 points just outside the icon's shape, under and over it.
            const auto darkening = [&](double from, double to) {
                int sum = 0;
                for (double y = from; y < to; y += 0.5) {
                    for (double x = shape->left + 12; x < shape->right - 12; x += 2) {
                        sum += std::max(0, qGray(page.rgb()) - qGray(picture.at(icon, QPointF(x, y)).rgb()));
                    }
                }
                return sum;
            };
            const int below = darkening(shape->bottom + 0.5, shape->bottom + 6.5);
            const int above = darkening(shape->top - 6.5, shape->top - 0.5);
            EXPECT_GT(below, 150) << "no shadow under the icon";
            EXPECT_GT(below, above * 3 / 2) << "the shadow is not cast downwards: " << below << " under, " << above
                                        << " over";

            for (const char* name : {"Discord-Symbol", "envelope.fill",
                                     "square.and.arrow.up.trianglebadge.exclamationmark.fill"}) {
                SCOPED_TRACE(name);
                auto* button = row(*view, name);
                CO_ASSERT_TRUE(button != nullptr);
                auto* chevron = button->findChild<QLabel*>(QStringLiteral("chevron"));
                CO_ASSERT_TRUE(chevron != nullptr);
                const QColor plate = picture.at(*chevron, QPointF(-4, chevron->height() / 2.0));
                const QColor ink = picture.inkIn(*chevron, QRectF(chevron->rect()), plate);
                const int contrast = qGray(ink.rgb()) - qGray(plate.rgb());
                EXPECT_EQ(contrast > 0, dark) << "ink " << ink.name().toStdString() << " on "
                                              << plate.name().toStdString();
                EXPECT_GE(std::abs(contrast), 25) << "the chevron is missing";
                EXPECT_LE(std::abs(contrast), 90) << "the chevron is not tertiary";
                // The title in the primary colour stands out far more.
                auto* title = button->findChildren<QLabel*>().at(1);
                const QColor titleInk = picture.inkIn(*title, QRectF(title->rect()), plate);
                EXPECT_GT(std::abs(qGray(titleInk.rgb()) - qGray(plate.rgb())), std::abs(contrast) * 2);
            }
            window->close();
            co_await settle();
        }
    });
}

// The website row: its globe stands in the same column as the other rows' symbols (padded once, by the row), and
// its label ends without a chevron; every subtitle (the website's host, the community line, the address) is in the
// callout font, smaller than the titles above them.
TEST_F(DeskloomAboutViewLook, TheWebsiteRowLinesUpWithoutAChevronAndSubtitlesAreCallout) {
    run([&]() -> Task<void> {
        auto* view = shownPage(Appearance::light);
        co_await settle();
        const ViewTestSupport::WindowPicture picture(*window);
        const auto iconLeft = [&](const char* name) {
            auto* icon = row(*view, name)->findChild<QLabel*>(QStringLiteral("icon"));
            return icon->mapTo(view, QPoint(0, 0)).x();
        };
        auto* website = row(*view, "globe");
        CO_ASSERT_TRUE(website != nullptr);
        EXPECT_EQ(website->findChild<QLabel*>(QStringLiteral("chevron")), nullptr);
        for (const char* name : {"Discord-Symbol", "envelope.fill", "arrow.triangle.2.circlepath"}) {
            EXPECT_EQ(iconLeft("globe"), iconLeft(name)) << name;
        }
        // Nothing drawn at the end of the website's label, where a chevron would be.
        const QColor plate = picture.at(*website, QPointF(website->width() - 2, 3));
        EXPECT_FALSE(inkBounds(picture, *website, QRectF(website->width() - 30, 0, 30, website->height()), plate, 60))
            << "a chevron on the website row";

        for (const char* name : {"globe", "Discord-Symbol", "envelope.fill"}) {
            SCOPED_TRACE(name);
            auto* subtitle = row(*view, name)->findChild<QLabel*>(QStringLiteral("subtitle"));
            CO_ASSERT_TRUE(subtitle != nullptr);
            EXPECT_EQ(subtitle->font().pixelSize(), 12);
            const QColor ground = picture.at(*subtitle, QPointF(-2, subtitle->height() / 2.0));
            const auto ink = inkBounds(picture, *subtitle, QRectF(subtitle->rect()), ground, 60);
            CO_ASSERT_TRUE(ink.has_value());
            // The drawn line is as long as the callout font sets it, shorter than the body font would.
            QFont callout = view->font();
            callout.setPixelSize(12);
            QFont body = view->font();
            body.setPixelSize(13);
            const double calloutWidth = QFontMetricsF(callout).horizontalAdvance(subtitle->text());
            const double bodyWidth = QFontMetricsF(body).horizontalAdvance(subtitle->text());
            EXPECT_NEAR(ink->right - ink->left, calloutWidth, 2.5) << subtitle->text().toStdString();
            EXPECT_LT(ink->right - ink->left, bodyWidth - 3) << subtitle->text().toStdString();
        }
    });
}

} // namespace DeskloomAboutViewLookTests
