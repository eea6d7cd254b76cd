#include "KeyboardShortcuts/Views/ShortcutControls.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <algorithm>

namespace ShortcutControlsTests {

// The lightest and darkest grey of the label over the button's own fill, read from its rendering.
std::pair<int, int> labelGreyRange(SwiftUI::ColorScheme scheme) {
    TestSupport::qtApplication();
    QWidget holder;
    holder.resize(160, 40);
    SwiftUI::setEnvironmentValue(holder, SwiftUI::colorSchemeEnvironmentKey, QVariant(static_cast<int>(scheme)));
    auto* button = new KeyboardShortcuts::ShortcutKeyButton(QSize(120, 24), &holder);
    button->show(QStringLiteral("\u2325\u2318A"), true, false, false);
    // The holder's backdrop is the scheme's window colour, as in a settings window.
    QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(scheme == SwiftUI::ColorScheme::dark ? QColor(30, 30, 30) : QColor(236, 236, 236));
    button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    int lightest = 0;
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            int grey = qGray(image.pixel(x, y));
            lightest = std::max(lightest, grey);
            darkest = std::min(darkest, grey);
        }
    }
    return {lightest, darkest};
}

TEST(ShortcutKeyButton, TheShortcutTextStandsOutInBothAppearances) {
    // Dark text on a dark window could not be read: the label takes the appearance's own colours.
    auto [darkLightest, darkDarkest] = labelGreyRange(SwiftUI::ColorScheme::dark);
    EXPECT_GT(darkLightest, 180);
    EXPECT_GE(darkDarkest, 25);
    auto [lightLightest, lightDarkest] = labelGreyRange(SwiftUI::ColorScheme::light);
    EXPECT_LT(lightDarkest, 80);
    EXPECT_LE(lightLightest, 236);
}

} // namespace ShortcutControlsTests
