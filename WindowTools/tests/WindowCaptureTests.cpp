/*
 * Tests taking pictures of windows on a simulated machine that logs the capture requests it
 * receives and can be told to fail the next one. The first group calls the capture functions
 * directly; its retry test feeds scripted images instead of real captures. The second group goes
 * through a capturer object, which fits the image to a limit, asks for a screenshot and falls back
 * to the window list image. Coroutine bodies run inside TestRuntime::run, and elapsed times are
 * compared exactly. The request log lives as long as the machine, so a test that counts requests
 * may have to clear it first.
 */
#include "CaptureMac.hpp"

#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/TestSupport/TestImages.hpp"
#include "WindowTools/Capture/WindowCapture.hpp"
#include "WindowTools/Capture/WindowCapturer.hpp"
#include "WindowTools/Geometry/AXUIElement+Geometry.hpp"

#include <cmath>
#include <limits>

namespace WindowToolsTesting {
namespace WindowCaptureTests {

namespace WT = WindowTools;
using Concurrency::Task;
using Concurrency::TestRuntime;
using Kind = Simulator::CaptureRequest::Kind;

namespace {

// The parameters are taken by value so that the coroutine frame owns them after the calling lambda
// has returned. The counter is shared, so successive calls walk through the list, and at() throws
// if there are more captures than scripted images.
Task<CGImageRef> nextImage(std::vector<CGImageRef> images, std::shared_ptr<int> count) {
    co_return images.at(static_cast<std::size_t>((*count)++));
}

// Takes the three colour components the simulator paints the window with and adds full opacity, so
// the result can be compared directly with a sampled pixel.
TestImages::RGBA bodyColour(CGWindowID window) {
    auto rgb = Simulator::Machine::windowColour(window);
    return TestImages::RGBA{rgb[0], rgb[1], rgb[2], 255};
}

} // namespace

// The fixture gives the test suite its name, which is also the name of the class under test; that
// class is therefore written with the WT prefix throughout.
class WindowCapture : public CaptureMac {};

// The retry loop stops at the first matching image and otherwise after three captures, when the
// latest non-empty image is returned. An empty capture uses up one of the three but does not
// displace an image kept earlier.
TEST_F(WindowCapture, CapturesAgainWhileTheProportionsDoNotMatchTheFrame) {
    // The frame is 800 × 600 (4:3); images of its proportions within 0.03 match.
    auto image = [](std::size_t width, std::size_t height) { return std::make_shared<const CGImage>(width, height); };
    auto matching = image(800, 600);
    // Against 800 / 600 = 1.333, this image's 816 / 600 = 1.360 is 0.027 away and passes, while
    // 830 / 600 = 1.383 below is 0.050 away and does not.
    auto close = image(816, 600);
    auto wide = image(830, 600);
    auto wider = image(1000, 600);
    // The three mismatching images are separate objects, so comparing the returned pointer tells
    // which of the captures was kept.
    auto widest = image(1200, 600);
    struct Case {
        const char* name;
        std::vector<CGImageRef> captures;
        CGImageRef expected;
        int captureCount;
        int waitedMilliseconds;
    };
    // Each mismatching image costs a pause of 100 ms, even the last one, and an empty capture
    // costs none. So three mismatches wait 300 ms, two mismatches and an empty capture 200 ms, and
    // one mismatch with two empty captures 100 ms.
    const Case cases[] = {
        {"a matching image", {matching}, matching, 1, 0},
        {"within the tolerance", {close}, close, 1, 0},
        {"a mismatch, then a match", {wide, matching}, matching, 2, 100},
        {"three mismatches: the third after its own pause", {wide, wider, widest}, widest, 3, 300},
        {"an empty last capture: the latest earlier image", {wide, wider, nullptr}, wider, 3, 200},
        {"an empty capture after a mismatch keeps it", {wide, nullptr, nullptr}, wide, 3, 100},
        {"empty captures are repeated at once", {nullptr, nullptr, matching}, matching, 3, 0},
        {"nothing at all", {nullptr, nullptr, nullptr}, nullptr, 3, 0},
    };
    for (const auto& test : cases) {
        TestRuntime::run([&test]() -> Task<void> {
            auto count = std::make_shared<int>(0);
            // The closure holds its own copy of the images but shares the counter with the test,
            // which reads it after the loop has ended.
            WT::WindowCapture::CaptureOperation capture = [images = test.captures, count] {
                return nextImage(images, count);
            };
            auto start = Concurrency::ContinuousClock::now();
            auto result = co_await WT::WindowCapture::captureWithAspectRetry(CGRectMake(10, 20, 800, 600), capture);
            EXPECT_EQ(result, test.expected) << test.name;
            EXPECT_EQ(*count, test.captureCount) << test.name;
            // The scripted captures take no time themselves, so the elapsed time is the sum of the
            // pauses and can be compared for equality.
            EXPECT_EQ(Concurrency::ContinuousClock::now() - start, Concurrency::milliseconds(test.waitedMilliseconds))
                << test.name;
        });
    }
}

// Sizes that cannot be used give an empty image without any request, fractions are cut off, and a
// screenshot that brings no image raises an error.
TEST_F(WindowCapture, AsksForScreenshotsOfWholePixelsOnly) {
    TestRuntime::run([this]() -> Task<void> {
        auto main = window("Main");
        auto filter = co_await WT::SCShareableContentManager::shared()->contentFilter(main);
        CO_ASSERT_TRUE(filter);
        constexpr double infinity = std::numeric_limits<double>::infinity();
        // One side out of range is enough for a refusal: zero, negative, not a number and infinite
        // are each paired with a usable other side.
        const std::pair<double, double> refused[] = {
            {0, 300}, {400, -1}, {std::nan(""), 300}, {400, infinity},
        };
        for (auto [width, height] : refused) {
            auto image = co_await WT::WindowCapture::screenshot(filter, width, height);
            EXPECT_FALSE(image) << width << " x " << height;
        }
        // Checked after the loop, so it covers all four refused sizes at once.
        EXPECT_TRUE(requests(Kind::screenshot).empty());

        // The fractions are dropped, not rounded: 400.9 becomes 400, where rounding would give
        // 401.
        auto image = co_await WT::WindowCapture::screenshot(filter, 400.9, 300.2);
        CO_ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), 400u);
        auto asked = requests(Kind::screenshot);
        CO_ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].width, 400u);
        EXPECT_EQ(asked[0].height, 300u);

