#include "Platform/TestSupport/QtTestApplication.hpp"
#include "Workspace/StashViews/StashCheckbox.hpp"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace StashCheckboxTests {

using Selection = Workspace::StashCheckbox::Selection;

class StashCheckbox : public ::testing::Test {
protected:
    StashCheckbox() { TestSupport::qtApplication(); }

    static QImage rendered(QWidget& widget) {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.convertToFormat(QImage::Format_ARGB32);
    }

    // Opaque pixels well lit in red: the white glyph over the blue tint, even where it is antialiased.
    static int whitePixels(const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const auto pixel = image.pixelColor(x, y);
                count += pixel.alpha() > 200 && pixel.red() > 120 && pixel.green() > 120 ? 1 : 0;
            }
        }
        return count;
    }
};

TEST_F(StashCheckbox, EachSelectionDrawsItsOwnPicture) {
    Workspace::StashCheckbox off(Selection::off, 13);
    Workspace::StashCheckbox mixed(Selection::mixed, 13);
    Workspace::StashCheckbox on(Selection::on, 13);
    EXPECT_EQ(on.size(), QSize(13, 13));
    EXPECT_STREQ(off.glyphName(), "");
    EXPECT_STREQ(mixed.glyphName(), "minus");
    EXPECT_STREQ(on.glyphName(), "checkmark");

    const auto offImage = rendered(off);
    const auto mixedImage = rendered(mixed);
    const auto onImage = rendered(on);
    // Off: a faint square and no glyph; mixed and on: the opaque tint with a white glyph, each its own.
    EXPECT_LT(offImage.pixelColor(6, 1).alpha(), 40);
    EXPECT_EQ(whitePixels(offImage), 0);
    EXPECT_EQ(onImage.pixelColor(6, 1).alpha(), 255);
    EXPECT_GT(whitePixels(mixedImage), 0);
    EXPECT_GT(whitePixels(onImage), 0);
    EXPECT_NE(mixedImage, onImage);
    // The margin the glyph leaves is the tint only.
    EXPECT_EQ(onImage.pixelColor(1, 6), onImage.pixelColor(6, 1));

    QImage strip(39, 13, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    for (int x = 0; x < 13; ++x) {
        for (int y = 0; y < 13; ++y) {
            strip.setPixelColor(x, y, offImage.pixelColor(x, y));
            strip.setPixelColor(13 + x, y, mixedImage.pixelColor(x, y));
            strip.setPixelColor(26 + x, y, onImage.pixelColor(x, y));
        }
    }
    EXPECT_TRUE(strip.save(QString::fromStdString(
        (std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / "stash-checkbox.png").string())));
}

TEST_F(StashCheckbox, TheGlyphPaddingIsASeventhRoundedHalfAwayFromZeroPlusHalfAPoint) {
    const std::pair<double, double> cases[] = {{13, 2.5}, {7, 1.5}, {10.5, 2.5}, {17.5, 3.5}, {3, 0.5}};
    for (auto [size, padding] : cases) {
        EXPECT_EQ(Workspace::StashCheckbox::glyphPadding(size), padding) << size;
    }
}

} // namespace StashCheckboxTests
