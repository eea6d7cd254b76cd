#include "Platform/TestSupport/QtTestApplication.hpp"
#include "Workspace/Stash/StashTheme.hpp"
#include "Workspace/StashViews/StashIconBadge.hpp"
#include "Workspace/StashViews/StashNotePreviewBlock.hpp"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace StashSharedViewsTests {

namespace StashTheme = Workspace::StashTheme;
using SwiftUI::ColorScheme;

QColor themeColor(const SwiftUI::Color& color, ColorScheme scheme) {
    const auto value = color.resolve(SwiftUI::EnvironmentValues{scheme});
    return QColor::fromRgbF(value.red, value.green, value.blue, value.opacity);
}

QImage renderedOf(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

bool near(QColor a, QColor b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

std::string schemeName(ColorScheme scheme) { return scheme == ColorScheme::dark ? "dark" : "light"; }

void savePNG(const QImage& image, const std::string& name) {
    const auto path = std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / name;
    EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
}

class StashIconBadge : public ::testing::Test {
protected:
    StashIconBadge() { TestSupport::qtApplication(); }

    // Pixels of the symbol's box in the given colour.
    static int pixelsLike(const QImage& image, QColor color, double size) {
        int count = 0;
        const int from = static_cast<int>(size * 0.2);
        const int to = static_cast<int>(size * 0.8);
        for (int y = from; y < to; ++y) {
            for (int x = from; x < to; ++x) {
                count += near(image.pixelColor(x, y), color, 24) ? 1 : 0;
            }
        }
        return count;
    }
};

TEST_F(StashIconBadge, AmberInBothSchemesWithTheSymbolInTheSchemesColour) {
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(schemeName(scheme));
        Workspace::StashIconBadge badge(std::string(StashTheme::stashedSymbolName), 28, 7);
        badge.setColorScheme(scheme);
        EXPECT_EQ(badge.size(), QSize(28, 28));
        const auto image = renderedOf(badge);
        const auto amber = themeColor(StashTheme::amber(), scheme);
        // The margin around the symbol is the same amber; the rounded corner leaves the very corner clear.
        EXPECT_TRUE(near(image.pixelColor(2, 14), amber));
        EXPECT_TRUE(near(image.pixelColor(25, 14), amber));
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        const auto symbol = themeColor(StashTheme::badgeSymbolColor(scheme), scheme);
        const auto other = themeColor(StashTheme::badgeSymbolColor(scheme == ColorScheme::dark ? ColorScheme::light
                                                                                                : ColorScheme::dark),
                                      scheme);
        EXPECT_GT(pixelsLike(image, symbol, 28), 20);
        EXPECT_EQ(pixelsLike(image, other, 28), 0);
        savePNG(image, "stash-badge-" + schemeName(scheme) + ".png");
    }
}

TEST_F(StashIconBadge, AnUnknownSymbolLeavesThePlainSquare) {
    Workspace::StashIconBadge badge("no.such.symbol.anywhere", 26, 6);
    const auto image = renderedOf(badge);
    const auto amber = themeColor(StashTheme::amber(), ColorScheme::light);
    for (int y = 6; y < 20; ++y) {
        for (int x = 6; x < 20; ++x) {
            ASSERT_TRUE(near(image.pixelColor(x, y), amber)) << x << "," << y;
        }
    }
}

class StashNotePreviewBlock : public ::testing::Test {
protected:
    StashNotePreviewBlock() { TestSupport::qtApplication(); }

    static double lineHeight(const Workspace::StashNotePreviewBlock& block) {
        QFont font = block.font();
        font.setPixelSize(static_cast<int>(Workspace::StashNotePreviewBlock::fontSize));
        return QFontMetricsF(font).lineSpacing();
    }
};

TEST_F(StashNotePreviewBlock, ALongNoteIsCutAfterTheLastAllowedLineWithAnEllipsis) {
    const std::string note = "Finish the quarterly report, then reply to every message about the launch plan and "
                             "book the meeting room for the review on Thursday afternoon.";
    Workspace::StashNotePreviewBlock block(note, 2);
    block.resize(200, block.heightForWidth(200));
    const auto lines = block.shownLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    EXPECT_TRUE(QString::fromStdString(note).startsWith(lines[0]));
    EXPECT_EQ(block.heightForWidth(200), static_cast<int>(std::ceil(2 * lineHeight(block) + 10)));

    // Wide enough for the whole note: nothing is cut.
    block.resize(2000, block.heightForWidth(2000));
    ASSERT_EQ(block.shownLines().size(), 1);
    EXPECT_EQ(block.shownLines()[0].toStdString(), note);
}

TEST_F(StashNotePreviewBlock, AShortNoteIsOneLineHighWithTheBarAsTallAsTheLine) {
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(schemeName(scheme));
        Workspace::StashNotePreviewBlock block("Back at 3 — <b>verbatim</b>", 3);
        block.setColorScheme(scheme);
        block.resize(240, block.heightForWidth(240));
        EXPECT_EQ(block.shownLines(), QStringList{QStringLiteral("Back at 3 — <b>verbatim</b>")});
        const double line = lineHeight(block);
        EXPECT_EQ(block.height(), static_cast<int>(std::ceil(line + 10)));
        const auto image = renderedOf(block);
        const auto accent = themeColor(StashTheme::accent(scheme), scheme);
        // The bar: two points wide at 7, from a point under the top padding to a point above the text's end.
        EXPECT_TRUE(near(image.pixelColor(8, static_cast<int>(5 + line / 2)), accent));
        EXPECT_FALSE(near(image.pixelColor(8, 2), accent));
        EXPECT_FALSE(near(image.pixelColor(8, block.height() - 2), accent));
        // Behind it all, the faint note fill (its components only roughly: the alpha is a tenth).
        const auto fill = themeColor(StashTheme::notePreviewFill(scheme), scheme);
        EXPECT_TRUE(near(image.pixelColor(block.width() - 3, block.height() / 2), fill, 12));
        savePNG(image, "stash-note-preview-" + schemeName(scheme) + ".png");
    }
}

} // namespace StashSharedViewsTests
