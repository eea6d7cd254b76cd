#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/Image.hpp"

#include <gtest/gtest.h>

namespace ImageTests {

namespace {

SwiftUI::EnvironmentValues imageScheme(SwiftUI::ColorScheme scheme) {
    SwiftUI::EnvironmentValues environment;
    environment.colorScheme = scheme;
    return environment;
}

} // namespace

TEST(Image, ASymbolImageCarriesItsModifiersAsData) {
    auto image = SwiftUI::Image::systemName("star.fill", 1.7)
                     .font(14, SwiftUI::FontWeight::semibold)
                     .symbolRenderingMode(SwiftUI::SymbolRenderingMode::palette)
                     .foregroundStyle({SwiftUI::Color::red(), SwiftUI::Color::blue()})
                     .symbolColorRenderingMode(SwiftUI::SymbolColorRenderingMode::gradient)
                     .symbolVariableValueMode(SwiftUI::SymbolVariableValueMode::draw);
    EXPECT_EQ(image.systemName(), "star.fill");
    EXPECT_EQ(image.variableValue(), 1.0);
    EXPECT_TRUE(image.isKnownSymbol());

    auto drawing = image.drawing(imageScheme(SwiftUI::ColorScheme::light), 30);
    ASSERT_TRUE(drawing);
    EXPECT_EQ(drawing->pointSize, 14) << "the font's size wins over the size offered";
    EXPECT_EQ(drawing->weight, Symbols::SymbolWeight::semibold);
    EXPECT_EQ(drawing->renderingMode, Symbols::SymbolRenderingMode::palette);
    EXPECT_EQ(drawing->colorRenderingMode, Symbols::SymbolColorRenderingMode::gradient);
    EXPECT_EQ(drawing->variableValueMode, Symbols::SymbolVariableValueMode::draw);
    ASSERT_EQ(drawing->styles.size(), 2u);
    EXPECT_NEAR(drawing->styles[1].blue, 1.0, 1e-6);
    EXPECT_NEAR(drawing->styles[1].green, 122 / 255.0, 1e-6);
}

TEST(Image, WithoutStylesItTakesThePrimaryContentColourOfTheScheme) {
    auto image = SwiftUI::Image::systemName("trash");
    auto light = image.drawing(imageScheme(SwiftUI::ColorScheme::light), 20);
    auto dark = image.drawing(imageScheme(SwiftUI::ColorScheme::dark), 20);
    ASSERT_TRUE(light && dark);
    EXPECT_EQ(light->pointSize, 20);
    EXPECT_EQ(light->renderingMode, Symbols::SymbolRenderingMode::monochrome);
    EXPECT_FALSE(light->variableValue);
    EXPECT_NEAR(light->styles.at(0).red, 0, 1e-6);
    EXPECT_NEAR(dark->styles.at(0).red, 1, 1e-6);
    EXPECT_NEAR(dark->styles.at(0).opacity, 0.85, 1e-6);

    auto pixels = image.render(imageScheme(SwiftUI::ColorScheme::dark), 20, 2);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width(), 40u);
}

TEST(Image, AnUnknownNameDrawsNothing) {
    for (const char* name : {"no.such.symbol", "../SymbolSet", ""}) {
        auto image = SwiftUI::Image::systemName(name).font(20);
        EXPECT_FALSE(image.isKnownSymbol()) << name;
        EXPECT_FALSE(image.drawing({}, 20)) << name;
        EXPECT_FALSE(image.render({}, 20, 2)) << name;
    }
}

TEST(Color, SystemColoursAreOneValueEachAndFollowTheScheme) {
    EXPECT_EQ(SwiftUI::Color::blue(), SwiftUI::Color::blue());
    EXPECT_FALSE(SwiftUI::Color::blue() == SwiftUI::Color::indigo());
    auto light = SwiftUI::Color::blue().resolve(imageScheme(SwiftUI::ColorScheme::light));
    auto dark = SwiftUI::Color::blue().resolve(imageScheme(SwiftUI::ColorScheme::dark));
    EXPECT_NEAR(light.red, 0, 1e-6);
    EXPECT_NEAR(dark.red, 10 / 255.0, 1e-6);
}

} // namespace ImageTests
