#include "FigmaColorPicker/Views/ColorModelMenu.hpp"
#include "FigmaColorPicker/Views/DualAxisSlider.hpp"
#include "FigmaColorPicker/Views/InputViews.hpp"
#include "FigmaColorPicker/Views/PickerContentView.hpp"
#include "FigmaColorPicker/Views/PopoverColorPicker.hpp"
#include "FigmaColorPicker/Views/Slider.hpp"
#include "FigmaColorPicker/Views/TextEditingAids.hpp"
#include "FigmaColorPicker/Views/tests/PickerViewTestSupport.hpp"
#include "FigmaColorPicker/tests/ChannelStorage.hpp"
#include "Platform/AppKit/NSMenuTrackingPanel.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"

#include <QEnterEvent>
#include <QFont>
#include <QFontMetricsF>

#include <cmath>

namespace PickerContentViewLookTests {

using namespace FigmaColorPicker;
using Concurrency::Task;
using PickerViewTestSupport::PickerViewTest;
using ViewTestSupport::blendFraction;
using ViewTestSupport::WindowPicture;
using BoundColor = FigmaColorPickerTestSupport::CountedStorage<NSColor>;

// The picker as the host opens it: its popover on a swatch-sized view of a window of ours.
class PickerContentViewLookTest : public PickerViewTest {
protected:
    ~PickerContentViewLookTest() override { machine->setAppearance(Simulator::Machine::Appearance::light); }

