#include "FigmaColorPicker/Views/CheckerBoardBackground.hpp"
#include "FigmaColorPicker/Views/DualAxisSlider.hpp"
#include "FigmaColorPicker/Views/Slider.hpp"
#include "FigmaColorPicker/Views/tests/PickerViewTestSupport.hpp"

namespace SliderTests {

using namespace FigmaColorPicker;
using PickerViewTestSupport::PickerViewTest;

class DualAxisSliderTest : public PickerViewTest {};
class SliderTest : public PickerViewTest {};
class CheckerBoardBackgroundTest : public PickerViewTest {};

SwiftUI::Binding<double> storedChannel(std::shared_ptr<double> value) { return SwiftUI::Binding<double>::stored(value); }

PickerPainter paintsNothing() {
    return [](QPainter&, const QRectF&) {};
}

TEST_F(DualAxisSliderTest, PressesAndDragsSetBothChannelsClampedToTheField) {
    auto horizontal = std::make_shared<double>(0.2);
    auto vertical = std::make_shared<double>(0.7);
    DualAxisSlider field(storedChannel(horizontal), storedChannel(vertical), paintsNothing(), paintsNothing());
    field.resize(200, 100);
    field.show();

    struct Case {
        QPointF from;
        std::vector<QPointF> through;
        double horizontal;
        double vertical;
    };
    const Case cases[] = {
        {{100, 50}, {}, 0.5, 0.5},                      // a click at the centre, no travel
        {{0, 0}, {}, 0, 1},                             // top-left corner
        {{200, 100}, {}, 1, 0},                         // bottom-right corner
        {{100, 50}, {{-40, -30}}, 0, 1},                // dragged beyond the left and top edges
        {{100, 50}, {{260, 180}}, 1, 0},                // beyond the right and bottom edges
        {{20, 80}, {{50, 25}, {150, 75}}, 0.75, 0.25},  // every move writes
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.from.x() << "," << test.from.y());
        // (QTest reads a press at (0, 0) as one at the centre.)
        mouse(&field, QEvent::MouseButtonPress, test.from, Qt::LeftButton);
        QPointF last = test.from;
        for (auto point : test.through) {
            mouse(&field, QEvent::MouseMove, point, Qt::LeftButton);
            last = point;
        }
        mouse(&field, QEvent::MouseButtonRelease, last, Qt::NoButton);
        EXPECT_DOUBLE_EQ(*horizontal, test.horizontal);
        EXPECT_DOUBLE_EQ(*vertical, test.vertical);
    }
    // A move without a button changes nothing.
    mouse(&field, QEvent::MouseMove, QPointF(10, 10), Qt::NoButton);
    EXPECT_DOUBLE_EQ(*horizontal, 0.75);
}

TEST_F(DualAxisSliderTest, TheCursorsCentreSitsOnThePositionFromTheBottomLeftCorner) {
    auto horizontal = std::make_shared<double>(0);
    auto vertical = std::make_shared<double>(0);
    DualAxisSlider field(storedChannel(horizontal), storedChannel(vertical), paintsNothing(), paintsNothing());
    field.resize(200, 100);
    EXPECT_EQ(field.cursorRect(), QRectF(-10, 90, 20, 20));
    *horizontal = 1;
    *vertical = 1;
    EXPECT_EQ(field.cursorRect().center(), QPointF(200, 0));
    *horizontal = 0.25;
    *vertical = 0.5;
    EXPECT_EQ(field.cursorRect().center(), QPointF(50, 50));
}

TEST_F(DualAxisSliderTest, TheBrightnessFieldShowsWhiteBlackAndThePureHueAtItsCorners) {
    auto saturation = std::make_shared<double>(0);
    auto brightness = std::make_shared<double>(0);
    SaturationBrightnessSlider field(0, storedChannel(saturation), storedChannel(brightness), ColorSpace::sRGB);
    field.resize(200, 200);
    auto image = field.grab().toImage();
    auto near = [](QColor colour, int red, int green, int blue) {
        return std::abs(colour.red() - red) <= 20 && std::abs(colour.green() - green) <= 20 &&
               std::abs(colour.blue() - blue) <= 20;
    };
    auto at = [&](int x, int y) { return image.pixelColor(QPoint(x, y) * static_cast<int>(field.devicePixelRatioF())); };
    EXPECT_TRUE(near(at(194, 6), 255, 0, 0)) << at(194, 6).name().toStdString();     // top right: the hue
    EXPECT_TRUE(near(at(6, 6), 255, 255, 255)) << at(6, 6).name().toStdString();     // top left: white
    EXPECT_TRUE(near(at(100, 197), 0, 0, 0)) << at(100, 197).name().toStdString();   // bottom: black
}

