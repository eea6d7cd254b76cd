#include "Platform/AppKit/Views/CALayerPainter.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Utils/Views/GlassBackgroundView.hpp"

#include <QHBoxLayout>

#include <filesystem>

namespace GlassBackgroundViewTests {

using namespace ViewTestSupport;
using Concurrency::Task;

template <class T> T* childOfType(QWidget* host) {
    for (auto* child : host->children()) {
        if (auto* found = dynamic_cast<T*>(child)) {
            return found;
        }
    }
    return nullptr;
}

class GlassBackgroundModifier : public ViewTest {
protected:
    void onSystem(int major) { Foundation::ProcessInfo::processInfo().setOperatingSystemVersion({major, 0, 0}, "A"); }
    // A content widget of that size inside a shown window of its own (a window cannot be cut to a shape here).
    QWidget* content(int width, int height) {
        auto* window = new QWidget();
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(width + 20, height + 20);
        window->show();
        owned_.emplace_back(window);
        auto* widget = new QWidget(window);
        widget->setGeometry(10, 10, width, height);
        return widget;
    }
    // A 360 × 90 row of two plates in `scheme`, the first clear, the second tinted red.
    std::pair<QWidget*, std::vector<QWidget*>> plateRow(SwiftUI::ColorScheme scheme) {
        auto* row = content(360, 90);
        SwiftUI::setEnvironmentValue(*row, SwiftUI::colorSchemeEnvironmentKey,
                                     QVariant(static_cast<int>(scheme)));
        new QHBoxLayout(row);
        std::vector<QWidget*> plates;
        for (auto tint : {std::optional<SwiftUI::Color>(),
                          std::optional(SwiftUI::Color(NSColor::colorWithSRGBRed(0.9, 0.3, 0.3, 0.3)))}) {
            auto* plate = new QWidget();
            row->layout()->addWidget(plate);
            Utils::glassBackground(plate, 16, 3, tint, true);
            plates.push_back(plate);
        }
        return {row, plates};
    }
    // The row drawn over a busy picture at scale 2 and saved as `name`; the picture alone comes second.
    static std::pair<QImage, QImage> renderOverBusyPicture(QWidget& row, const std::string& name) {
        std::filesystem::create_directories(DESKLOOM_TEST_OUTPUT_DIR);
        QImage picture = busyPicture(row.size(), 2);
        QImage behind = picture;
        row.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_TRUE(picture.save(
            QString::fromStdString((std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / name).string())));
        return {picture, behind};
    }
    std::vector<std::unique_ptr<QWidget>> owned_;
};

TEST_F(GlassBackgroundModifier, ThePlateIsSquareUntilMeasuredThenAtMostHalfItsSides) {
    EXPECT_EQ(Utils::glassPlateCornerRadius(std::nullopt, 16), 0);
    struct Case {
        double width, height, requested, expected;
    };
    for (auto c : {Case{40, 20, 16, 10}, Case{200, 100, 16, 16}, Case{30, 80, 40, 15}}) {
        EXPECT_EQ(Utils::glassPlateCornerRadius(CGSizeMake(c.width, c.height), c.requested), c.expected);
    }
    run([&]() -> Task<void> {
        onSystem(26);
        auto* view = content(40, 20);
        auto* modifier = new Utils::GlassBackgroundModifier(view, 16, 3, std::nullopt, true);
        // Created before any measurement: square corners.
        EXPECT_EQ(modifier->glassView()->glassView().settingsLog().front(), "_variant=3");
        EXPECT_EQ(modifier->glassView()->glassView().settingsLog().back(), "cornerRadius=0");
        view->show();
        co_await settle();
        EXPECT_EQ(modifier->effectiveCornerRadius(), 10);
        EXPECT_EQ(modifier->glassView()->values().cornerRadius, 10);
        EXPECT_EQ(modifier->shadow().color.alpha, 0.12);
        // The same size again is not stored again.
        auto writes = modifier->contentSizeWrites();
        view->resize(40, 20);
        co_await settle();
        EXPECT_EQ(modifier->contentSizeWrites(), writes);
        view->resize(100, 60);
        co_await settle();
        EXPECT_EQ(modifier->effectiveCornerRadius(), 16);
    });
}

TEST_F(GlassBackgroundModifier, ATintChangeSendsNoKeyAndTheShadowCanBeClear) {
    run([&]() -> Task<void> {
        onSystem(26);
        auto* view = content(120, 40);
        auto* modifier = new Utils::GlassBackgroundModifier(view, 12, 2, SwiftUI::Color(NSColor::colorWithSRGBRed(1, 0, 0, 0.5)), false);
        view->show();
        co_await settle();
        EXPECT_EQ(modifier->shadow().color.alpha, 0);
        const auto& log = modifier->glassView()->glassView().settingsLog();
        auto sent = log.size();
        modifier->setTint(SwiftUI::Color(NSColor::colorWithSRGBRed(0, 0, 1, 0.25)));
        EXPECT_EQ(log.size(), sent);
        auto background = modifier->glassView()->layer()->backgroundColor();
        CO_ASSERT_TRUE(background);
        EXPECT_NEAR(background->blue, 1, 1e-6);
        EXPECT_NEAR(background->alpha, 0.25, 1e-6);
    });
}

TEST_F(GlassBackgroundModifier, TheStyleFormShowsItsTintOnlyOnTheGlass) {
    run([&]() -> Task<void> {
        Utils::LiquidGlassStyle style(4, SwiftUI::Color(NSColor::colorWithSRGBRed(0, 1, 0, 0.3)));
        onSystem(15);
        auto* older = content(80, 40);
        Utils::glassBackground(older, style, 12, true);
        auto* blur = childOfType<Utils::BlurBackgroundView>(older);
        CO_ASSERT_TRUE(blur != nullptr);
        EXPECT_FALSE(blur->tintLayer());
        EXPECT_EQ(childOfType<Utils::LiquidGlassEffectView>(older), nullptr);

        onSystem(26);
        auto* newer = content(80, 40);
        Utils::glassBackground(newer, style, 12, true);
        auto* glass = childOfType<Utils::LiquidGlassEffectView>(newer);
        CO_ASSERT_TRUE(glass != nullptr);
        EXPECT_EQ(glass->glassView().valueForKey("_variant"), 4);
        CO_ASSERT_TRUE(glass->layer()->backgroundColor());
        EXPECT_NEAR(glass->layer()->backgroundColor()->green, 1, 1e-6);
        co_return;
    });
}

TEST_F(GlassBackgroundModifier, GlassPlatesLightAndDarkOverABusyPictureAsPNGs) {
    run([&]() -> Task<void> {
        onSystem(26);
        for (auto scheme : {SwiftUI::ColorScheme::light, SwiftUI::ColorScheme::dark}) {
            bool dark = scheme == SwiftUI::ColorScheme::dark;
            SCOPED_TRACE(dark ? "dark" : "light");
            auto [row, plates] = plateRow(scheme);
            row->show();
            co_await settle();
            auto [picture, behind] = renderOverBusyPicture(*row, std::string("glass-plates-") +
                                                                     (dark ? "dark" : "light") + ".png");
            // Both plates are glass, drawn over what lies behind.
            for (auto* plate : plates) {
                EXPECT_NE(childOfType<Utils::LiquidGlassEffectView>(plate), nullptr);
                QPoint centre = plate->geometry().center() * 2;
                EXPECT_NE(picture.pixelColor(centre), behind.pixelColor(centre));
            }
        }
    });
}

TEST_F(GlassBackgroundModifier, TheContentIsCutToTheRoundedPlateOnBothPaths) {
    run([&]() -> Task<void> {
        for (int major : {15, 26}) {
            SCOPED_TRACE(major);
            onSystem(major);
            // An opaque child filling the plate: only the clip can keep it out of the corners.
            auto* view = content(120, 60);
            auto* fill = new QWidget(view);
            fill->setAutoFillBackground(true);
            QPalette red = fill->palette();
            red.setColor(QPalette::Window, Qt::red);
            fill->setPalette(red);
            (new QHBoxLayout(view))->setContentsMargins(0, 0, 0, 0);
            view->layout()->addWidget(fill);
            Utils::glassBackground(view, 16, 3, std::nullopt, false);
            view->show();
            co_await settle();
            QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            view->render(&image);
            for (QPoint corner : {QPoint(1, 1), QPoint(118, 1), QPoint(1, 58), QPoint(118, 58), QPoint(3, 2)}) {
                EXPECT_EQ(image.pixelColor(corner).alpha(), 0) << corner.x() << "," << corner.y();
            }
            for (QPoint inside : {QPoint(60, 30), QPoint(1, 30), QPoint(60, 1), QPoint(10, 10)}) {
                EXPECT_EQ(image.pixelColor(inside), QColor(Qt::red)) << inside.x() << "," << inside.y();
            }
            // The edge is antialiased: along the corner's diagonal some pixel is neither cut nor whole.
            int partial = 0;
            for (int step = 0; step < 16; ++step) {
                const int alpha = image.pixelColor(step, step).alpha();
                partial += alpha > 0 && alpha < 255 ? 1 : 0;
            }
            EXPECT_GE(partial, 1) << "a hard edge";
            // A plate of other proportions takes its new radius: 40 × 20 is cut with radius 10. A cut left at the
            // old 120 × 60 with radius 16 would keep (38, 18) and cut (4, 4).
            view->resize(40, 20);
            co_await settle();
            QImage small(view->size(), QImage::Format_ARGB32_Premultiplied);
            small.fill(Qt::transparent);
            view->render(&small);
            EXPECT_EQ(small.pixelColor(1, 1).alpha(), 0);
            EXPECT_EQ(small.pixelColor(38, 18).alpha(), 0) << "the new lower right corner";
            EXPECT_EQ(small.pixelColor(4, 4), QColor(Qt::red)) << "inside the new, smaller corner";
            EXPECT_EQ(small.pixelColor(20, 10), QColor(Qt::red));
        }
    });
}

// In the window's picture the plate casts its shadow around itself, on both paths: darkest at the plate's edge,
// fading out within its radius of 6 points, stronger on glass (0.12) than on the blur (0.03); none when asked for
// none. The plate's corners are continuous: along its top edge, where a quarter circle of radius 120 would already
// cover a pixel one point in, the continuous curve has not reached it yet.
TEST_F(GlassBackgroundModifier, ThePlateCastsItsShadowAndCutsContinuousCorners) {
    run([&]() -> Task<void> {
        for (int major : {15, 26}) {
            for (bool shadow : {true, false}) {
                SCOPED_TRACE(std::to_string(major) + (shadow ? " with shadow" : " without"));
                onSystem(major);
                auto window = NSWindow::make(CGRectMake(100, 100, 480, 440), NSWindowStyleMaskBorderless);
                window->setBackgroundColor(NSColor::whiteColor());
                auto* root = new QWidget();
                auto* plate = new QWidget(root);
                plate->setGeometry(20, 20, 440, 400);
                auto* fill = new QWidget(plate);
                fill->setGeometry(0, 0, 440, 400);
                fill->setAutoFillBackground(true);
                QPalette red = fill->palette();
                red.setColor(QPalette::Window, Qt::red);
                fill->setPalette(red);
                Utils::glassBackground(plate, 120, 3, std::nullopt, shadow);
                NSWindowSetContentView(*window, root);
                window->orderFront();
                co_await settle();
                const QImage picture = NSWindowImage(*window, 2);
                const auto grey = [&](double x, double y) {
                    return qGray(picture.pixel(static_cast<int>(x * 2), static_cast<int>(y * 2)));
                };
                // Below the plate's bottom edge (y 420), in the middle of its width.
                const int near = grey(240, 421), middle = grey(240, 423), far = grey(240, 425.5);
                if (shadow) {
                    EXPECT_LE(near, major >= 26 ? 248 : 254);
                    EXPECT_LT(near, middle);
                    EXPECT_LE(middle, far);
                } else {
                    EXPECT_EQ(near, 255);
                }
                EXPECT_EQ(grey(240, 428), 255) << "beyond the shadow's reach";
                // The corner: continuous, not circular.
                EXPECT_GT(picture.pixelColor(2 * (20 + 106), 2 * 20 + 3).green(), 200) << "cut as a circle";
                EXPECT_EQ(picture.pixelColor(2 * (20 + 60), 2 * (20 + 60)), QColor(Qt::red));
                window->orderOut();
            }
        }
    });
}

// The glass plate's shadow (radius 6, black at 12 %) darkens the window around the plate in either appearance, the
// person's switch included, strongest at the plate's edge and gone beyond its reach; a plate asked for no shadow
// leaves the window as it is.
TEST_F(GlassBackgroundModifier, TheGlassPlateCastsItsShadowInBothAppearances) {
    run([&]() -> Task<void> {
        onSystem(26);
        auto window = NSWindow::make(CGRectMake(100, 100, 300, 200), NSWindowStyleMaskBorderless);
        window->setBackgroundColor(NSColor::windowBackgroundColor());
        auto* root = new QWidget();
        std::vector<QWidget*> plates;
        for (bool shadow : {true, false}) {
            auto* plate = new QWidget(root);
            plate->setGeometry(shadow ? 20 : 160, 20, 120, 120);
            Utils::glassBackground(plate, 16, 3, std::nullopt, shadow);
            plates.push_back(plate);
        }
        NSWindowSetContentView(*window, root);
        window->orderFront();
        for (auto appearance : {Simulator::Machine::Appearance::light, Simulator::Machine::Appearance::dark}) {
            SCOPED_TRACE(appearance == Simulator::Machine::Appearance::dark ? "dark" : "light");
            machine->setAppearance(appearance);
            co_await settle();
            WindowPicture picture(*window);
            for (std::size_t index = 0; index < plates.size(); ++index) {
                const bool shadow = index == 0;
                SCOPED_TRACE(shadow ? "with shadow" : "without");
                const QWidget& plate = *plates[index];
                // Below the plate's bottom edge, in the middle of its width.
                const QColor ground = picture.at(plate, QPointF(60, 120 + 12));
                const QColor near = picture.at(plate, QPointF(60, 120 + 0.5));
                const QColor middle = picture.at(plate, QPointF(60, 120 + 3));
                if (shadow) {
                    EXPECT_LT(near.lightness(), ground.lightness() - 1)
                        << near.name().toStdString() << " on " << ground.name().toStdString();
                    EXPECT_LE(near.lightness(), middle.lightness());
                    EXPECT_LT(middle.lightness(), ground.lightness());
                } else {
                    EXPECT_EQ(near, ground);
                }
                EXPECT_EQ(picture.at(plate, QPointF(60, 120 + 9)), ground) << "beyond the shadow's reach";
            }
        }
        window->orderOut();
    });
}

class BlurBackgroundModifier : public GlassBackgroundModifier {};

TEST_F(BlurBackgroundModifier, LightAndDarkColoursAndPNGs) {
    run([&]() -> Task<void> {
        onSystem(15);
        for (auto scheme : {SwiftUI::ColorScheme::light, SwiftUI::ColorScheme::dark}) {
            bool dark = scheme == SwiftUI::ColorScheme::dark;
            SCOPED_TRACE(dark ? "dark" : "light");
            auto [row, holders] = plateRow(scheme);
            std::vector<Utils::BlurBackgroundView*> plates;
            for (auto* holder : holders) {
                plates.push_back(childOfType<Utils::BlurBackgroundView>(holder));
            }
            CO_ASSERT_TRUE(plates[0] && plates[1]);
            EXPECT_EQ(plates[0]->fillLayer()->backgroundColor(), dark ? (CAColor{0, 0, 0, 0.2}) : (CAColor{1, 1, 1, 0.2}));
            EXPECT_EQ(plates[0]->outlineLayer()->borderColor(), dark ? (CAColor{1, 1, 1, 0.35}) : (CAColor{0, 0, 0, 0.35}));
            // The material follows the scheme too: a light veil under white text could not be read.
            auto material = plates[0]->materialLayer()->backgroundColor();
            CO_ASSERT_TRUE(material);
            EXPECT_EQ(material->red < 0.5, dark);
            EXPECT_EQ(plates[0]->outlineLayer()->borderWidth(), 0.5);
            EXPECT_EQ(plates[0]->shadow().color.alpha, 0.03);
            EXPECT_FALSE(plates[0]->tintLayer());
            EXPECT_TRUE(plates[1]->tintLayer());
            row->show();
            co_await settle();
            renderOverBusyPicture(*row, std::string("blur-plates-") + (dark ? "dark" : "light") + ".png");
        }
    });
}

} // namespace GlassBackgroundViewTests
