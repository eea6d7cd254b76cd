/*
 * These tests load a one-display world at scale 2, ask the simulated machine for images of a
 * desktop or a single window, and compare sizes and single pixels with the colour the machine
 * derives from each window's id. A fixture struct owns the machine, keeps it installed for the
 * length of a test and turns titles into window ids. Frames are in points and images in pixels, so
 * the expected numbers are doubled unless nominal resolution is asked for. The last test reads the
 * same images while a window's bounds are being animated.
 */
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"
#include "Platform/TestSupport/TestImages.hpp"

#include <gtest/gtest.h>

namespace MachineCaptureTests {

using namespace Simulator;
using Concurrency::Task;
using Concurrency::TestRuntime;

namespace {

// One 2x display with two desktops; a window on each desktop at the same place, and a smaller one in front.
const char* captureWorld = R"({
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "frame": [[0, 0], [1440, 900]], "scale": 2,
     "desktops": [{"uuid": "SPACE-A1"}, {"uuid": "SPACE-A2"}]}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Small", "frame": [[200, 200], [100, 100]], "display": 1, "desktop": 1},
                 {"title": "Main", "frame": [[100, 100], [600, 400]], "display": 1, "desktop": 1},
                 {"title": "Elsewhere", "frame": [[100, 100], [600, 400]], "display": 1, "desktop": 2}]}
  ]
})";

// A machine of that world, installed for the test.
struct CaptureMac {
    // The member initialisers have run before this body, so the machine already exists and is
    // installed when the world is loaded into it.
    CaptureMac() { World::load(*machine, nlohmann::json::parse(captureWorld)); }

    // Throws for an unknown title, so a misspelt name stops the test instead of passing an invalid
    // id on to the capture calls.
    WindowID window(const std::string& title) const {
        for (const auto& candidate : machine->windowsFrontToBack()) {
            if (candidate.title == title) {
                return candidate.id;
            }
        }
        throw std::runtime_error("no window " + title);
    }
    // The body's colour, or the title band's (three fifths as bright).
    static TestImages::RGBA colour(WindowID window, bool titleBand = false) {
        // The product is computed as an int, so it cannot overflow a byte, and the division drops
        // the fraction: 255 becomes 153, and 101 becomes 60.
        auto rgb = Machine::windowColour(window);
        auto shade = [titleBand](std::uint8_t component) { return titleBand ? component * 3 / 5 : component; };
        return TestImages::RGBA{shade(rgb[0]), shade(rgb[1]), shade(rgb[2]), 255};
    }

    std::shared_ptr<Machine> machine = Machine::make();
    // Declared after the machine because members are built in order and destroyed in reverse: the
    // installation needs the machine first and ends before it.
    Machine::Installation installation{machine};
};

} // namespace

TEST(Machine, DrawsADesktopsWindowsWhereTheyAreAtTheDisplaysScale) {
    CaptureMac mac;
    auto& machine = mac.machine;
    auto window = [&](const std::string& title) { return mac.window(title); };
    auto colour = [](WindowID id, bool titleBand = false) { return CaptureMac::colour(id, titleBand); };
    auto spaces = machine->spaces(1);
    auto image = machine->hardwareSpaceImage(spaces[0].id);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 2880u);
    EXPECT_EQ(image->height(), 1800u);
    // Points (x, y) are pixels (2x, 2y): the body, the title band along the top, the window in front.
    EXPECT_EQ(TestImages::pixelAt(image, 1200, 800), colour(window("Main")));
    // Pixel (1200, 210) is point (600, 105), 5 points below the top edge of "Main" at y 100. The
    // body check above it reads point (600, 400), clear of "Small".
    EXPECT_EQ(TestImages::pixelAt(image, 1200, 210), colour(window("Main"), true));
    // Pixel (500, 550) is point (250, 275), which lies inside both windows on this desktop, so the
    // colour shows which one is drawn on top.
    EXPECT_EQ(TestImages::pixelAt(image, 500, 550), colour(window("Small")));
    // If these two windows shared a colour, the checks on the second desktop could not tell them
    // apart.
    EXPECT_NE(colour(window("Main")), colour(window("Elsewhere")));

    // The other desktop shows its own window at the same place.
    auto other = machine->hardwareSpaceImage(spaces[1].id);
    ASSERT_TRUE(other);
    EXPECT_EQ(TestImages::pixelAt(other, 1200, 800), colour(window("Elsewhere")));
    // The point that showed "Small" on the first desktop shows "Elsewhere" here, so windows of
    // another desktop are not drawn in.
    EXPECT_EQ(TestImages::pixelAt(other, 500, 550), colour(window("Elsewhere")));
    EXPECT_FALSE(machine->hardwareSpaceImage(999999));
}

