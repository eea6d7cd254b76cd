#include "FigmaColorPicker/Views/ColorModelMenu.hpp"
#include "FigmaColorPicker/Views/DualAxisSlider.hpp"
#include "FigmaColorPicker/Views/InputViews.hpp"
#include "FigmaColorPicker/Views/PickerContentView.hpp"
#include "FigmaColorPicker/Views/PopoverColorPicker.hpp"
#include "FigmaColorPicker/Views/Slider.hpp"
#include "FigmaColorPicker/Views/TextEditingAids.hpp"
#include "FigmaColorPicker/Views/tests/PickerViewTestSupport.hpp"
#include "FigmaColorPicker/tests/ChannelStorage.hpp"

#include <QDir>

namespace PickerContentViewTests {

using namespace FigmaColorPicker;
using Concurrency::Task;
using PickerViewTestSupport::PickerViewTest;

// A bound colour that counts the writes it takes.
using BoundColor = FigmaColorPickerTestSupport::CountedStorage<NSColor>;

class PickerContentViewTest : public PickerViewTest {};

TEST_F(PickerContentViewTest, EachModelRendersInBothAppearancesForTranslucentAndDisplayP3Colours) {
    run([&]() -> Task<void> {
        struct Colour {
            const char* name;
            NSColor color;
        };
        const Colour colours[] = {
            {"translucent", NSColor::colorWithSRGBRed(0.2, 0.6, 0.9, 0.5)},
            {"p3", NSColor::colorWithDisplayP3Red(0.9, 0.3, 0.1, 1)},
        };
        QDir output(QString::fromUtf8(DESKLOOM_TEST_OUTPUT_DIR));
        for (const char* appearance : {"light", "dark"}) {
            bool dark = std::string(appearance) == "dark";
            NSApplication::setSystemAppearance(
                NSAppearance::appearanceNamed(dark ? NSAppearanceNameDarkAqua : NSAppearanceNameAqua));
            for (const auto& colour : colours) {
                BoundColor bound(colour.color);
                auto* view = new PickerContentView(bound.binding());
                auto window = host(view);
                co_await settle();
                for (auto model : allColorModels) {
                    SCOPED_TRACE(testing::Message() << appearance << " " << colour.name << " " << rawValue(model));
                    view->content()->setModel(model);
                    co_await settle();
                    auto image = view->grab().toImage();
                    EXPECT_EQ(view->width(), 280);
                    EXPECT_EQ(QColor(image.pixel(QPoint(2, 2) * view->devicePixelRatioF())), grey(dark ? 0.17 : 0.98));
                    auto name = QStringLiteral("ColorPicker-%1-%2-%3.png")
                                    .arg(QString::fromStdString(rawValue(model)), QString::fromUtf8(appearance),
                                         QString::fromUtf8(colour.name));
                    EXPECT_TRUE(image.save(output.filePath(name)));
                }
                // Showing and switching models wrote nothing.
                EXPECT_EQ(*bound.writes, 0);
                window->close();
                co_await settle();
            }
        }
    });
}

TEST_F(PickerContentViewTest, SwitchingModelsSwapsTheFieldAndTheInputsAndKeepsTheColour) {
    run([&]() -> Task<void> {
        BoundColor bound(NSColor::colorWithSRGBRed(1, 0.5, 0, 1));
        auto* view = new PickerContentView(bound.binding());
        auto window = host(view);
        co_await settle();
        EXPECT_TRUE(dynamic_cast<SaturationBrightnessSlider*>(view->saturationField()));
        EXPECT_TRUE(dynamic_cast<HexInputGroupView*>(view->inputs()->fields()[0]));
        EXPECT_EQ(view->inputs()->fields()[0]->text(), QStringLiteral("FF8000"));
        EXPECT_EQ(view->inputs()->fields()[1]->accessibleName(), QStringLiteral("Alpha"));

        view->content()->setModel(ColorModel::hsb);
        co_await settle();
        EXPECT_TRUE(dynamic_cast<HSBAInputGroup*>(view->inputs()));
        view->content()->setModel(ColorModel::hsl);
        co_await settle();
        EXPECT_TRUE(dynamic_cast<SaturationLightnessSlider*>(view->saturationField()));
        EXPECT_TRUE(dynamic_cast<HSLAInputGroup*>(view->inputs()));
        EXPECT_EQ(view->modelMenu()->anchor()->accessibilityValue(), "HSL");
        EXPECT_EQ(*bound.writes, 0);

        // A drag on the field writes the colour the components make, and every field follows.
        QTest::mouseClick(view->saturationField(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(view->saturationField()->width(), view->saturationField()->height() / 2));
        co_await settle();
        EXPECT_EQ(*bound.writes, 2); // the horizontal channel, then the vertical one
        EXPECT_EQ(*bound.value, view->content()->components().nsColor());
        EXPECT_EQ(view->inputs()->fields()[1]->text(), QStringLiteral("100"));
        EXPECT_EQ(view->inputs()->fields()[2]->text(), QStringLiteral("50"));

        // A colour from outside: everything follows it, nothing is written.
        *bound.value = NSColor::colorWithSRGBRed(0, 0, 1, 1);
        view->refresh();
        co_await settle();
        EXPECT_EQ(view->inputs()->fields()[0]->text(), QStringLiteral("240"));
        EXPECT_EQ(*bound.writes, 2);
    });
}

TEST_F(PickerContentViewTest, TheEyedropperIsDisabledWhileSamplingAndAPickIsWritten) {
    run([&]() -> Task<void> {
        BoundColor bound(NSColor::colorWithSRGBRed(1, 1, 1, 0.5));
        auto* view = new PickerContentView(bound.binding());
        auto window = host(view);
        co_await settle();
        QTest::mouseClick(view->eyedropper(), Qt::LeftButton);
        co_await settle();
        EXPECT_FALSE(view->eyedropper()->isEnabled());
        EXPECT_TRUE(machine->colorSampling().isOpen());
        machine->colorSampling().cancel();
        co_await settle();
        EXPECT_TRUE(view->eyedropper()->isEnabled());
        EXPECT_EQ(*bound.writes, 0);

        QTest::mouseClick(view->eyedropper(), Qt::LeftButton);
        co_await settle();
        machine->colorSampling().pick({0, 1, 0, 1});
        co_await settle();
        EXPECT_EQ(*bound.writes, 1);
        EXPECT_EQ(view->inputs()->fields()[0]->text(), QStringLiteral("00FF00"));
        EXPECT_EQ(view->inputs()->fields()[1]->text(), QStringLiteral("100"));
    });
}

TEST_F(PickerContentViewTest, TheHexFieldAppliesEightTypedDigitsAtOnceAndSelectsARejectedTextALaterTurn) {
    run([&]() -> Task<void> {
        BoundColor bound(NSColor::colorWithSRGBRed(0.5, 0.5, 0.5, 1));
        auto* view = new PickerContentView(bound.binding());
        auto window = host(view);
        co_await settle();
        auto* hex = view->inputs()->fields()[0];
        auto* alpha = view->inputs()->fields()[1];
        EXPECT_EQ(hex->text(), QStringLiteral("808080"));
        EXPECT_EQ(alpha->text(), QStringLiteral("100"));

        // Clicking in and out writes nothing.
        QTest::mouseClick(hex, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
        co_await settle();
        EXPECT_EQ(hex->selectedText(), QStringLiteral("808080"));
        alpha->setFocus();
        co_await settle();
        EXPECT_EQ(*bound.writes, 0);

        QTest::mouseClick(hex, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
        co_await settle();
        QTest::keyClicks(hex, QStringLiteral("FF880080"));
        co_await settle();
        EXPECT_EQ(*bound.writes, 1);
        EXPECT_EQ(hex->text(), QStringLiteral("FF8800"));
        EXPECT_EQ(alpha->text(), QStringLiteral("50"));
        EXPECT_NEAR(bound.value->alphaComponent(), 128.0 / 255, 1e-9);

        hex->selectAll();
        QTest::keyClicks(hex, QStringLiteral("xyz"));
        QTest::keyClick(hex, Qt::Key_Return);
        EXPECT_FALSE(hex->hasSelectedText()); // not from Return itself
        co_await settle();
        EXPECT_EQ(hex->text(), QStringLiteral("FF8800"));
        EXPECT_EQ(hex->selectedText(), QStringLiteral("FF8800"));
        EXPECT_EQ(*bound.writes, 1);

        // Escape drops an edit and takes the focus out of the row.
        QTest::keyClicks(hex, QStringLiteral("00"));
        QTest::keyClick(hex, Qt::Key_Escape);
        co_await settle();
        EXPECT_EQ(hex->text(), QStringLiteral("FF8800"));
        EXPECT_FALSE(view->inputs()->isFocused());
        EXPECT_EQ(*bound.writes, 1);
    });
}

// MARK: - The popover

class ColorPickerPopoverTest : public PickerViewTest {};

TEST_F(ColorPickerPopoverTest, TheFlagShowsThePickerAndClosingClearsItWithoutAWrite) {
    run([&]() -> Task<void> {
        auto* root = new QWidget();
        root->setFixedSize(200, 120);
        auto* anchor = new NSView(root);
        anchor->setGeometry(20, 20, 44, 44);
        auto window = host(root);
        co_await settle();
        BoundColor bound(NSColor::colorWithSRGBRed(0.5, 0.5, 0.5, 1));
        auto flag = std::make_shared<bool>(false);
        auto* attachment = colorPickerPopover(anchor, SwiftUI::Binding<bool>::stored(flag), bound.binding(),
                                              NSRectEdge::minY);
        EXPECT_EQ(attachment->popover(), nullptr);
        *flag = true;
        attachment->update();
        co_await settle();
        CO_ASSERT_TRUE(attachment->popover() != nullptr);
        EXPECT_TRUE(attachment->popover()->isShown());
        EXPECT_EQ(attachment->popover()->arrowEdges(), std::set<NSRectEdge>{NSRectEdge::minY});
        CO_ASSERT_TRUE(attachment->content() != nullptr);
        EXPECT_TRUE(attachment->content()->textEditingShortcuts() != nullptr);

        // The host changes its colour while it is open.
        *bound.value = NSColor::colorWithSRGBRed(1, 0, 0, 1);
        attachment->update();
        co_await settle();
        EXPECT_EQ(attachment->content()->inputs()->fields()[0]->text(), QStringLiteral("FF0000"));

        // Escape closes every popover: the flag goes back to false.
        co_await type(NSKeyCode::escape);
        EXPECT_FALSE(attachment->popover()->isShown());
        EXPECT_FALSE(*flag);
        EXPECT_EQ(attachment->content(), nullptr);
        EXPECT_EQ(*bound.writes, 0);

        // No edge given: any edge.
        auto* anyEdge = colorPickerPopover(anchor, SwiftUI::Binding<bool>::constant(true), bound.binding(), std::nullopt);
        co_await settle();
        CO_ASSERT_TRUE(anyEdge->popover() != nullptr);
        EXPECT_TRUE(anyEdge->popover()->arrowEdges().empty());
        delete anyEdge;
        co_await settle();
    });
}

TEST_F(ColorPickerPopoverTest, TheSwatchButtonTogglesThePopover) {
    run([&]() -> Task<void> {
        BoundColor bound(NSColor::colorWithSRGBRed(0, 0, 1, 0.5));
        auto* root = new QWidget();
        root->setFixedSize(200, 120);
        auto* picker = new PopoverColorPicker(bound.binding(), root);
        picker->move(20, 20);
        auto window = host(root);
        co_await settle();
        EXPECT_EQ(picker->accessibleName(), QStringLiteral("Choose color"));
        EXPECT_EQ(picker->toolTip(), QStringLiteral("Choose color"));
        // The swatch: opaque on the left, translucent over the board on the right.
        auto image = picker->grab().toImage();
        auto ratio = picker->devicePixelRatioF();
        EXPECT_EQ(QColor(image.pixel(QPoint(11, 30) * ratio)), QColor(Qt::blue));
        EXPECT_NE(QColor(image.pixel(QPoint(33, 30) * ratio)), QColor(Qt::blue));

        QTest::mouseClick(picker, Qt::LeftButton);
        co_await settle();
        EXPECT_TRUE(picker->isPresented());
        EXPECT_TRUE(picker->attachment()->popover()->isShown());
        QTest::mouseClick(picker, Qt::LeftButton);
        co_await settle();
        EXPECT_FALSE(picker->isPresented());
        EXPECT_FALSE(picker->attachment()->popover()->isShown());
        EXPECT_EQ(*bound.writes, 0);
    });
}

} // namespace PickerContentViewTests
