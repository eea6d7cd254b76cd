#include "BorderBeamKit/BeamColorMatrix.hpp"
#include "BorderBeamKit/BeamCurves.hpp"

#include <gtest/gtest.h>

namespace BeamCurvesTests {

namespace {

using namespace BorderBeamKit;

TEST(BeamEase, MatchesTheCurvesToFourPlaces) {
    struct Case {
        double (*curve)(double);
        double input;
        double expected;
    };
    const Case cases[] = {
        {beamEase, 0.25, 0.4085},      {beamEase, 0.5, 0.8024},       {beamEase, 0.75, 0.9604},
        {beamEaseInOut, 0.25, 0.1291}, {beamEaseInOut, 0.5, 0.4998},  {beamEaseInOut, 0.75, 0.8709},
        {beamEase, -1, 0},             {beamEase, 2, 1},              {beamEaseInOut, 0, 0},
        {beamEaseInOut, 1, 1},
    };
    for (const auto& entry : cases) {
        EXPECT_NEAR(entry.curve(entry.input), entry.expected, 0.00005) << entry.input;
    }
    // The fixed number of halvings leaves the middle of the symmetric curve just short of 0.5.
    EXPECT_NE(beamEaseInOut(0.5), 0.5);
}

TEST(BeamColorMatrix, IdentityBrightnessAndGreyRows) {
    auto expectMatrix = [](const BeamColorMatrix& actual, const std::array<double, 9>& expected) {
        for (std::size_t index = 0; index < 9; ++index) {
            EXPECT_NEAR(actual[index], expected[index], 1e-6) << index;
        }
    };
    expectMatrix(beamColorMatrix(0, 1, 1), {1, 0, 0, 0, 1, 0, 0, 0, 1});
    expectMatrix(beamColorMatrix(0, 0.5, 1), {0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5});
    expectMatrix(beamColorMatrix(0, 1, 0), {0.213, 0.715, 0.072, 0.213, 0.715, 0.072, 0.213, 0.715, 0.072});
    // A full turn of the hue is no turn; the luminance weights survive any rotation (each row sums to one).
    expectMatrix(beamColorMatrix(360, 1, 1), {1, 0, 0, 0, 1, 0, 0, 0, 1});
    auto turned = beamColorMatrix(120, 1, 1);
    for (int row = 0; row < 3; ++row) {
        EXPECT_NEAR(turned[row * 3] + turned[row * 3 + 1] + turned[row * 3 + 2], 1.0, 1e-6);
    }
    // The product is taken in the order given: saturation after the hue.
    auto product = multiply3x3(saturationMatrix(0.5), hueRotationMatrix(40));
    auto combined = beamColorMatrix(40, 1, 0.5);
    for (std::size_t index = 0; index < 9; ++index) {
        EXPECT_NEAR(combined[index], product[index], 1e-6);
    }
}

} // namespace

} // namespace BeamCurvesTests