TEST(Machine, DrawsOneWindowAloneAtBestOrNominalResolution) {
    CaptureMac mac;
    auto& machine = mac.machine;
    auto main = mac.window("Main");
    auto best = machine->windowListImage(main, false);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->width(), 1200u);
    EXPECT_EQ(best->height(), 800u);
    EXPECT_EQ(best->bitmapInfo(), kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    // The window in front is not part of this one's image.
    EXPECT_EQ(TestImages::pixelAt(best, 300, 300), CaptureMac::colour(main));
    auto nominal = machine->windowListImage(main, true);
    EXPECT_EQ(nominal->width(), 600u);

    // A window without width has nothing to draw, so the answer is no image, just as for an
    // unknown id.
    machine->setWindowBounds(main, CGRectMake(100, 100, 0, 400));
    EXPECT_FALSE(machine->windowListImage(main, false));
    EXPECT_FALSE(machine->windowListImage(999999, false));

    std::vector<CaptureRequest::Kind> kinds;
    for (const auto& request : machine->captureRequests()) {
        kinds.push_back(request.kind);
    }
    // All four calls above are recorded, the two that gave no image included.
    EXPECT_EQ(kinds, std::vector<CaptureRequest::Kind>(4, CaptureRequest::Kind::windowListImage));
}

TEST(Machine, WithoutTheScreenRecordingPermissionImagesKeepTheirSizeButNotTheirPixels) {
    CaptureMac mac;
    auto& machine = mac.machine;
    // Changes one field of a copy and sets the whole back, so the other settings keep their
    // values.
    auto settings = machine->settings();
    settings.screenCaptureAllowed = false;
    machine->setSettings(settings);
    auto image = machine->windowListImage(mac.window("Main"), false);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 1200u);
    // A caller can't notice the denied permission from a null image or a wrong size; only the
    // absent pixels tell.
    EXPECT_FALSE(image->hasPixels());
    EXPECT_FALSE(machine->hardwareSpaceImage(machine->spaces(1)[0].id)->hasPixels());
}

TEST(Machine, AnAnimatedWindowIsDrawnOnItsWayWhileItsTargetIsReportedAtOnce) {
    CaptureMac mac;
    TestRuntime::run([&mac]() -> Task<void> {
        auto& machine = mac.machine;
        auto main = mac.window("Main");
        auto target = CGRectMake(100, 100, 1000, 400);
        machine->animateWindowBounds(main, target, Concurrency::milliseconds(100));
        EXPECT_EQ(machine->window(main)->bounds, target);
        EXPECT_EQ(machine->renderedWindowBounds(main), CGRectMake(100, 100, 600, 400));

        co_await Concurrency::sleep(Concurrency::milliseconds(50));
        // Half of the 100 ms has passed, so the width is halfway from 600 to 1000, that is 800.
        // The image follows the drawn width, not the reported one: 800 points give 1600 pixels.
        EXPECT_EQ(machine->renderedWindowBounds(main), CGRectMake(100, 100, 800, 400));
        EXPECT_EQ(machine->windowListImage(main, false)->width(), 1600u);

        co_await Concurrency::sleep(Concurrency::milliseconds(50));
        EXPECT_EQ(machine->renderedWindowBounds(main), target);

        // Moving the window elsewhere ends an animation at once.
        machine->animateWindowBounds(main, CGRectMake(0, 0, 400, 400), Concurrency::seconds(1));
        // The animation still had its full second to go, yet the drawn bounds are at once the new
        // ones and not a point on the old way.
        machine->setWindowBounds(main, CGRectMake(10, 10, 300, 300));
        EXPECT_EQ(machine->renderedWindowBounds(main), CGRectMake(10, 10, 300, 300));
    });
}

} // namespace MachineCaptureTests
