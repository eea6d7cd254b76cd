/*
 * Drives real toolbar button widgets without showing a window: sends them hover events, sets their
 * pressed and enabled states, and reads back the appearance, the size hints and the painted
 * pixels. The fixture makes sure the Qt application exists and paints widgets into an image. The
 * last test works out by hand what each translucent fill and border should look like over a known
 * background, compares single pixels with that, and also saves the picture of each scheme as a
 * PNG.
 */
#include "Platform/TestSupport/QtTestApplication.hpp"
#include "Workspace/Stash/StashTheme.hpp"
#include "Workspace/StashViews/StashToolbarButton.hpp"

#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace StashToolbarButtonTests {

using Workspace::StashToolbarButtonStyle;
using SwiftUI::ColorScheme;
using Variant = StashToolbarButtonStyle::Variant;

// The fixture has the same name as the widget it tests, so inside this namespace the widget must
// be written as Workspace::StashToolbarButton.
class StashToolbarButton : public ::testing::Test {
protected:
    // A QWidget cannot be constructed before the application object exists, and the fixture's
    // constructor runs ahead of each test body.
    StashToolbarButton() { TestSupport::qtApplication(); }

    // sendEvent delivers the event before it returns and leaves ownership with the caller, so the
    // events can live on the stack and the hover state can be checked on the next line.
    static void hover(QWidget& widget, bool inside) {
        if (inside) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(&widget, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(&widget, &leave);
        }
    }

    // Leaving out DrawWindowBackground keeps the window background from being painted under the
    // button, so the image retains the button's own alpha. A widget that should have a background
    // must set autoFillBackground. One image pixel stands for one widget point, so tests can use
    // widget coordinates directly.
    static QImage rendered(QWidget& widget) {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.convertToFormat(QImage::Format_ARGB32);
    }
};

TEST_F(StashToolbarButton, HoverAndPressChangeTheFillAtOnceButNotWhileDisabled) {
    Workspace::StashToolbarButton button(QStringLiteral("Resume"), Variant::prominent);
    // The button is in no layout and never shown, so nothing else would give it its natural size
    // before it is rendered.
    button.resize(button.sizeHint());
    EXPECT_FALSE(button.isHovered());
    EXPECT_EQ(button.currentAppearance().fill, Workspace::StashTheme::amber());

    hover(button, true);
    EXPECT_TRUE(button.isHovered());
    EXPECT_EQ(button.currentAppearance().fill, Workspace::StashTheme::withOpacity(Workspace::StashTheme::amber(), 0.9));
    // The pointer is still inside, so this also shows that pressed wins over hovered.
    button.setDown(true);
    EXPECT_EQ(button.currentAppearance().fill, Workspace::StashTheme::deepAmber());

    button.setEnabled(false);
    const auto disabled = button.currentAppearance();
    EXPECT_EQ(disabled.fill, Workspace::StashTheme::amber());
    EXPECT_EQ(disabled.opacity, 0.5);
    // Drawn at half opacity: the middle of the fill's edge is amber with half its alpha.
    const auto image = rendered(button);
    // Column 2 lies past the 1-point border and before the label's padding ends, so only fill is
    // there. Opaque amber at opacity 0.5 has alpha 127.5 of 255; dimming it twice would give about
    // 64.
    const auto pixel = image.pixelColor(2, button.height() / 2);
    EXPECT_NEAR(pixel.alpha(), 128, 3);

    button.setEnabled(true);
    button.setDown(false);
    hover(button, false);
    EXPECT_FALSE(button.isHovered());
    EXPECT_EQ(button.currentAppearance().fill, Workspace::StashTheme::amber());
}

TEST_F(StashToolbarButton, ALongLabelStaysOnOneLineAndTheButtonGrowsToFitIt) {
    for (const auto& title : {QStringLiteral("Clear"), QStringLiteral("Save as Workspace With A Very Long Name Indeed")}) {
        Workspace::StashToolbarButton button(title, Variant::secondary);
        // This has to match the font the button measures its label with, or the expected width is
        // off.
        QFont font = button.font();
        font.setPixelSize(12);
        font.setWeight(QFont::Medium);
        const double labelWidth = QFontMetricsF(font).horizontalAdvance(title);
        // The label gets 9 points on each side and the sum is rounded up so that no glyph is cut:
        // a label 30.2 wide gives 48.2, hence 49.
        EXPECT_EQ(button.sizeHint(), QSize(static_cast<int>(std::ceil(labelWidth + 18)), 22));
        // With the minimum equal to the hint, a layout that respects minimum sizes cannot squeeze
        // the label.
        EXPECT_EQ(button.minimumSizeHint(), button.sizeHint());
    }
}