        // An empty answer to a valid request is an exception, unlike the refused sizes above, so a
        // caller can tell a failed screenshot from a size that was not worth asking for.
        machine->failNextScreenshot(Simulator::ScreenshotFault::nothing);
        bool threw = false;
        try {
            co_await WT::WindowCapture::screenshot(filter, 400, 300);
        } catch (const SCStreamError&) {
            threw = true;
        }
        EXPECT_TRUE(threw);
    });
}

TEST_F(WindowCapture, TheWindowServersImagesShowTheWindowWhereItIs) {
    auto main = window("Main");
    auto listImage = WT::WindowCapture::windowListImage(main);
    ASSERT_TRUE(listImage);
    EXPECT_EQ(listImage->width(), 1600u);
    EXPECT_EQ(listImage->height(), 1200u);
    // Pixel (800, 600) is the centre of the 1600 × 1200 image, well inside the window's body.
    EXPECT_EQ(TestImages::pixelAt(listImage, 800, 600), bodyColour(main));

    auto hardware = WT::WindowCapture::hardwareWindowImage(main, {});
    ASSERT_TRUE(hardware);
    EXPECT_EQ(hardware->width(), 1600u);

    auto desktop = WT::WindowCapture::hardwareSpaceImage(*machine->currentSpace(1), {});
    ASSERT_TRUE(desktop);
    // The desktop image covers the whole display, 2880 pixels or 1440 points at two pixels per
    // point, so the window has to be looked up at its place on the screen.
    EXPECT_EQ(desktop->width(), 2880u);
    // The window's middle, (500, 400) in points.
    EXPECT_EQ(TestImages::pixelAt(desktop, 1000, 800), bodyColour(main));
    // An unknown desktop gives no image, yet the request still reaches the window server; that is
    // why two desktop requests are counted below although only one brought an image.
    EXPECT_FALSE(WT::WindowCapture::hardwareSpaceImage(424242, {}));
    EXPECT_EQ(requests(Kind::hardwareWindowImage).size(), 1u);
    EXPECT_EQ(requests(Kind::hardwareSpaceImage).size(), 2u);
}

// MARK: - The capturer

