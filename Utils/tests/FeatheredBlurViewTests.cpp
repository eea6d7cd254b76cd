#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Platform/QuartzCore/CAFilter.hpp"
#include "Utils/Views/FeatheredBlurBackground.hpp"

#include <QLabel>

#include <cstdlib>
#include <filesystem>

namespace FeatheredBlurViewTests {

using namespace ViewTestSupport;
using Concurrency::Task;
using Utils::FeatheredBlurConfiguration;

FeatheredBlurConfiguration configuration(double dimming = 0) {
    return {12, 24, 16, NSColor::colorWithSRGBRed(0.2, 0.3, 0.9, 0.4), dimming};
}

class FeatheredBlurView : public ViewTest {
protected:
    ~FeatheredBlurView() override { CAPrivateClasses::reset(); }

    // A 300 × 200 blur as the whole content of a window on the scale-2 display.
    Utils::FeatheredBlurView* blurInWindow(FeatheredBlurConfiguration config, double width = 300, double height = 200) {
        window = NSWindow::make(CGRectMake(100, 300, width, height), NSWindowStyleMaskBorderless);
        auto* blur = new Utils::FeatheredBlurView(std::move(config));
        NSWindowSetContentView(*window, blur);
        window->orderFront();
        return blur;
    }
    static std::shared_ptr<CALayer> container(Utils::FeatheredBlurView& blur) {
        return blur.material().container();
    }
    std::shared_ptr<NSWindow> window;
};

TEST_F(FeatheredBlurView, APassInstallsTheVariableBlurAndMasksTintAndDimming) {
    run([&]() -> Task<void> {
        auto* blur = blurInWindow(configuration(0.4));
        co_await settle();
        CO_ASSERT_TRUE(blur->variableFilter() != nullptr);
        EXPECT_TRUE(CGSizeEqualToSize(blur->renderedSize(), CGSizeMake(300, 200)));
        CO_ASSERT_TRUE(blur->blurMaskImage() != nullptr);
        EXPECT_EQ(blur->blurMaskImage()->width(), 600u);
        const auto& backdrop = *blur->material().backdrop();
        EXPECT_EQ(backdrop.filters().size(), 4u);
        EXPECT_EQ(backdrop.filters().back(), blur->variableFilter());
        EXPECT_EQ(std::get<double>(blur->variableFilter()->valueForKey("inputRadius")), 12);
        EXPECT_EQ(std::get<double>(backdrop.valueForKey("allowsSubstituteColor")), 0);
        // The material adds tint and bleed, no blur of its own.
        EXPECT_EQ(blur->material().blurRadius(), 0);
        EXPECT_EQ(blur->material().bleedAmount(), 12);
        EXPECT_EQ(blur->material().tint()->mask()->contents(), blur->blurMaskImage());
        EXPECT_FALSE(container(*blur)->mask());
        CO_ASSERT_TRUE(blur->dimmingLayer() != nullptr);
        EXPECT_EQ(blur->dimmingLayer()->name(), "featheredBlurDimming");
        EXPECT_EQ(blur->dimmingLayer()->superlayer(), container(*blur));
        EXPECT_NEAR(blur->dimmingLayer()->opacity(), 0.4, 1e-6);
        EXPECT_EQ(blur->dimmingLayer()->mask()->contents(), blur->blurMaskImage());
        EXPECT_TRUE(blur->declinesHitTests());
    });
}

TEST_F(FeatheredBlurView, DimmingAmounts) {
    run([&]() -> Task<void> {
        auto* blur = blurInWindow(configuration(0.4));
        co_await settle();
        struct Case {
            double amount;
            std::optional<double> opacity;
        };
        for (auto c : {Case{2, 1.0}, Case{0, std::nullopt}, Case{-1, std::nullopt}, Case{std::nan(""), std::nullopt},
                       Case{0.25, 0.25}}) {
            SCOPED_TRACE(c.amount);
            blur->setConfiguration(configuration(c.amount));
            co_await settle();
            bool shown = blur->dimmingLayer() && blur->dimmingLayer()->superlayer();
            EXPECT_EQ(shown, c.opacity.has_value());
            if (c.opacity) {
                EXPECT_NEAR(blur->dimmingLayer()->opacity(), *c.opacity, 1e-6);
            }
        }
    });
}

TEST_F(FeatheredBlurView, ABlurChangeKeepsTheMaskAndReplacesOnlyTheVariableFilter) {
    run([&]() -> Task<void> {
        auto* blur = blurInWindow(configuration());
        co_await settle();
        auto mask = blur->blurMaskImage();
        auto first = blur->variableFilter();
        auto config = configuration();
        config.blurRadius = 30;
        blur->setConfiguration(config);
        co_await settle();
        EXPECT_EQ(blur->blurMaskImage(), mask);
        EXPECT_NE(blur->variableFilter(), first);
        const auto& filters = blur->material().backdrop()->filters();
        EXPECT_EQ(filters.size(), 4u);
        EXPECT_EQ(std::count(filters.begin(), filters.end(), first), 0);
        EXPECT_EQ(filters[1]->name(), "gaussianBlur");
        EXPECT_EQ(blur->material().bleedAmount(), 30);
        // A corner radius change draws a new mask.
        config.cornerRadius = 4;
        blur->setConfiguration(config);
        co_await settle();
        EXPECT_NE(blur->blurMaskImage(), mask);
    });
}

TEST_F(FeatheredBlurView, TooSmallAViewOrNoFilterLeavesThePassForLater) {
    run([&]() -> Task<void> {
        // Exactly twice the feather wide: nothing.
        auto exact = configuration();
        exact.featherWidth = 150;
        Utils::FeatheredBlurView small(exact);
        small.setAttribute(Qt::WA_DontShowOnScreen);
        small.resize(300, 400);
        small.show();
        co_await settle();
        EXPECT_EQ(small.width(), 300);
        EXPECT_FALSE(small.variableFilter());
        EXPECT_TRUE(CGSizeEqualToSize(small.renderedSize(), CGSizeZero));
        small.resize(301, 400);
        co_await settle();
        EXPECT_TRUE(small.variableFilter());

        CAPrivateClasses::setFilterTypeAvailable("variableBlur", false);
        auto* blur = blurInWindow(configuration());
        co_await settle();
        EXPECT_TRUE(blur->material().isHidden());
        EXPECT_TRUE(CGSizeEqualToSize(blur->renderedSize(), CGSizeZero));
        CAPrivateClasses::setFilterTypeAvailable("variableBlur", true);
        window->setContentSize(CGSizeMake(310, 200));
        co_await settle();
        EXPECT_FALSE(blur->material().isHidden());
        EXPECT_TRUE(blur->variableFilter());
    });
}

int colourDistance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

TEST_F(FeatheredBlurView, OverABusyPictureTheMiddleIsBlurredAndTheEdgesStaySharpAsPNG) {
    run([&]() -> Task<void> {
        window = NSWindow::make(CGRectMake(100, 300, 400, 300), NSWindowStyleMaskBorderless);
        auto* root = new QLabel();
        QImage behind = busyPicture(QSize(400, 300), 2);
        root->setPixmap(QPixmap::fromImage(behind));
        auto* blur = new Utils::FeatheredBlurView(configuration(0.2));
        blur->setParent(root);
        blur->setGeometry(50, 50, 300, 200);
        NSWindowSetContentView(*window, root);
        window->orderFront();
        co_await settle();
        auto picture = NSWindowImage(*window, 2);
        std::filesystem::create_directories(DESKLOOM_TEST_OUTPUT_DIR);
        EXPECT_TRUE(picture.save(QString::fromStdString(
            (std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / "feathered-blur.png").string())));
        auto at = [](const QImage& image, int x, int y) { return image.pixelColor(2 * x, 2 * y); };
        // Outside the view the picture is untouched.
        EXPECT_EQ(at(picture, 20, 20), at(behind, 20, 20));
        // Two neighbouring bands: nearly alike in the middle, still apart along the edge.
        auto contrast = [&](const QImage& image, int y) {
            return colourDistance(at(image, 195, y), at(image, 205, y));
        };
        EXPECT_LT(contrast(picture, 165), contrast(behind, 165) / 3);
        EXPECT_GT(contrast(picture, 51), contrast(behind, 51) / 2);
    });
}

} // namespace FeatheredBlurViewTests
