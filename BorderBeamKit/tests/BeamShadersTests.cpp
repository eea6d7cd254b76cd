#include "BorderBeamKit/Layers/BeamLayerSupport.hpp"
#include "BorderBeamKit/Rendering/BeamRendering.hpp"
#include "BorderBeamKit/Shaders/BeamShaders.hpp"
#include "BorderBeamKit/tests/BeamTesting.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"
#include "Platform/SwiftUI/OffscreenLayer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

namespace BeamShadersTests {

namespace {

using namespace BorderBeamKit;
using Argument = SwiftUI::Shader::Argument;
using BorderBeamTesting::floats;

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
const SwiftUI::Color::Resolved opaqueWhite{1, 1, 1, 1};

// A blob of [width, height, x, y, r, g, b] that is opaque at its centre and falls to 0 at its edge.
std::vector<float> shaderBlob(float w, float h, float x, float y, float r, float g, float b) {
    return {w, h, x, y, r, g, b, 1, 0.5f, 0.75f, 0.8f, 0.5f, 1, 0};
}

std::vector<Argument> blobArguments(double fill, double clip, std::vector<float> blobs, double opacity = 1,
                                    std::vector<float> matrix = floats({1, 0, 0, 0, 1, 0, 0, 0, 1})) {
    return {Argument::float2(0, 0),       Argument::float2(100, 60),        Argument::floatValue(0),
            Argument::floatValue(4),      Argument::floatValue(fill),       Argument::floatValue(0),
            Argument::floatValue(clip),   Argument::floatArray(floats({0, 0, 1, 1, 0.5, 0.5, 0})),
            Argument::floatArray(blobs),  Argument::floatArray(matrix),     Argument::floatValue(opacity)};
}

// The 14 arguments of a rotate layer of 100 × 60 with a square corner, a 4-point band, no mask and no shadow.
std::vector<Argument> rotateArguments(float phase, double kind, std::vector<float> gradient, std::vector<float> ring) {
    return {Argument::float2(100, 60),       Argument::floatValue(phase),
            Argument::floatValue(0),         Argument::floatValue(4),
            Argument::floatValue(kind),      Argument::floatValue(0),
            Argument::floatArray(std::move(gradient)), Argument::floatArray(std::move(ring)),
            Argument::floatValue(0),         Argument::floatArray(std::vector<float>{}),
            Argument::floatArray(floats({1, 0, 0, 0, 1, 0, 0, 0, 1})), Argument::floatValue(1),
            Argument::color({0, 0, 0, 0}),   Argument::floatValue(0)};
}

// Draws a shader on a 120 × 80 layer with the 100 × 60 rectangle at (10, 10); false when it refused.
bool drawShader(const std::string& name, std::vector<Argument> arguments, SwiftUI::OffscreenLayer& layer) {
    auto function = beamShaderFunction(name);
    EXPECT_TRUE(function.has_value());
    return layer.drawColorEffect(SwiftUI::Shader(*function, std::move(arguments)), {10, 10}, {100, 60}, opaqueWhite);
}

// The premultiplied colour of the pixel whose centre is at (x, y) of the rectangle.
std::array<float, 4> pixelAt(const SwiftUI::OffscreenLayer& layer, double x, double y) {
    int column = static_cast<int>(std::floor(x + 10));
    int row = static_cast<int>(std::floor(y + 10));
    const float* p = layer.pixels().data() + (static_cast<std::size_t>(row) * layer.width() + column) * 4;
    return {p[0], p[1], p[2], p[3]};
}

bool allClear(const SwiftUI::OffscreenLayer& layer) {
    for (float value : layer.pixels()) {
        if (value != 0) {
            return false;
        }
    }
    return true;
}

TEST(BeamShaders, ABandLayerLightsOnlyItsBand) {
    SwiftUI::OffscreenLayer layer({120, 80}, 1);
    // One blob larger than the layer: only the masks decide what lights.
    ASSERT_TRUE(drawShader("beamBlobLayer", blobArguments(0, 0, shaderBlob(400, 400, 50, 30, 1, 0.5, 0)), layer));
    for (auto [x, y] : std::vector<std::pair<double, double>>{{1.5, 30}, {98.5, 30}, {50, 1.5}, {50, 58.5}, {2.5, 2.5}}) {
        EXPECT_GT(pixelAt(layer, x, y)[3], 0.5f) << x << ", " << y;
    }
    for (auto [x, y] : std::vector<std::pair<double, double>>{{6.5, 30}, {50, 30}, {50, 6.5}, {-5, 30}, {50, 65}}) {
        EXPECT_EQ(pixelAt(layer, x, y)[3], 0.0f) << x << ", " << y;
    }
    // The colour goes through the matrix: red and green swapped.
    SwiftUI::OffscreenLayer swapped({120, 80}, 1);
    ASSERT_TRUE(drawShader("beamBlobLayer",
                           blobArguments(0, 0, shaderBlob(400, 400, 50, 30, 1, 0.5, 0), 1, floats({0, 1, 0, 1, 0, 0, 0, 0, 1})),
                           swapped));
    auto plain = pixelAt(layer, 1.5, 30);
    auto turned = pixelAt(swapped, 1.5, 30);
    EXPECT_NEAR(turned[0], plain[1], 1e-5);
    EXPECT_NEAR(turned[1], plain[0], 1e-5);

    // The rotate set's border layer lights the band too.
    SwiftUI::OffscreenLayer ring({120, 80}, 1);
    auto rotate = rotateArguments(0, 0, floats({400, 400, 0.5, 0.5, 1, 0, 0, 1}), floats({0, 1, 1, 1}));
    ASSERT_TRUE(drawShader("beamRotateLayer", rotate, ring));
    EXPECT_GT(pixelAt(ring, 1.5, 30)[3], 0.5f);
    EXPECT_EQ(pixelAt(ring, 50, 30)[3], 0.0f);
}

TEST(BeamShaders, OnlyTheTilesABandCrossesCountAsLit) {
    struct Case {
        const char* function;
        std::vector<Argument> arguments;
    };
    const std::vector<Case> cases = {
        {"beamBlobLayer", blobArguments(0, 0, shaderBlob(400, 400, 50, 30, 1, 0.5, 0))},
        {"beamRotateLayer", rotateArguments(0, 0, floats({400, 400, 0.5, 0.5, 1, 0, 0, 1}), floats({0, 1, 1, 1}))}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.function);
        // 480 × 320 pixels: tiles of 32 pixels are 8 points; the band is points 10 to 14 from the layer's edges.
        SwiftUI::OffscreenLayer layer({120, 80}, 4);
        ASSERT_TRUE(drawShader(entry.function, entry.arguments, layer));
        const auto& tiles = layer.litTiles();
        EXPECT_TRUE(tiles.isLit(1, 5));  // the left band
        EXPECT_FALSE(tiles.isLit(7, 5)); // the middle
        EXPECT_FALSE(tiles.isLit(0, 0)); // outside the rectangle
        // Every pixel drawn lies in a lit tile.
        for (int row = 0; row < layer.height(); ++row) {
            for (int column = 0; column < layer.width(); ++column) {
                if (layer.pixels()[(static_cast<std::size_t>(row) * layer.width() + column) * 4 + 3] != 0) {
                    ASSERT_TRUE(tiles.isLit(column / SwiftUI::LitTiles::tileSize, row / SwiftUI::LitTiles::tileSize))
                        << column << ", " << row;
                }
            }
        }
        // Drawn band by band, over bands that split tiles, the same pixels and the same lit tiles.
        SwiftUI::OffscreenLayer banded({120, 80}, 4);
        auto function = beamShaderFunction(entry.function);
        ASSERT_TRUE(function.has_value());
        for (SwiftUI::PixelRows rows : {SwiftUI::PixelRows{0, 45}, {45, 46}, {46, 1000}}) {
            ASSERT_TRUE(banded.drawColorEffect(SwiftUI::Shader(*function, entry.arguments), {10, 10},
                                               {100, 60}, opaqueWhite, rows));
        }
        EXPECT_TRUE(std::equal(banded.pixels().begin(), banded.pixels().end(), layer.pixels().begin()));
        for (int row = 0; row < tiles.rows(); ++row) {
            for (int column = 0; column < tiles.columns(); ++column) {
                EXPECT_EQ(banded.litTiles().isLit(column, row), tiles.isLit(column, row))
                    << column << ", " << row;
            }
        }
        layer.clear();
        EXPECT_TRUE(allClear(layer));
        EXPECT_TRUE(layer.litTiles().isEmpty());
    }
    // Nothing drawn, nothing lit.
    SwiftUI::OffscreenLayer layer({120, 80}, 4);
    ASSERT_TRUE(drawShader("beamBlobLayer", blobArguments(0, 0, shaderBlob(400, 400, 50, 30, 1, 0.5, 0), 0), layer));
    EXPECT_TRUE(layer.litTiles().isEmpty());
}

TEST(BeamShaders, BlobsFallFromTheirCentreAndAFillLayerKeepsToTheRectangle) {
    SwiftUI::OffscreenLayer layer({120, 80}, 1);
    ASSERT_TRUE(drawShader("beamBlobLayer", blobArguments(1, 1, shaderBlob(40, 20, 30.5, 30.5, 0, 0, 1)), layer));
    EXPECT_NEAR(pixelAt(layer, 30.5, 30.5)[3], 1, 1e-3);
    EXPECT_NEAR(pixelAt(layer, 30.5, 30.5)[2], 1, 1e-3);
    // Halfway out along the width the alpha is the first stop's.
    EXPECT_NEAR(pixelAt(layer, 40.5, 30.5)[3], 0.75, 1e-3);
    EXPECT_EQ(pixelAt(layer, 51, 30.5)[3], 0.0f); // beyond the ellipse
    // A side blob is turned a quarter: now tall.
    auto side = shaderBlob(40, 20, 30.5, 30.5, 0, 0, 1);
    side[13] = 1;
    SwiftUI::OffscreenLayer turned({120, 80}, 1);
    ASSERT_TRUE(drawShader("beamBlobLayer", blobArguments(1, 1, side), turned));
    EXPECT_EQ(pixelAt(turned, 45.5, 30.5)[3], 0.0f);
    EXPECT_GT(pixelAt(turned, 30.5, 45.5)[3], 0.0f);
}

// Empty arrays are legal arguments; they light nothing (or, for a mask, mask nothing).
TEST(BeamShaders, EmptyArraysAreAccepted) {
    SwiftUI::OffscreenLayer layer({120, 80}, 1);
    EXPECT_TRUE(drawShader("beamBlobLayer", blobArguments(1, 0, {}), layer));
    EXPECT_TRUE(allClear(layer));
    std::vector<float> none;
    auto rotate = [&](double kind, std::vector<float> gradient, std::vector<float> ring) {
        return rotateArguments(0.25, kind, std::move(gradient), std::move(ring));
    };
    EXPECT_TRUE(drawShader("beamRotateLayer", rotate(1, none, none), layer));
    EXPECT_TRUE(drawShader("beamRotateLayer", rotate(2, none, none), layer));
    EXPECT_TRUE(allClear(layer));
    // The bloom's light comes from the ring stops alone.
    EXPECT_TRUE(drawShader("beamRotateLayer", rotate(2, none, floats({0, 1, 1, 1})), layer));
    EXPECT_FALSE(allClear(layer));
}

TEST(BeamShaders, ZeroOpacityAndNumbersThatAreNotFiniteDrawNothing) {
    auto blob = shaderBlob(400, 400, 50, 30, 1, 1, 1);
    struct Case {
        const char* name;
        std::vector<Argument> arguments;
    };
    auto nanBlob = blob;
    nanBlob[2] = notANumber;
    auto infiniteBlob = blob;
    infiniteBlob[0] = std::numeric_limits<float>::infinity();
    auto withRadius = [&](float radius) {
        auto arguments = blobArguments(0, 0, blob);
        arguments[2] = Argument::floatValue(radius);
        return arguments;
    };
    const Case cases[] = {
        {"opacity 0", blobArguments(0, 0, blob, 0)},
        {"negative opacity", blobArguments(0, 0, blob, -1)},
        {"opacity not a number", blobArguments(0, 0, blob, notANumber)},
        {"a blob position not a number", blobArguments(0, 0, nanBlob)},
        {"an infinite blob", blobArguments(0, 0, infiniteBlob)},
        {"a matrix not a number", blobArguments(0, 0, blob, 1, floats({notANumber, 0, 0, 0, 1, 0, 0, 0, 1}))},
        {"a radius not a number", withRadius(notANumber)},
    };
    for (const auto& entry : cases) {
        SwiftUI::OffscreenLayer layer({120, 80}, 1);
        EXPECT_TRUE(drawShader("beamBlobLayer", entry.arguments, layer)) << entry.name;
        EXPECT_TRUE(allClear(layer)) << entry.name;
    }
    // Only the blob that is not finite goes; the others still draw.
    auto mixed = nanBlob;
    auto good = shaderBlob(30, 30, 50, 30, 1, 1, 1);
    mixed.insert(mixed.end(), good.begin(), good.end());
    SwiftUI::OffscreenLayer layer({120, 80}, 1);
    EXPECT_TRUE(drawShader("beamBlobLayer", blobArguments(1, 1, mixed), layer));
    EXPECT_GT(pixelAt(layer, 50, 30)[3], 0.9f);
    // A rotate phase that is not a number (a duration of 0) draws nothing.
    SwiftUI::OffscreenLayer rotateLayer({120, 80}, 1);
    auto rotate = rotateArguments(notANumber, 0, floats({400, 400, 0.5, 0.5, 1, 0, 0, 1}), floats({0, 1, 1, 1}));
    EXPECT_TRUE(drawShader("beamRotateLayer", rotate, rotateLayer));
    EXPECT_TRUE(allClear(rotateLayer));
}

TEST(BeamShaders, ArgumentsOfTheWrongShapeAreRefused) {
    SwiftUI::OffscreenLayer layer({120, 80}, 1);
    auto arguments = blobArguments(0, 0, {});
    arguments.pop_back();
    EXPECT_FALSE(drawShader("beamBlobLayer", arguments, layer));
    arguments = blobArguments(0, 0, {});
    arguments[1] = Argument::floatValue(100);
    EXPECT_FALSE(drawShader("beamBlobLayer", arguments, layer));
    arguments = blobArguments(0, 0, {});
    arguments[9] = Argument::floatArray(floats({1, 0, 0}));
    EXPECT_FALSE(drawShader("beamBlobLayer", arguments, layer));
    EXPECT_FALSE(drawShader("beamRotateLayer", blobArguments(0, 0, {}), layer));
    EXPECT_TRUE(allClear(layer));
}

// A library without a function the layers name draws nothing for them and says so once.
TEST(BeamShaders, AMissingFunctionDrawsNothingAndIsLoggedOnce) {
    resetBeamFaultLogForTesting();
    auto folder = makeTestFolder("beam-library").appendingPathComponent("Deskloom_BorderBeamKit.bundle", true);
    std::filesystem::create_directories(folder.path());
    std::ofstream(folder.path() + "/default.metallib") << R"({"functions": ["beamRotateLayer"]})";
    auto library = SwiftUI::ShaderLibrary::bundle(*Foundation::Bundle::atURL(folder));
    EXPECT_FALSE(library.function("beamBlobLayer").has_value());
    const std::string message = "the shader library has no function \"beamBlobLayer\"";
    long before = BorderBeamTesting::beamLogCount(message);
    BeamLayerStack layers{{"beamBlobLayer", blobArguments(0, 0, shaderBlob(400, 400, 50, 30, 1, 1, 1)), {100, 60}, 0, {1, 1}}};
    SwiftUI::OffscreenLayer canvas({120, 80}, 1);
    drawBeamLayers(layers, {100, 60}, {10, 10}, canvas, library);
    drawBeamLayers(layers, {100, 60}, {10, 10}, canvas, library);
    EXPECT_TRUE(allClear(canvas));
    EXPECT_EQ(BorderBeamTesting::beamLogCount(message), before + 1);
    // The same layer with the module's own library lights its band.
    drawBeamLayers(layers, {100, 60}, {10, 10}, canvas);
    EXPECT_FALSE(allClear(canvas));
    // A bundle without a library file has an empty library.
    EXPECT_TRUE(SwiftUI::ShaderLibrary::bundle(*Foundation::Bundle::atURL(makeTestFolder("beam-no-library")))
                    .functionNames()
                    .empty());
}

} // namespace

} // namespace BeamShadersTests