class WindowCapturer : public CaptureMac {
protected:
    // GoogleTest builds a new fixture for each test, so no test starts with a capturer that
    // another one has used.
    std::shared_ptr<WT::WindowCapturer> capturer = WT::WindowCapturer::make();

    // Awaits the capture here instead of handing on its task, which keeps the local element alive
    // in this coroutine's frame until the capture has finished.
    Task<CGImageRef> capture(CGSize limit, bool fallbackToAppIcon = false) {
        auto element = windowElement("Main");
        co_return co_await capturer->captureWindowImage(element, window("Main"), limit, fallbackToAppIcon);
    }
};

// Permission is checked before anything is requested, so the log stays empty both with and without
// the icon fallback.
TEST_F(WindowCapturer, WithoutScreenRecordingAccessGivesTheApplicationsIconOrNothing) {
    allowScreenCapture(false);
    TestRuntime::run([this]() -> Task<void> {
        auto nothing = co_await capture(CGSizeMake(100, 50), false);
        EXPECT_FALSE(nothing);
        auto icon = co_await capture(CGSizeMake(100, 50), true);
        CO_ASSERT_TRUE(icon);
        // The square icon is fitted into 100 × 50 by the shorter side, which gives 50 × 50.
        EXPECT_EQ(icon->width(), 50u);
        EXPECT_EQ(icon->height(), 50u);
        // An opaque pixel in the middle shows that the icon was really drawn and is not just an
        // empty bitmap of the right size.
        EXPECT_EQ(TestImages::pixelAt(icon, 25, 25).a, 255);
        EXPECT_TRUE(machine->captureRequests().empty());
    });
}

// The smaller of the two side ratios decides the scale, with 1 as its upper bound. For the limit
// 400 × 400 the ratios are 400 / 1600 = 0.25 and 400 / 1200 = 0.33, so 0.25 gives 400 × 300; for
// 4000 × 4000 both exceed 1 and the full 1600 × 1200 is kept.
TEST_F(WindowCapturer, AsksForTheScreenshotAtTheFittedPixelSizeNeverLarger) {
    struct Case {
        CGSize limit;
        std::size_t width;
        std::size_t height;
    };
    // The 800 × 600 point window on a 2x screen is 1600 × 1200 pixels.
    const Case cases[] = {{{400, 400}, 400, 300}, {{4000, 4000}, 1600, 1200}};
    for (const auto& test : cases) {
        // Cleared on each pass so that the single screenshot counted below belongs to this pass.
        // The check after the loop then sees the second pass alone.
        machine->clearCaptureRequests();
        TestRuntime::run([this, &test]() -> Task<void> {
            auto image = co_await capture(test.limit);
            CO_ASSERT_TRUE(image);
            EXPECT_EQ(image->width(), test.width);
            EXPECT_EQ(image->height(), test.height);
            EXPECT_EQ(TestImages::pixelAt(image, test.width / 2, test.height / 2), bodyColour(window("Main")));
            auto asked = requests(Kind::screenshot);
            CO_ASSERT_EQ(asked.size(), 1u);
            // The request itself already has the fitted size, so the image is not taken large and
            // reduced afterwards.
            EXPECT_EQ(asked[0].width, test.width);
            EXPECT_EQ(asked[0].height, test.height);
            EXPECT_TRUE(requests(Kind::windowListImage).empty());
        });
    }
    // The filter came from the cache the second time.
    EXPECT_TRUE(requests(Kind::shareableContent).empty());
}

// One zero side is enough to give nothing, whatever the other side allows.
TEST_F(WindowCapturer, GivesNothingForAZeroLimitOrAFrameOnNoScreen) {
    TestRuntime::run([this]() -> Task<void> {
        auto narrow = co_await capture(CGSizeMake(0, 400));
        auto low = co_await capture(CGSizeMake(400, 0));
        EXPECT_FALSE(narrow);
        EXPECT_FALSE(low);

        // On no desktop, the window's frame cannot be placed on a screen.
        machine->setWindowSpaces(window("Main"), {});
        // Clears what the setup may have logged, so the empty log below shows that an unplaced
        // window is given up before any request.
        machine->clearCaptureRequests();
        auto unplaced = co_await capture(CGSizeMake(400, 400));
        EXPECT_FALSE(unplaced);
        EXPECT_TRUE(machine->captureRequests().empty());
    });
}

