#include "Platform/TestSupport/QtTestApplication.hpp"
#include "Workspace/Stash/StashTheme.hpp"
#include "Workspace/StashViews/StashToolbarButton.hpp"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace StashToolbarButtonTests {

using Workspace::StashToolbarButtonStyle;
using SwiftUI::ColorScheme;
using Variant = StashToolbarButtonStyle::Variant;

class StashToolbarButton : public ::testing::Test {
protected:
    StashToolbarButton() { TestSupport::qtApplication(); }

    static void hover(QWidget& widget, bool inside) {
        if (inside) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(&widget, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(&widget, &leave);
        }
    }

    static QImage rendered(QWidget& widget) {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.convertToFormat(QImage::Format_ARGB32);
    }
};

TEST_F(StashToolbarButton, HoverAndPressChangeTheFillAtOnceButNotWhileDisabled) {
    Workspace::StashToolbarButton button(QStringLiteral("Resume"), Variant::prominent);
    button.resize(button.sizeHint());
    EXPECT_FALSE(button.isHovered());
    EXPECT_EQ(button.currentAppearance().fill, Workspace::StashTheme::amber());

    hover(button, true);
    EXPECT_TRUE(button.isHovered());
    EXPECT_EQ(button.currentAppearance().fill, Workspace::StashTheme::withOpacity(Workspace::StashTheme::amber(), 0.9));
    button.setDown(true);
    EXPECT_EQ(button.currentAppearance().fill, Workspace::StashTheme::deepAmber());

    button.setEnabled(false);
    const auto disabled = button.currentAppearance();
    EXPECT_EQ(disabled.fill, Workspace::StashTheme::amber());
    EXPECT_EQ(disabled.opacity, 0.5);
    // Drawn at half opacity: the middle of the fill's edge is amber with half its alpha.
    const auto image = rendered(button);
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
        QFont font = button.font();
        font.setPixelSize(12);
        font.setWeight(QFont::Medium);
        const double labelWidth = QFontMetricsF(font).horizontalAdvance(title);
        EXPECT_EQ(button.sizeHint(), QSize(static_cast<int>(std::ceil(labelWidth + 18)), 22));
        EXPECT_EQ(button.minimumSizeHint(), button.sizeHint());
    }
}

TEST_F(StashToolbarButton, EachVariantInEachSchemeAsPNG) {
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        QWidget row;
        row.resize(320, 30);
        row.setAutoFillBackground(true);
        QPalette palette = row.palette();
        palette.setColor(QPalette::Window, scheme == ColorScheme::dark ? QColor(40, 40, 40) : QColor(245, 245, 245));
        row.setPalette(palette);
        int x = 4;
        for (auto [title, variant] : {std::pair{"Resume", Variant::prominent},
                                      std::pair{"Save as Workspace", Variant::secondary},
                                      std::pair{"Clear", Variant::destructive}}) {
            auto* button = new Workspace::StashToolbarButton(QString::fromUtf8(title), variant, &row);
            button->setColorScheme(scheme);
            button->setGeometry(QRect(QPoint(x, 4), button->sizeHint()));
            x += button->sizeHint().width() + 6;
        }
        const auto image = rendered(row);
        const auto path = std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) /
                          (std::string("stash-toolbar-buttons-") + (scheme == ColorScheme::dark ? "dark" : "light") +
                           ".png");
        EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
    }
}

} // namespace StashToolbarButtonTests
