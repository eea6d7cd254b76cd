#include "Platform/Foundation/tests/TestFolder.hpp"
#include "Platform/SwiftUI/OffscreenLayer.hpp"
#include "Platform/SwiftUI/Shader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numeric>

namespace ShaderTests {

namespace {

using SwiftUI::OffscreenLayer;
using SwiftUI::Shader;
using SwiftUI::ShaderLibrary;

// Paints every pixel of the rectangle with the source colour at the opacity of argument 0.
bool paintSource(const Shader& shader, SwiftUI::ColorEffectTarget& target) {
    const auto& arguments = shader.arguments();
    const float* opacity = arguments.size() == 1 ? arguments[0].number() : nullptr;
    if (!opacity) {
        return false;
    }
    for (int row = 0; row < target.height; ++row) {
        for (int column = 0; column < target.width; ++column) {
            double x = target.originX + (column + 0.5) / target.scale;
            double y = target.originY + (row + 0.5) / target.scale;
            if (x < 0 || y < 0 || x >= target.rectangleWidth || y >= target.rectangleHeight) {
                continue;
            }
            float* pixel = target.pixels + (static_cast<std::size_t>(row) * target.width + column) * 4;
            float alpha = *opacity * target.source.opacity;
            pixel[0] = target.source.red * alpha + pixel[0] * (1 - alpha);
            pixel[1] = target.source.green * alpha + pixel[1] * (1 - alpha);
            pixel[2] = target.source.blue * alpha + pixel[2] * (1 - alpha);
            pixel[3] = alpha + pixel[3] * (1 - alpha);
        }
    }
    return true;
}

ShaderLibrary libraryNaming(const std::string& text) {
    auto folder = makeTestFolder("shader-library");
    if (!text.empty()) {
        std::ofstream(folder.path() + "/default.metallib") << text;
    }
    return ShaderLibrary::bundle(*Foundation::Bundle::atURL(folder));
}

const float* pixelOf(const OffscreenLayer& layer, int column, int row) {
    return layer.pixels().data() + (static_cast<std::size_t>(row) * layer.width() + column) * 4;
}

TEST(ShaderLibrary, FindsOnlyFunctionsItNamesThatHaveCode) {
    SwiftUI::registerCompiledShader("paintSourceForTests", &paintSource);
    auto library = libraryNaming(R"({"functions": ["paintSourceForTests", "uncompiledForTests", 3]})");
    EXPECT_EQ(library.functionNames(), (std::vector<std::string>{"paintSourceForTests", "uncompiledForTests"}));
    EXPECT_TRUE(library.function("paintSourceForTests").has_value());
    EXPECT_FALSE(library.function("uncompiledForTests").has_value());
    EXPECT_FALSE(libraryNaming(R"({"functions": []})").function("paintSourceForTests").has_value());
    EXPECT_TRUE(libraryNaming("not json").functionNames().empty());
    EXPECT_TRUE(libraryNaming("").functionNames().empty());
}

TEST(OffscreenLayer, AColourEffectCoversItsRectangleWhereverItSits) {
    SwiftUI::registerCompiledShader("paintSourceForTests", &paintSource);
    auto function = libraryNaming(R"({"functions": ["paintSourceForTests"]})").function("paintSourceForTests");
    ASSERT_TRUE(function);
    OffscreenLayer layer({10, 10}, 2);
    EXPECT_EQ(layer.width(), 20);
    ASSERT_TRUE(layer.drawColorEffect(Shader(*function, {Shader::Argument::floatValue(0.5)}), {2, 3}, {4, 2},
                                      {1, 0, 0, 1}));
    EXPECT_FLOAT_EQ(pixelOf(layer, 4, 6)[3], 0.5f);  // the rectangle's first pixel
    EXPECT_FLOAT_EQ(pixelOf(layer, 11, 9)[0], 0.5f); // its last
    EXPECT_EQ(pixelOf(layer, 3, 6)[3], 0.0f);
    EXPECT_EQ(pixelOf(layer, 12, 9)[3], 0.0f);
    EXPECT_FALSE(layer.drawColorEffect(Shader(*function, {}), {0, 0}, {10, 10}, {1, 1, 1, 1}));
    // Sizes that are not positive and finite give a layer without pixels.
    EXPECT_TRUE(OffscreenLayer({std::numeric_limits<double>::quiet_NaN(), 4}, 1).isEmpty());
    EXPECT_TRUE(OffscreenLayer({4, 4}, 0).isEmpty());
}

TEST(OffscreenLayer, BlurSpreadsLightAndKeepsItsAmount) {
    OffscreenLayer layer({40, 40}, 1);
    layer.fillRoundedRect({{18, 18}, {4, 4}}, 0, {1, 1, 1, 1});
    auto total = [&] { return std::accumulate(layer.pixels().begin(), layer.pixels().end(), 0.0); };
    double before = total();
    layer.blur(0);
    EXPECT_EQ(total(), before);
    layer.blur(3);
    EXPECT_NEAR(total(), before, before * 1e-3);
    EXPECT_GT(pixelOf(layer, 14, 20)[3], 0.0f);
    EXPECT_LT(pixelOf(layer, 20, 20)[3], 1.0f);
    EXPECT_EQ(pixelOf(layer, 0, 0)[3], 0.0f);
}

TEST(OffscreenLayer, DrawingStretchesALayerOverWhatIsThere) {
    OffscreenLayer small({2, 2}, 1);
    small.fillRoundedRect({{0, 0}, {2, 2}}, 0, {0, 0, 1, 1});
    OffscreenLayer canvas({8, 8}, 1);
    canvas.fillRoundedRect({{0, 0}, {8, 8}}, 0, {1, 0, 0, 1});
    canvas.draw(small, {{2, 2}, {4, 4}});
    EXPECT_FLOAT_EQ(pixelOf(canvas, 3, 3)[2], 1.0f);
    EXPECT_FLOAT_EQ(pixelOf(canvas, 3, 3)[0], 0.0f);
    EXPECT_FLOAT_EQ(pixelOf(canvas, 0, 0)[0], 1.0f);
    EXPECT_FLOAT_EQ(pixelOf(canvas, 7, 7)[0], 1.0f);
    // A value that is not a number becomes 0 in the image, and colours never exceed their alpha.
    canvas.pixels()[0] = std::numeric_limits<float>::quiet_NaN();
    canvas.pixels()[5] = 2;
    auto image = canvas.image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixels()[0], 0);
    EXPECT_EQ(image->pixels()[5], 255);
    EXPECT_EQ(image->pixels()[7], 255);
}

TEST(OffscreenLayer, LitTilesFollowWhatWasDrawnAndClearingVisitsOnlyThem) {
    SwiftUI::registerCompiledShader("paintSourceForTests", &paintSource);
    auto function = libraryNaming(R"({"functions": ["paintSourceForTests"]})").function("paintSourceForTests");
    ASSERT_TRUE(function);
    constexpr int tile = SwiftUI::LitTiles::tileSize;
    OffscreenLayer layer({4.0 * tile, 3.0 * tile}, 1);
    EXPECT_TRUE(layer.litTiles().isEmpty());
    // An effect that does not note its pixels counts as having drawn its whole rectangle.
    ASSERT_TRUE(layer.drawColorEffect(Shader(*function, {Shader::Argument::floatValue(1)}), {tile - 2.0, 0}, {4, 4},
                                      {1, 1, 1, 1}));
    EXPECT_TRUE(layer.litTiles().isLit(0, 0));
    EXPECT_TRUE(layer.litTiles().isLit(1, 0));
    EXPECT_FALSE(layer.litTiles().isLit(2, 0));
    EXPECT_FALSE(layer.litTiles().isLit(0, 1));
    layer.fillRoundedRect({{3.0 * tile + 1, 2.0 * tile + 1}, {2, 2}}, 0, {1, 0, 0, 1});
    EXPECT_TRUE(layer.litTiles().isLit(3, 2));
    OffscreenLayer small({2, 2}, 1);
    small.fillRoundedRect({{0, 0}, {2, 2}}, 0, {0, 0, 1, 1});
    layer.draw(small, {{2.0 * tile + 4, tile + 4.0}, {2, 2}});
    EXPECT_TRUE(layer.litTiles().isLit(2, 1));
    EXPECT_FALSE(layer.litTiles().isLit(1, 1));
    layer.clear();
    EXPECT_TRUE(layer.litTiles().isEmpty());
    EXPECT_TRUE(std::all_of(layer.pixels().begin(), layer.pixels().end(), [](float value) { return value == 0; }));
    // A blur may spread anywhere.
    layer.blur(2);
    EXPECT_TRUE(layer.litTiles().isLit(1, 1));
}

} // namespace

} // namespace ShaderTests