// The three variants drawn in both schemes: each resting fill inside its padding, its 1-point border on its edge
// and its label in the variant's colour (white, the primary label colour, red).
TEST_F(StashToolbarButton, EachVariantInEachSchemeAsPNG) {
    // Blends a translucent colour over an opaque one. Black at 0.05 over 245 gives 245 * 0.95 =
    // 232.75, rounded to 233.
    const auto over = [](QColor top, QColor bottom) {
        const double a = top.alphaF();
        return QColor(qRound(top.red() * a + bottom.red() * (1 - a)), qRound(top.green() * a + bottom.green() * (1 - a)),
                      qRound(top.blue() * a + bottom.blue() * (1 - a)));
    };
    const auto near = [](QColor a, QColor b, int tolerance) {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
               std::abs(a.blue() - b.blue()) <= tolerance;
    };
    const auto at = [](QColor colour, double opacity) {
        colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
        return colour;
    };
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        const bool dark = scheme == ColorScheme::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        QWidget row;
        row.resize(320, 30);
        // Needed because rendered() adds no window background; without it the buttons would lie on
        // transparent pixels and the blended expectations would not hold.
        row.setAutoFillBackground(true);
        const QColor background = dark ? QColor(40, 40, 40) : QColor(245, 245, 245);
        QPalette palette = row.palette();
        palette.setColor(QPalette::Window, background);
        row.setPalette(palette);
        const QColor white(255, 255, 255);
        const QColor black(0, 0, 0);
        const QColor red = SFSymbols::symbolQColor(SwiftUI::Color::red(), scheme);
        const QColor amber = SFSymbols::symbolQColor(Workspace::StashTheme::amber(), scheme);
        struct Look {
            QColor fill;
            QColor border;
            QColor label;
        };
        // Looks are matched to buttons by index, so their order must follow the title and variant
        // list below.
        const Look looks[] = {
            {amber, at(white, dark ? 0.16 : 0.12), white},
            {dark ? at(white, 0.09) : at(black, 0.05), dark ? at(white, 0.14) : at(black, 0.1), dark ? white : black},
            {at(red, dark ? 0.14 : 0.1), at(red, dark ? 0.3 : 0.24), red},
        };
        std::vector<QRect> frames;
        int x = 4;
        for (auto [title, variant] : {std::pair{"Resume", Variant::prominent},
                                      std::pair{"Save as Workspace", Variant::secondary},
                                      std::pair{"Clear", Variant::destructive}}) {
            // The row is the parent and deletes its buttons when it goes out of scope at the end
            // of each scheme.
            auto* button = new Workspace::StashToolbarButton(QString::fromUtf8(title), variant, &row);
            button->setColorScheme(scheme);
            button->setGeometry(QRect(QPoint(x, 4), button->sizeHint()));
            frames.push_back(button->geometry());
            x += button->sizeHint().width() + 6;
        }
        const auto image = rendered(row);
        const auto path = std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) /
                          (std::string("stash-toolbar-buttons-") + (dark ? "dark" : "light") + ".png");
        // QImage::save does not create folders, so the output folder must already exist.
        EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
        for (std::size_t index = 0; index < frames.size(); ++index) {
            SCOPED_TRACE(index);
            const QRect& frame = frames[index];
            const Look& look = looks[index];
            const QColor fill = over(look.fill, background);
            const int middle = frame.center().y();
            EXPECT_TRUE(near(image.pixelColor(frame.left() + 4, middle), fill, 4))
                << image.pixelColor(frame.left() + 4, middle).name().toStdString();
            // The border is translucent and lies on the fill, so the expectation blends twice:
            // fill over background, then border over that.
            EXPECT_TRUE(near(image.pixelColor(frame.left(), middle), over(look.border, fill), 8))
                << image.pixelColor(frame.left(), middle).name().toStdString();
            // The label: some pixel between the paddings comes close to its colour.
            int closest = 255 * 3;
            // QRect's right and bottom are the last pixels inside, so these bounds skip 9 columns
            // on each side and 5 rows at top and bottom.
            for (int y = frame.top() + 5; y < frame.bottom() - 4; ++y) {
                for (int px = frame.left() + 9; px < frame.right() - 8; ++px) {
                    const QColor pixel = image.pixelColor(px, y);
                    closest = std::min(closest, std::abs(pixel.red() - look.label.red()) +
                                                    std::abs(pixel.green() - look.label.green()) +
                                                    std::abs(pixel.blue() - look.label.blue()));
                }
            }
            // Smoothed thin strokes may never reach the full colour, hence a loose limit on the
            // summed channel differences. Bare fill still fails: amber is 10 + 97 + 244 = 351 away
            // from white.
            EXPECT_LT(closest, 120) << "the label in its colour";
        }
    }
}

} // namespace StashToolbarButtonTests