// With the full screen attribute set, the capturer goes straight to the window list image: no
// screenshot, and no second attempt when the proportions differ.
TEST_F(WindowCapturer, AFullScreenWindowTakesTheWindowListImageOnce) {
    auto main = window("Main");
    machine->setAccessibilityAttribute(pidOf("com.example.editor"), *machine->windowElement(main), "AXFullScreen",
                                       CFValue(true));
    TestRuntime::run([this, main]() -> Task<void> {
        // Proportions that would not pass the check are kept as they come.
        machine->animateWindowBounds(main, CGRectMake(100, 100, 1200, 600), Concurrency::seconds(10));
        auto image = co_await capture(CGSizeMake(400, 400));
        CO_ASSERT_TRUE(image);
        // The frame is reported as 1200 × 600, or 2.0, while the slow animation leaves the image
        // at about its old 4:3. The result is 400 × 300, or 1.333, far outside the tolerance, and
        // is accepted all the same.
        EXPECT_EQ(image->width(), 400u);
        EXPECT_EQ(image->height(), 300u);
        auto all = machine->captureRequests();
        CO_ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].kind, Kind::windowListImage);
        EXPECT_EQ(all[0].target, main);
    });
}

// Two captures started together must wait at the same time: the second joins the content fetch of
// the first instead of starting its own.
TEST_F(WindowCapturer, TwoCapturesInterleaveWhileTheyWaitAndShareOneFetch) {
    auto other = addWindow("Other", CGRectMake(300, 300, 400, 400));
    TestRuntime::run([this, other]() -> Task<void> {
        auto element = ::AXUIElement::make(::AXUIElement::Kind::element, pidOf("com.example.editor"),
                                           *machine->windowElement(other));
        // Both operations are locals of this coroutine, so what they capture stays alive until the
        // two results have been awaited below.
        auto captureMain = [this]() -> Task<CGImageRef> { co_return co_await capture(CGSizeMake(400, 400)); };
        auto captureOther = [this, element, other]() -> Task<CGImageRef> {
            co_return co_await capturer->captureWindowImage(element, other, CGSizeMake(400, 400), false);
        };
        auto start = Concurrency::ContinuousClock::now();
        auto first = Concurrency::spawn(Concurrency::MainActor::shared(), captureMain);
        auto second = Concurrency::spawn(Concurrency::MainActor::shared(), captureOther);
        // Awaiting the first result before the second puts the captures in no order, since both
        // have been spawned by now.
        auto mainImage = co_await first.value();
        auto otherImage = co_await second.value();
        EXPECT_TRUE(mainImage);
        EXPECT_TRUE(otherImage);
        // One fetch and then the screenshots side by side, not one capture after the other.
        auto behaviour = machine->captureBehaviour();
        EXPECT_EQ(Concurrency::ContinuousClock::now() - start,
                  behaviour.shareableContentDelay + behaviour.screenshotDelay);
        // Equal times alone would not rule out two parallel fetches, so the fetches are counted as
        // well.
        EXPECT_EQ(fetchCount(), 1u);
    });
}

// The first image is taken while the window is still changing and fails the proportion check. The
// pause of 100 ms is as long as the animation, so the second capture finds the final size.
TEST_F(WindowCapturer, AWindowStillResizingIsCapturedAgainUntilItsImageMatches) {
    TestRuntime::run([this]() -> Task<void> {
        // Accessibility reports 1200 × 600 at once; the image follows over 100 ms.
        machine->animateWindowBounds(window("Main"), CGRectMake(100, 100, 1200, 600), Concurrency::milliseconds(100));
        auto image = co_await capture(CGSizeMake(4000, 4000));
        CO_ASSERT_TRUE(image);
        // 1200 × 600 points at two pixels per point make 2400 × 1200, below the limit of 4000, so
        // nothing is scaled down.
        EXPECT_EQ(image->width(), 2400u);
        EXPECT_EQ(image->height(), 1200u);
        auto asked = requests(Kind::screenshot);
        CO_ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[1].width, 2400u);
        EXPECT_EQ(asked[1].height, 1200u);
        EXPECT_TRUE(requests(Kind::windowListImage).empty());
    });
}