    ColorPickerPopover* open(BoundColor& bound) {
        auto* root = new QWidget();
        root->setFixedSize(200, 120);
        auto* anchor = new NSView(root);
        anchor->setGeometry(20, 20, 44, 44);
        anchorWindow = host(root);
        auto* attachment = colorPickerPopover(anchor, SwiftUI::Binding<bool>::stored(flag), bound.binding(),
                                              NSRectEdge::minY);
        *flag = true;
        attachment->update();
        return attachment;
    }
    static void enter(QWidget* widget) {
        QEnterEvent event(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(widget, &event);
    }
    static QColor pickerBackground(bool dark) { return grey(dark ? 0.17 : 0.98); }

    std::shared_ptr<bool> flag = std::make_shared<bool>(false);
    std::shared_ptr<NSWindow> anchorWindow;
};

// The eyedropper is the 18-point symbol in a 16 × 24 frame with 8 points around it: a 32 × 40 button, the
// symbol centred in the appearance's content colour; hovering lays the quaternary fill, the content colour at
// 10 %, under it, as the program's other quaternary fills are.
TEST_F(PickerContentViewLookTest, TheEyedropperIsA32By40PlateWithTheQuaternaryFillOnHoverInEachAppearance) {
    run([&]() -> Task<void> {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            machine->setAppearance(dark ? Simulator::Machine::Appearance::dark
                                        : Simulator::Machine::Appearance::light);
            BoundColor bound(NSColor::colorWithSRGBRed(0.2, 0.6, 0.9, 1));
            auto* attachment = open(bound);
            co_await settle();
            auto* view = attachment->content();
            CO_ASSERT_TRUE(view != nullptr);
            auto* eyedropper = view->eyedropper();
            EXPECT_EQ(eyedropper->size(), QSize(32, 40));
            const NSWindow& window = *attachment->popover()->window();
            const QColor ground = pickerBackground(dark);

            const WindowPicture idle(window);
            EXPECT_TRUE(ViewTestSupport::nearColor(idle.at(*eyedropper, QPointF(2, 2)), ground, 2));
            // Where the symbol's ink lies: centred in the button, as tall as an 18-point symbol draws.
            const QPoint from = idle.pixelOf(*eyedropper, QPointF(0, 0));
            const QPoint to = idle.pixelOf(*eyedropper, QPointF(32, 40));
            QRect ink;
            QColor darkest = ground;
            for (int y = from.y(); y < to.y(); ++y) {
                for (int x = from.x(); x < to.x(); ++x) {
                    const QColor pixel = idle.image().pixelColor(x, y);
                    if (!ViewTestSupport::nearColor(pixel, ground, 40)) {
                        ink |= QRect(x, y, 1, 1);
                    }
                    if (std::abs(pixel.lightness() - ground.lightness()) >
                        std::abs(darkest.lightness() - ground.lightness())) {
                        darkest = pixel;
                    }
                }
            }
            CO_ASSERT_TRUE(!ink.isEmpty());
            const QPointF centre = (QPointF(ink.center()) - QPointF(from)) / 2;
            EXPECT_NEAR(centre.x(), 16, 1.5);
            EXPECT_NEAR(centre.y(), 20, 1.5);
            EXPECT_GT(ink.height() / 2.0, 13) << "an 18-point symbol";
            EXPECT_LE(ink.height() / 2.0, 19);
            EXPECT_TRUE(ViewTestSupport::nearColor(
                darkest,
                SwiftUI::contentColor(dark ? SwiftUI::ColorScheme::dark : SwiftUI::ColorScheme::light, 1),
                12))
                << darkest.name().toStdString();

            enter(eyedropper);
            co_await Concurrency::sleep(Concurrency::milliseconds(150));
            EXPECT_EQ(eyedropper->plateOpacity(), 1);
            const WindowPicture hovered(window);
            const QColor plate = hovered.at(*eyedropper, QPointF(2, 2));
            const QColor quaternary = ViewTestSupport::colorOver(
                SwiftUI::contentColor(dark ? SwiftUI::ColorScheme::dark : SwiftUI::ColorScheme::light, 0.1),
                ground);
            EXPECT_TRUE(ViewTestSupport::nearColor(plate, quaternary, 2))
                << plate.name().toStdString() << " for " << quaternary.name().toStdString();

            attachment->popover()->close();
            anchorWindow->close();
            co_await settle();
        }
    });
}

// The model menu opened on the selector draws its items in the 12-point system font, not the menu's 13
// points.
TEST_F(PickerContentViewLookTest, TheModelMenuIsDrawnInTheTwelvePointSystemFont) {
    run([&]() -> Task<void> {
        BoundColor bound(NSColor::colorWithSRGBRed(1, 0.5, 0, 1));
        auto* attachment = open(bound);
        co_await settle();
        auto* view = attachment->content();
        CO_ASSERT_TRUE(view != nullptr);
        const NSWindow& window = *attachment->popover()->window();
        auto* anchor = view->modelMenu()->anchor();
        const WindowPicture before(window);
        const QPoint inPicture = before.pixelOf(*anchor, QRectF(anchor->rect()).center());
        const auto frame = machine->windowServerRect(window.frame());
        co_await clickAt(
            CGPointMake(frame.origin.x + inPicture.x() / 2.0, frame.origin.y + inPicture.y() / 2.0));
        std::shared_ptr<NSMenuTrackingPanel> panel;
        for (const auto& shown : NSApplication::shared().windows()) {
            if (auto menuPanel = std::dynamic_pointer_cast<NSMenuTrackingPanel>(shown);
                menuPanel && menuPanel->isVisible()) {
                panel = menuPanel;
            }
        }
        CO_ASSERT_TRUE(panel != nullptr);
        const auto& menu = panel->menu();
        EXPECT_EQ(menu->font(), NSFont::systemFontOfSize(12));

        // The first item's title, "Hex", as wide as it is in 12 points.
        const QImage picture = NSWindowImage(*panel, 2);
        const auto row = menu->itemRows(panel->frame().size.width)[0].second;
        const QColor plate = picture.pixelColor(QPoint(
            static_cast<int>(row.size.width), static_cast<int>(row.origin.y + row.size.height / 2) * 2));
        int left = picture.width();
        int right = -1;
        for (int y = static_cast<int>(row.origin.y * 2);
             y < static_cast<int>((row.origin.y + row.size.height) * 2); ++y) {
            for (int x = static_cast<int>(NSMenu::itemTitleInset * 2);
                 x < static_cast<int>((row.size.width - 8) * 2); ++x) {
                if (!ViewTestSupport::nearColor(picture.pixelColor(x, y), plate, 60)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        CO_ASSERT_TRUE(right >= left);
        const double drawn = (right - left + 1) / 2.0;
        auto widthAt = [](int pixels) {
            QFont font;
            font.setPixelSize(pixels);
            return QFontMetricsF(font).tightBoundingRect(QStringLiteral("Hex")).width();
        };
        EXPECT_NEAR(drawn, widthAt(12), 1);
        EXPECT_LT(std::abs(drawn - widthAt(12)), std::abs(drawn - widthAt(13)));
        co_await type(NSKeyCode::escape);
    });
}

// Over a row of inputs the hover ring and the accent focus ring come and go easing out over 0.1 s: part way
// at half the time, in the picture too.
TEST_F(PickerContentViewLookTest, TheRowsHoverAndFocusRingsEaseOutOverATenthOfASecond) {
    run([&]() -> Task<void> {
        BoundColor bound(NSColor::colorWithSRGBRed(1, 0.5, 0, 1));
        auto* attachment = open(bound);
        co_await settle();
        auto* view = attachment->content();
        CO_ASSERT_TRUE(view != nullptr);
        const NSWindow& window = *attachment->popover()->window();
        auto* row = view->inputs();
        const QPointF edge(0.6, row->height() / 2.0);
        const QColor fill = grey(0.92);
        const double halfWay = SwiftUI::Curve::easeOut(0.1).progress(0.05);
        EXPECT_EQ(InputGroup::ringChange(), SwiftUI::Curve::easeOut(0.1));

        struct Ring {
            const char* name;
            std::function<void()> begin;
            std::function<double()> opacity;
            QColor colour;
        };
        const Ring rings[] = {
            {"hover", [&] { enter(row); }, [&] { return row->hoverRingOpacity(); },
             ViewTestSupport::colorOver(QColor(0, 0, 0, 26), fill)},
            {"focus", [&] { row->fields()[0]->setFocus(); }, [&] { return row->focusRingOpacity(); },
             QColor(0, 122, 255)},
        };
        QColor under = fill;
        for (const auto& ring : rings) {
            SCOPED_TRACE(ring.name);
            EXPECT_EQ(ring.opacity(), 0);
            ring.begin();
            co_await Concurrency::sleep(Concurrency::milliseconds(50));
            EXPECT_NEAR(ring.opacity(), halfWay, 0.02);
            const WindowPicture half(window);
            co_await Concurrency::sleep(Concurrency::milliseconds(60));
            EXPECT_EQ(ring.opacity(), 1);
            const WindowPicture full(window);
            const QColor shown = full.at(*row, edge);
            EXPECT_TRUE(ViewTestSupport::nearColor(shown, ring.colour, 6)) << shown.name().toStdString();
            EXPECT_NEAR(blendFraction(under, shown, half.at(*row, edge)), halfWay, 0.12);
            under = shown;
        }
        // Escape takes the focus out of the row and the accent ring fades out the same way.
        QTest::keyClick(row->fields()[0], Qt::Key_Escape);
        EXPECT_FALSE(row->isFocused());
        co_await Concurrency::sleep(Concurrency::milliseconds(50));
        EXPECT_NEAR(row->focusRingOpacity(), 1 - halfWay, 0.02);
        co_await Concurrency::sleep(Concurrency::milliseconds(60));
        EXPECT_EQ(row->focusRingOpacity(), 0);
    });
}

// The hue thumb casts a blurred drop shadow, 1 point down: below it the picker's background darkens smoothly
// towards the thumb, device pixel by device pixel (no bands of rings), and more than above it.
TEST_F(PickerContentViewLookTest, TheThumbsCastABlurredShadowOnePointDown) {
    run([&]() -> Task<void> {
        BoundColor bound(NSColor::colorWithSRGBRed(1, 0, 0, 1));
        auto* attachment = open(bound);
        co_await settle();
        auto* view = attachment->content();
        CO_ASSERT_TRUE(view != nullptr);
        const WindowPicture picture(*attachment->popover()->window());
        auto* slider = view->hueSlider();
        CO_ASSERT_EQ(slider->height(), 20);
        const QColor ground = pickerBackground(false);
        // The thumb stands at the leading end (hue 0); its centre is 10 points in.
        std::vector<int> below;
        for (double y = 20.25; y < 23; y += 0.5) {
            below.push_back(picture.at(*slider, QPointF(10, y)).lightness());
        }
        for (std::size_t index = 1; index < below.size(); ++index) {
            EXPECT_GT(below[index], below[index - 1]) << "row " << index << " of the shadow's fall-off";
        }
        EXPECT_LT(below.front(), ground.lightness() - 25) << "the shadow just below the thumb";
        EXPECT_NEAR(picture.at(*slider, QPointF(10, 24.5)).lightness(), ground.lightness(), 2)
            << "and gone 4 points down";
        const int above = picture.at(*slider, QPointF(10, -0.25)).lightness();
        EXPECT_GT(above, below.front() + 15) << "cast downwards";
    });
}

// On the saturation field a black colour puts the thumb's centre on the bottom-left corner, and the half of
// it that stands out over the field's edges is drawn too, with its shadow.
TEST_F(PickerContentViewLookTest, TheFieldsThumbStandsOutOverItsEdges) {
    run([&]() -> Task<void> {
        BoundColor bound(NSColor::colorWithSRGBRed(0, 0, 0, 1));
        auto* attachment = open(bound);
        co_await settle();
        auto* view = attachment->content();
        CO_ASSERT_TRUE(view != nullptr);
        const WindowPicture picture(*attachment->popover()->window());
        auto* field = view->saturationField();
        const double bottom = field->height();
        EXPECT_LT(picture.at(*field, QPointF(-3, bottom + 3)).lightness(), 60)
            << "the black fill outside the field";
        EXPECT_GT(picture.at(*field, QPointF(-8, bottom)).lightness(), 235) << "its white ring";
        EXPECT_LT(picture.at(*field, QPointF(0, bottom + 10.75)).lightness(),
                  pickerBackground(false).lightness() - 8)
            << "its shadow below it";
    });
}

} // namespace PickerContentViewLookTests
