#include "BorderBeamKit/Container/BorderBeamParameters.hpp"
#include "BorderBeamKit/Rendering/BeamRendering.hpp"
#include "BorderBeamKit/tests/BeamTesting.hpp"
#include "Platform/ImageIO/CGImageDestination.hpp"
#include "Platform/SwiftUI/OffscreenLayer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace BeamRenderingTests {

namespace {

using namespace BorderBeamKit;

constexpr double picturesTime = 800'000'000.25;
constexpr double pictureMargin = 60;

struct BeamPicture {
    CGImageRef image;
    SwiftUI::OffscreenLayer canvas;
    CGRect card;
};

// A container around a card, as the overlay places it, at a frozen time: the glow behind the card, the card, the
// light in front. The pulse-outside beam's frame reaches beyond the card by a fiftieth of its larger side.
BeamPicture drawBeamPicture(BeamSize size, BeamColorVariant variant, BeamTheme theme) {
    BorderBeamParameters parameters;
    parameters.size = size;
    parameters.colorVariant = variant;
    parameters.theme = theme;
    parameters.spec = BorderBeamTesting::shippedBeamSpec();
    const auto& preset = parameters.spec->sizePresets.at(std::string(rawValue(size)));
    CGSize cardSize{preset.width.value_or(200), preset.height.value_or(80)};
    double widen = size == BeamSize::pulseOutside ? std::max(cardSize.width, cardSize.height) / 50 : 0;
    CGSize view{cardSize.width + 2 * widen, cardSize.height + 2 * widen};
    double scale = size == BeamSize::pulseOutside ? 1 : 2;
    auto frame = borderBeamFrame(parameters, BeamFade::resting(), true, Foundation::Date::distantPast(), picturesTime,
                                 view, SwiftUI::ColorScheme::dark, false);
    SwiftUI::OffscreenLayer canvas({view.width + 2 * pictureMargin, view.height + 2 * pictureMargin}, scale);
    CGPoint origin{pictureMargin, pictureMargin};
    drawBeamLayers(frame.behind, view, origin, canvas);
    CGRect card{{pictureMargin + widen, pictureMargin + widen}, cardSize};
    bool dark = theme != BeamTheme::light;
    canvas.fillRoundedRect(card, preset.borderRadius,
                           dark ? SwiftUI::Color::Resolved{0.11f, 0.12f, 0.14f, 1} : SwiftUI::Color::Resolved{0.96f, 0.96f, 0.97f, 1});
    drawBeamLayers(frame.inFront, view, origin, canvas);
    auto image = canvas.image();
    return {image, std::move(canvas), card};
}

void writeBeamPicture(const CGImageRef& image, const std::string& name) {
    std::filesystem::create_directories(BORDER_BEAM_PICTURES_FOLDER);
    auto url = Foundation::URL::fileURLWithPath(std::string(BORDER_BEAM_PICTURES_FOLDER) + "/" + name + ".png", false);
    auto destination = CGImageDestinationCreateWithURL(url, "public.png", 1, nullptr);
    ASSERT_NE(destination, nullptr);
    CGImageDestinationAddImage(destination, image, nullptr);
    EXPECT_TRUE(CGImageDestinationFinalize(destination)) << name;
    EXPECT_GT(std::filesystem::file_size(url.path()), 0u) << name;
}

std::array<float, 4> canvasPixel(const SwiftUI::OffscreenLayer& canvas, double x, double y) {
    auto column = static_cast<std::size_t>(x * canvas.scale());
    auto row = static_cast<std::size_t>(y * canvas.scale());
    const float* p = canvas.pixels().data() + (row * static_cast<std::size_t>(canvas.width()) + column) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Every size in both themes, and the four variants at pulse-outside, land in the build folder.
TEST(BeamRendering, PicturesOfEverySizeThemeAndVariant) {
    for (auto size : allCases<BeamSize>()) {
        for (auto theme : {BeamTheme::dark, BeamTheme::light}) {
            auto picture = drawBeamPicture(size, BeamColorVariant::colorful, theme);
            ASSERT_NE(picture.image, nullptr);
            // Light reaches the card's edge; the card's middle stays as the card was filled.
            const auto& card = picture.card;
            auto middle = canvasPixel(picture.canvas, card.origin.x + card.size.width / 2, card.origin.y + card.size.height / 2);
            EXPECT_EQ(middle[3], 1.0f);
            writeBeamPicture(picture.image, "beam-" + std::string(rawValue(size)) + "-" + std::string(rawValue(theme)));
        }
    }
    for (auto variant : allCases<BeamColorVariant>()) {
        auto picture = drawBeamPicture(BeamSize::pulseOutside, variant, BeamTheme::dark);
        // The glow lies behind the card and spills beyond it; the stroke lies over the card's edge.
        const auto& card = picture.card;
        EXPECT_GT(canvasPixel(picture.canvas, card.origin.x - 8, card.origin.y + card.size.height / 2)[3], 0.0f)
            << rawValue(variant);
        writeBeamPicture(picture.image, "beam-pulse-outside-" + std::string(rawValue(variant)));
    }
}

TEST(BeamRendering, AFrozenTimeDrawsTheSamePictureEveryTime) {
    auto first = drawBeamPicture(BeamSize::md, BeamColorVariant::sunset, BeamTheme::dark);
    auto second = drawBeamPicture(BeamSize::md, BeamColorVariant::sunset, BeamTheme::dark);
    EXPECT_TRUE(std::equal(first.canvas.pixels().begin(), first.canvas.pixels().end(), second.canvas.pixels().begin()));
    // Something is lit: the ring's bright part.
    EXPECT_TRUE(std::any_of(first.canvas.pixels().begin(), first.canvas.pixels().end(), [](float v) { return v > 0; }));
}

// A band kept from frame to frame, drawn anew band after band, holds each frame's rows as a whole clear
// canvas would, with the same lit tiles, and hands over every row once, top to bottom (the last band short).
TEST(BeamRendering, AFrameDrawnInBandsIsTheFrameOnAClearCanvas) {
    constexpr int tile = SwiftUI::LitTiles::tileSize;
    for (auto size : {BeamSize::pulseOutside, BeamSize::md}) {
        BorderBeamParameters parameters;
        parameters.size = size;
        parameters.spec = BorderBeamTesting::shippedBeamSpec();
        CGSize view{300, 130};
        SwiftUI::OffscreenLayer band({0, 0}, 1);
        BeamRasters rasters;
        for (double time : {0.0, 0.4, 0.41, 1.7}) {
            auto frame =
                borderBeamFrame(parameters, BeamFade::resting(), true, Foundation::Date::distantPast(), time,
                                view, SwiftUI::ColorScheme::dark, false);
            const auto& stack = frame.behind.empty() ? frame.inFront : frame.behind;
            SwiftUI::OffscreenLayer clear(view, 2);
            drawBeamLayers(stack, view, {0, 0}, clear);
            const std::size_t rowFloats = static_cast<std::size_t>(clear.width()) * 4;
            int nextRow = 0;
            drawBeamLayersInBands(
                stack, view, {0, 0}, view, 2, band, rasters,
                [&](const SwiftUI::OffscreenLayer& drawn, SwiftUI::PixelRows rows) {
                    ASSERT_EQ(rows.first, nextRow);
                    ASSERT_EQ(drawn.rowOffset(), rows.first);
                    nextRow = rows.end;
                    auto held = drawn.pixels().begin();
                    auto whole = clear.pixels().begin() + rows.first * rowFloats;
                    EXPECT_TRUE(std::equal(held, held + (rows.end - rows.first) * rowFloats, whole))
                        << rawValue(size) << " at " << time << ", rows from " << rows.first;
                    for (int column = 0; column < clear.litTiles().columns(); ++column) {
                        EXPECT_EQ(drawn.litTiles().isLit(column, 0),
                                  clear.litTiles().isLit(column, rows.first / tile));
                    }
                });
            EXPECT_EQ(nextRow, clear.height());
        }
    }
}

TEST(BeamRendering, ABlurredLayerSpreadsBeyondWhatItLights) {
    // A bloom ring in the band, blurred: light reaches well inside the band and outside the view.
    auto spec = BorderBeamTesting::shippedBeamSpec();
    RotateBeamConfig config;
    config.size = BeamSize::md;
    config.duration = 4;
    config.strength = 1;
    config.spec = spec;
    RotateBeamLayers rotate{config, BeamFade::resting()};
    auto stack = rotate.layerStack({240, 64}, 0, 1, beamIdentityMatrix, beamIdentityMatrix);
    ASSERT_EQ(stack.size(), 3u);
    BeamLayerStack bloomOnly{stack[2]};
    SwiftUI::OffscreenLayer canvas({240 + 40, 64 + 40}, 2);
    drawBeamLayers(bloomOnly, {240, 64}, {20, 20}, canvas);
    // At phase 0 the shipped ring's light peaks half a turn from the top: at the bottom centre.
    EXPECT_GT(canvasPixel(canvas, 20 + 120, 20 + 64 + 6)[3], 0.0f);
    EXPECT_GT(canvasPixel(canvas, 20 + 120, 20 + 64 - 10)[3], 0.0f);
    EXPECT_EQ(canvasPixel(canvas, 20 + 120, 20 + 4)[3], 0.0f);
}

} // namespace

} // namespace BeamRenderingTests