TEST_F(SliderTest, ThePointerGivesTheValueUnderItAndNoTravelKeepsTheValue) {
    auto value = std::make_shared<double>(0.3);
    Slider slider(storedChannel(value), paintsNothing(), paintsNothing());
    slider.resize(200, 20);
    slider.show();
    struct Case {
        int x;
        double value;
    };
    for (const auto& test : {Case{110, 100.0 / 180}, Case{100, 0.5}, Case{10, 0}, Case{4, 0}, Case{190, 1}, Case{199, 1}}) {
        SCOPED_TRACE(test.x);
        QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(test.x, 10));
        EXPECT_NEAR(*value, test.value, 1e-12);
    }
    drag(&slider, QPointF(100, 10), {QPointF(-50, 10)});
    EXPECT_EQ(*value, 0);
    drag(&slider, QPointF(100, 10), {QPointF(150, 10), QPointF(400, 10)});
    EXPECT_EQ(*value, 1);
    EXPECT_EQ(slider.thumbRect(), QRectF(180, 0, 20, 20));

    // As wide as it is high: no travel, and the value stays.
    *value = 0.3;
    slider.resize(20, 20);
    QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(15, 10));
    EXPECT_EQ(*value, 0.3);
    EXPECT_EQ(Slider::valueAt(QPointF(5, 5), QSizeF(10, 20)), std::nullopt);
}

TEST_F(SliderTest, TheHueTrackIsRedAtBothEndsAndTheOpacityThumbWhiteAtZero) {
    auto hue = std::make_shared<double>(1);
    HueSlider hueSlider(storedChannel(hue), ColorSpace::sRGB);
    hueSlider.resize(200, 20);
    auto track = hueSlider.grab().toImage();
    auto ratio = static_cast<int>(hueSlider.devicePixelRatioF());
    // The leading end (the thumb stands at the trailing end) and the thumb's own fill.
    auto leading = track.pixelColor(QPoint(3, 10) * ratio);
    EXPECT_GT(leading.red(), 200);
    EXPECT_LT(leading.green(), 60);
    EXPECT_EQ(hueSlider.thumbRect().right(), 200);
    auto thumb = track.pixelColor(QPoint(190, 10) * ratio);
    EXPECT_GT(thumb.red(), 200);
    EXPECT_LT(thumb.green(), 60);

    auto alpha = std::make_shared<double>(0);
    AlphaSlider alphaSlider(storedChannel(alpha), NSColor::colorWithSRGBRed(0, 0, 1, 1));
    alphaSlider.resize(200, 20);
    auto clear = QColor(alphaSlider.grab().toImage().pixel(QPoint(10, 10) * ratio));
    EXPECT_EQ(clear, QColor(Qt::white)); // a plain white thumb
    *alpha = 1;
    auto full = QColor(alphaSlider.grab().toImage().pixel(QPoint(190, 10) * ratio));
    EXPECT_EQ(full, QColor(Qt::blue));
}

TEST_F(CheckerBoardBackgroundTest, SquaresFitTheHeightAndColumnsRoundHalfAwayFromZero) {
    struct Case {
        QSizeF size;
        std::int64_t rows;
        std::size_t squares;
        double side;
        // Where the last column ends.
        double right;
    };
    const Case cases[] = {
        {{44, 44}, 8, 32, 5.5, 44},     // the swatch: 8 columns
        {{160, 10}, 4, 128, 2.5, 160},  // the opacity track: 64 columns
        {{47, 10}, 2, 9, 5, 45},        // 9.4 → 9 columns: falls short of the edge
        {{47.5, 10}, 2, 10, 5, 50},     // 9.5 → 10 columns: the last one is cut off
        {{44, 44}, 0, 0, 0, 0},         // no rows: the base grey only
        {{44, 0}, 8, 0, 0, 0},          // no height: the base grey only
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.size.width() << "x" << test.size.height() << " rows " << test.rows);
        auto squares = CheckerBoardBackground::squares(test.size, test.rows);
        EXPECT_EQ(squares.size(), test.squares);
        if (squares.empty()) {
            continue;
        }
        EXPECT_EQ(squares.front(), QRectF(0, 0, test.side, test.side)); // the top-left square is the second grey
        double right = 0;
        for (const auto& square : squares) {
            right = std::max(right, square.right());
        }
        EXPECT_DOUBLE_EQ(right, test.right);
    }
}

TEST_F(CheckerBoardBackgroundTest, TheGreysFollowTheAppearance) {
    CheckerBoardBackground board(4);
    board.resize(40, 20);
    EXPECT_EQ(pixel(&board, QPoint(2, 2)), grey(0.8));
    EXPECT_EQ(pixel(&board, QPoint(7, 2)), grey(0.95));
    NSApplication::setSystemAppearance(NSAppearance::appearanceNamed(NSAppearanceNameDarkAqua));
    EXPECT_EQ(pixel(&board, QPoint(2, 2)), grey(0.26));
    EXPECT_EQ(pixel(&board, QPoint(7, 2)), grey(0.19));
}

} // namespace SliderTests