// Whichever step of the screenshot path fails, the capturer logs one error and takes the window
// list image within the same attempt.
TEST_F(WindowCapturer, AScreenCaptureFailureIsLoggedAndTheWindowListImageTakesItsPlace) {
    const std::string logLine = "SCCaptureCleanWindow(screen:axFrame:windowId:limitSize:) -> Error "
                                "Domain=com.apple.ScreenCaptureKit.SCStreamErrorDomain Code=-3811";
    struct Case {
        const char* name;
        std::function<void(Simulator::Machine&)> fail;
        // The number of screenshot requests expected: 0 when the filter lookup fails, since there
        // is then nothing to take a screenshot with, and 1 when the screenshot itself fails.
        std::size_t screenshots;
    };
    const Case cases[] = {
        {"the filter lookup fails", [](auto& mac) { mac.failNextShareableContentRequest(); }, 0},
        {"the screenshot fails", [](auto& mac) { mac.failNextScreenshot(Simulator::ScreenshotFault::error); }, 1},
        {"the screenshot answers nothing",
         [](auto& mac) { mac.failNextScreenshot(Simulator::ScreenshotFault::nothing); }, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        reset();
        machine->clearCaptureRequests();
        // The fault applies to the next request of its kind, so it is set after the reset and just
        // before the capture it is meant for.
        test.fail(*machine);
        // The log is compared with its count from before the capture, because earlier cases have
        // already written the same line.
        auto before = logged(logLine);
        TestRuntime::run([this, &test]() -> Task<void> {
            auto image = co_await capture(CGSizeMake(400, 400));
            CO_ASSERT_TRUE(image);
            EXPECT_EQ(image->width(), 400u);
            EXPECT_EQ(image->height(), 300u);
            // In the same attempt: its proportions match, so there is no second one.
            EXPECT_EQ(requests(Kind::screenshot).size(), test.screenshots);
            EXPECT_EQ(requests(Kind::windowListImage).size(), 1u);
            // The window list image comes last in the log: it follows the failed request and is
            // not taken in advance.
            EXPECT_EQ(machine->captureRequests().back().kind, Kind::windowListImage);
        });
        EXPECT_EQ(logged(logLine), before + 1);
    }
}

// The limit of 50000 exceeds both sides, so source and target sizes in the warning are equal: an
// image is converted even when it need not shrink.
TEST_F(WindowCapturer, AnImageThatCannotBeRescaledIsReturnedAsItIsWithAWarning) {
    const std::string warning = "preparedImage(_:limitSize:) -> Window capture image preparation failed; using raw "
                                "image sourceSize: (40000.0, 30000.0) targetSize: (40000.0, 30000.0) "
                                "bitsPerComponent: 8 bitsPerPixel: 32";
    auto before = logged(warning);
    TestRuntime::run([this]() -> Task<void> {
        // Far too many pixels to convert.
        auto huge = std::make_shared<const CGImage>(40000, 30000);
        auto prepared = co_await capturer->preparedImage(huge, CGSizeMake(50000, 50000));
        // Compares pointers: the caller gets the very image it passed in, not a copy.
        EXPECT_EQ(prepared, huge);

        // An ordinary image still goes through: 200 / 400 = 0.5 is the smaller ratio, which gives
        // 200 × 150. It adds no warning, so the count at the end rises by one for both calls.
        auto reduced = co_await capturer->preparedImage(TestImages::solidImage(400, 300, TestImages::red),
                                                        CGSizeMake(200, 200));
        CO_ASSERT_TRUE(reduced);
        EXPECT_EQ(reduced->width(), 200u);
        EXPECT_EQ(reduced->height(), 150u);
    });
    EXPECT_EQ(logged(warning), before + 1);
}

TEST_F(WindowCapturer, ACancelledCaptureEndsWithNothing) {
    TestRuntime::run([this]() -> Task<void> {
        auto operation = [this]() -> Task<CGImageRef> { co_return co_await capture(CGSizeMake(400, 400)); };
        auto pending = Concurrency::spawn(Concurrency::MainActor::shared(), operation);
        // The pause lets the spawned capture get started, so the cancellation reaches it under
        // way.
        co_await Concurrency::sleep(Concurrency::milliseconds(5));
        pending.cancel();
        // Cancellation shows as an empty image, not as an exception, so this await needs no
        // handler.
        auto image = co_await pending.value();
        EXPECT_FALSE(image);
    });
}

} // namespace WindowCaptureTests
} // namespace WindowToolsTesting
