#include "Platform/Foundation/tests/TestFolder.hpp"
#include "Platform/SwiftUI/OffscreenLayer.hpp"
#include "Platform/SwiftUI/Shader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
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
    for (int row = std::max(target.firstRow, 0); row < std::min(target.endRow, target.height); ++row) {
        for (int column = 0; column < target.width; ++column) {
            double x = target.originX + (column + 0.5) / target.scale;
            double y = target.originY + (target.rowOffset + row + 0.5) / target.scale;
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

// A blur of 2 pixels is three box passes of widths 3, 3 and 5, each along the rows then down the columns, as
// running sums in double precision with clear pixels beyond the edges: whichever build of the pixel loops the
// processor runs, and however little of the layer it visits, the result is that to the bit.
TEST(OffscreenLayer, BlurIsThreeRunningBoxMeansToTheBit) {
    constexpr int size = 70;
    OffscreenLayer layer({size, size}, 1);
    layer.fillRoundedRect({{3, 4}, {30, 9}}, 4, {0.9f, 0.3f, 0.1f, 0.8f});
    layer.fillRoundedRect({{45, 40}, {6, 25}}, 2, {0.2f, 0.6f, 1, 0.5f});
    layer.fillRoundedRect({{60, 2}, {10, 3}}, 0, {1, 1, 1, 1});
    std::vector<float> expected(layer.pixels().begin(), layer.pixels().end());
    std::vector<float> passed(expected.size());
    // One pass over `count` pixels `stride` floats apart, starting at `from`.
    auto boxPass = [&](const std::vector<float>& in, std::vector<float>& out, std::size_t from,
                       std::size_t stride, int radius) {
        for (int channel = 0; channel < 4; ++channel) {
            auto at = [&](int index) { return from + static_cast<std::size_t>(index) * stride + channel; };
            double sum = 0;
            for (int index = 0; index < radius; ++index) {
                sum += in[at(index)];
            }
            for (int index = 0; index < size; ++index) {
                if (index + radius < size) {
                    sum += in[at(index + radius)];
                }
                if (index - radius - 1 >= 0) {
                    sum -= in[at(index - radius - 1)];
                }
                double mean = sum / (2.0 * radius + 1.0);
                out[at(index)] = static_cast<float>(mean > 0 ? mean : 0.0);
            }
        }
    };
    for (int radius : {1, 1, 2}) {
        for (int row = 0; row < size; ++row) {
            boxPass(expected, passed, static_cast<std::size_t>(row) * size * 4, 4, radius);
        }
        for (int column = 0; column < size; ++column) {
            boxPass(passed, expected, static_cast<std::size_t>(column) * 4, size * 4, radius);
        }
    }
    layer.blur(2);
    for (std::size_t index = 0; index < expected.size(); ++index) {
        ASSERT_EQ(layer.pixels()[index], expected[index])
            << "pixel " << index / 4 << ", channel " << index % 4;
    }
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

// A stretch over a clear canvas is the bilinear sample of the layer, clear beyond its edges, mixed across and
// then down in single precision: to the bit, at the columns near the layer's edges and between them, and
// where the rectangle reaches past the canvas. The layer is lit everywhere, or (sparse) in runs that differ
// from one source row to the next, so that the columns a pair of source rows reaches are not the last pair's.
TEST(OffscreenLayer, StretchingSamplesTheLayerBilinearlyToTheBit) {
    // Each row's lit columns [first, end) in the sparse layer.
    constexpr std::array<std::array<int, 2>, 5> sparseRuns{{{0, 2}, {6, 9}, {0, 0}, {2, 6}, {8, 9}}};
    for (bool sparse : {false, true}) {
        SCOPED_TRACE(sparse ? "sparse" : "lit everywhere");
        OffscreenLayer light({9, 5}, 1);
        auto source = light.pixels();
        for (std::size_t index = 0; index < source.size(); index += 4) {
            const auto [first, end] = sparseRuns[index / 4 / 9];
            const auto column = static_cast<int>(index / 4 % 9);
            if (sparse && (column < first || column >= end)) {
                continue;
            }
            const float alpha = static_cast<float>((index / 4 * 37 % 11) + 1) / 12;
            source[index] = alpha * static_cast<float>(index / 4 % 3) / 2;
            source[index + 1] = alpha * 0.25f;
            source[index + 2] = alpha * static_cast<float>(index / 4 % 5) / 4;
            source[index + 3] = alpha;
        }
        const auto at = [&](int x, int y, int channel) {
            return x < 0 || y < 0 || x >= light.width() || y >= light.height()
                       ? 0.0f
                       : source[(static_cast<std::size_t>(y) * light.width() + x) * 4 + channel];
        };
        for (const CGRect& rect : {CGRect{{3.3, 2.6}, {41.5, 27.2}}, CGRect{{-6.25, -4}, {70, 33.5}}}) {
            OffscreenLayer canvas({48, 32}, 1);
            canvas.draw(light, rect);
            const double stepX = light.width() / rect.size.width;
            const double stepY = light.height() / rect.size.height;
            int compared = 0;
            for (int row = 0; row < canvas.height(); ++row) {
                for (int column = 0; column < canvas.width(); ++column) {
                    const double sx = (column + 0.5 - rect.origin.x) * stepX - 0.5;
                    const double sy = (row + 0.5 - rect.origin.y) * stepY - 0.5;
                    if (column + 0.5 < rect.origin.x || column + 0.5 >= rect.origin.x + rect.size.width ||
                        row + 0.5 < rect.origin.y || row + 0.5 >= rect.origin.y + rect.size.height) {
                        continue;
                    }
                    const int x0 = static_cast<int>(std::floor(sx));
                    const int y0 = static_cast<int>(std::floor(sy));
                    const auto fx = static_cast<float>(sx - x0);
                    const auto fy = static_cast<float>(sy - y0);
                    for (int channel = 0; channel < 4; ++channel) {
                        const float upper = at(x0, y0, channel) * (1 - fx) + at(x0 + 1, y0, channel) * fx;
                        const float lower =
                            at(x0, y0 + 1, channel) * (1 - fx) + at(x0 + 1, y0 + 1, channel) * fx;
                        const float expected = upper * (1 - fy) + lower * fy;
                        ASSERT_EQ(pixelOf(canvas, column, row)[channel], expected)
                            << "at " << column << ", " << row << " channel " << channel;
                    }
                    ++compared;
                }
            }
            EXPECT_GT(compared, 800);
        }
    }
}

TEST(OffscreenLayer, DrawingBandByBandDrawsWhatOneDrawingDoes) {
    SwiftUI::registerCompiledShader("paintSourceForTests", &paintSource);
    auto function =
        libraryNaming(R"({"functions": ["paintSourceForTests"]})").function("paintSourceForTests");
    ASSERT_TRUE(function);
    // A blurred light stretched over a canvas that already holds some, and an effect over both.
    OffscreenLayer light({30, 20}, 0.5);
    light.fillRoundedRect({{4, 4}, {12, 6}}, 2, {0.2f, 0.4f, 0.9f, 0.9f});
    light.blur(3);
    auto drawn = [&](const std::vector<SwiftUI::PixelRows>& bands) {
        OffscreenLayer canvas({90, 40}, 2);
        canvas.fillRoundedRect({{50, 4}, {30, 30}}, 6, {1, 0.5f, 0, 1});
        for (auto rows : bands) {
            canvas.draw(light, {{3.3, -2.1}, {70.4, 38.7}}, rows);
            canvas.drawColorEffect(Shader(*function, {Shader::Argument::floatValue(0.25)}), {20, 9.5},
                                   {40, 21}, {1, 1, 1, 1}, rows);
        }
        return canvas;
    };
    auto whole = drawn({{}});
    for (const auto& bands :
         std::vector<std::vector<SwiftUI::PixelRows>>{{{0, 32}, {32, 64}, {64, 80}},
                                                      {{0, 1}, {1, 33}, {33, 47}, {47, 1000}},
                                                      {{-5, 40}, {40, 79}, {79, 80}}}) {
        auto banded = drawn(bands);
        EXPECT_TRUE(std::equal(banded.pixels().begin(), banded.pixels().end(), whole.pixels().begin()));
        for (int row = 0; row < whole.litTiles().rows(); ++row) {
            for (int column = 0; column < whole.litTiles().columns(); ++column) {
                EXPECT_EQ(banded.litTiles().isLit(column, row), whole.litTiles().isLit(column, row));
            }
        }
    }
    // Clearing a row of tiles clears it alone.
    whole.clearTileRows(1, 2);
    EXPECT_FALSE(whole.litTiles().isLit(1, 1));
    EXPECT_TRUE(whole.litTiles().isLit(1, 0));
    EXPECT_EQ(pixelOf(whole, 40, 40)[3], 0.0f);
    EXPECT_GT(pixelOf(whole, 40, 30)[3], 0.0f);
}

// A layer laid over tiles that were clear (their zeros taken as known) draws what it draws over lit tiles
// that hold zeros, stretched or shrunk (where neighbouring runs overlap), split into bands or not.
TEST(OffscreenLayer, DrawingOverClearTilesIsDrawingOverZeros) {
    OffscreenLayer light({40, 24}, 1);
    light.fillRoundedRect({{3, 3}, {10, 4}}, 1, {0.9f, 0.3f, 0.1f, 0.7f});
    light.fillRoundedRect({{16, 2}, {1, 20}}, 0, {0.1f, 0.3f, 0.9f, 1});
    light.fillRoundedRect({{19, 5}, {12, 12}}, 5, {0.5f, 0.5f, 0.5f, 0.5f});
    for (CGRect rect :
         {CGRect{{1.5, 2.25}, {87, 51}}, CGRect{{10, 6}, {11.3, 7.1}}, CGRect{{-30, -8}, {160, 70}}}) {
        OffscreenLayer clear({100, 60}, 2);
        OffscreenLayer zeros({100, 60}, 2);
        // Lit everywhere, every pixel still zero.
        zeros.fillRoundedRect({{0, 0}, {100, 60}}, 0, {1, 1, 1, 0});
        clear.draw(light, rect, {0, 50});
        clear.draw(light, rect, {50, 1000});
        zeros.draw(light, rect);
        EXPECT_TRUE(std::equal(clear.pixels().begin(), clear.pixels().end(), zeros.pixels().begin(),
                               [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }))
            << rect.origin.x;
        EXPECT_FALSE(clear.litTiles().isEmpty());
    }
}

// Drawn anew, a row of tiles holds what clearing it and drawing over it would: the stretch where it reaches,
// and nothing of the last frame elsewhere.
TEST(OffscreenLayer, DrawingAnewReplacesTheLastFrame) {
    OffscreenLayer light({40, 24}, 1);
    light.fillRoundedRect({{3, 3}, {10, 4}}, 1, {0.9f, 0.3f, 0.1f, 0.7f});
    light.fillRoundedRect({{19, 5}, {12, 12}}, 5, {0.5f, 0.5f, 0.5f, 0.5f});
    for (CGRect rect : {CGRect{{1.5, 2.25}, {87, 51}}, CGRect{{10, 6}, {11.3, 7.1}},
                        CGRect{{-30, -8}, {160, 70}}, CGRect{{40, 20}, {0, 0}}}) {
        // The last frame: light in some tiles the new one reaches and some it does not.
        auto lastFrame = [] {
            OffscreenLayer canvas({100, 60}, 2);
            canvas.fillRoundedRect({{2, 2}, {96, 10}}, 3, {0.2f, 0.9f, 0.2f, 1});
            canvas.fillRoundedRect({{70, 30}, {20, 25}}, 0, {0.9f, 0.9f, 0.2f, 0.6f});
            return canvas;
        };
        OffscreenLayer anew = lastFrame();
        OffscreenLayer cleared = lastFrame();
        auto stretch = anew.stretch(light, rect);
        for (int tileRow = 0; tileRow < anew.litTiles().rows(); ++tileRow) {
            anew.drawAnew(stretch, {tileRow * SwiftUI::LitTiles::tileSize,
                                    (tileRow + 1) * SwiftUI::LitTiles::tileSize});
        }
        cleared.clear();
        cleared.draw(light, rect);
        EXPECT_TRUE(std::equal(anew.pixels().begin(), anew.pixels().end(), cleared.pixels().begin(),
                               [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }))
            << rect.origin.x;
        for (int row = 0; row < cleared.litTiles().rows(); ++row) {
            for (int column = 0; column < cleared.litTiles().columns(); ++column) {
                EXPECT_EQ(anew.litTiles().isLit(column, row), cleared.litTiles().isLit(column, row));
            }
        }
    }
}

// Rows of 8-bit pixels, four at a time, come out as the pixels do one by one, whatever the values.
TEST(OffscreenLayer, EightBitRowsAreTheirPixelsOneByOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const std::vector<float> values{
        0,         -0.0f,      1,          0.5f,  2,      -1,     nan,          infinity,
        -infinity, 0.5f / 255, 1.5f / 255, 0.25f, 0.999f, 1e-30f, 127.5f / 255, 0.75f};
    // Also light too faint to show, but for two alphas of half a step and more, and a colour beyond its faint
    // alpha.
    const std::vector<float> faint{0,           1e-30f,     0.4f / 255, 0.3f / 255,
                                   0.49f / 255, 0.2f / 255, -1,         0.1f / 255};
    std::vector<float> mixed;
    std::vector<float> faintRow;
    for (std::size_t index = 0; index < 4 * 61; ++index) {
        mixed.push_back(values[(index * 7 + index / 5) % values.size()]);
        faintRow.push_back(index == 4 * 9 + 3 || index == 4 * 30 ? 0.5f / 255
                           : index == 4 * 50 + 3                 ? 2.0f / 255
                                                                 : faint[index % faint.size()]);
    }
    for (const auto& row : {mixed, faintRow}) {
        for (int count : {1, 3, 4, 5, 61}) {
            std::vector<std::uint32_t> argb(static_cast<std::size_t>(count));
            OffscreenLayer::storeEightBitARGBRow(row.data(), count, argb.data());
            for (int index = 0; index < count; ++index) {
                std::uint8_t rgba[4];
                OffscreenLayer::storeEightBitPixel(row.data() + static_cast<std::size_t>(index) * 4, rgba);
                std::uint32_t expected = static_cast<std::uint32_t>(rgba[3]) << 24 |
                                         static_cast<std::uint32_t>(rgba[0]) << 16 |
                                         static_cast<std::uint32_t>(rgba[1]) << 8 | rgba[2];
                EXPECT_EQ(argb[static_cast<std::size_t>(index)], expected) << count << ": " << index;
            }
        }
    }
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
