/*
 * Tests listing and capturing windows against a simulated Mac loaded from a small JSON world.
 * CaptureMac installs the machine for the length of a test, while fetchContent and screenshot wrap
 * the callback interfaces so that a test can co_await the answer. A test usually fetches the
 * content, picks a window by its ID, builds a filter from it and takes a screenshot. Faults and
 * permissions are set on the machine before the request they should affect.
 */
#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/ScreenCaptureKit/ScreenCaptureKit.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "Platform/TestSupport/TestImages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace ScreenCaptureKitTests {

using Concurrency::CheckedContinuation;
using Concurrency::Task;
using Concurrency::TestRuntime;
using Simulator::Machine;

namespace {

// One 2x display with two desktops; Main is on the shown one, Away on the other.
const char* captureWorld = R"({
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "frame": [[0, 0], [1440, 900]], "scale": 2,
     "desktops": [{"uuid": "SPACE-A1"}, {"uuid": "SPACE-A2"}]}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Main", "frame": [[100, 100], [800, 600]], "display": 1, "desktop": 1},
                 {"title": "Away", "frame": [[100, 100], [400, 300]], "display": 1, "desktop": 2}]}
  ]
})";

// What the content callback delivered, along with the thread it ran on, so that a test can compare
// that with its own.
struct ContentAnswer {
    std::shared_ptr<SCShareableContent> content;
    std::optional<SCStreamError> error;
    std::thread::id thread;
};

// Image and error can both be empty, so the flag shows that the callback ran at all.
struct ImageAnswer {
    CGImageRef image;
    std::optional<SCStreamError> error;
    bool answered = false;
};

// Turns the callback into an awaitable: the request starts with a continuation, and the callback
// resumes it with everything it was given. The continuation must be resumed exactly once, so this
// relies on the callback running once.
Task<ContentAnswer> fetchContent(bool excludeDesktopWindows, bool onScreenWindowsOnly) {
    auto body = [=](CheckedContinuation<ContentAnswer> continuation) {
        SCShareableContent::getShareableContentExcludingDesktopWindows(
            excludeDesktopWindows, onScreenWindowsOnly,
            [continuation](std::shared_ptr<SCShareableContent> content, std::optional<SCStreamError> error) {
                // The thread ID is read inside the callback; after the co_await it would be that
                // of the test's own thread.
                continuation.resume(ContentAnswer{std::move(content), std::move(error), std::this_thread::get_id()});
            });
    };
    auto waiting = Concurrency::withCheckedContinuation<ContentAnswer>(std::move(body));
    co_return co_await std::move(waiting);
}

// The same bridge for screenshots. It scales to fit unless told otherwise, although a fresh
// SCStreamConfiguration does not.
Task<ImageAnswer> screenshot(std::shared_ptr<SCContentFilter> filter, std::size_t width, std::size_t height,
                             bool scalesToFit = true) {
    auto configuration = std::make_shared<SCStreamConfiguration>();
    configuration->setWidth(width);
    configuration->setHeight(height);
    configuration->setScalesToFit(scalesToFit);
    // Filter and configuration are captured by value, so the shared pointers keep both alive for
    // as long as the body exists.
    auto body = [filter, configuration](CheckedContinuation<ImageAnswer> continuation) {
        SCScreenshotManager::captureImageWithFilter(
            filter, configuration, [continuation](CGImageRef image, std::optional<SCStreamError> error) {
                continuation.resume(ImageAnswer{std::move(image), std::move(error), true});
            });
    };
    auto waiting = Concurrency::withCheckedContinuation<ImageAnswer>(std::move(body));
    co_return co_await std::move(waiting);
}

// A simulated Mac with the test world, installed as the current machine while this object lives.
// Tests create it before TestRuntime::run, so it outlasts the coroutine that refers to it.
struct CaptureMac {
    CaptureMac() { Simulator::World::load(*machine, nlohmann::json::parse(captureWorld)); }

    // Looks a window up by title, because IDs are given out when the world loads. Throws when
    // there is none, so a mistyped title ends the test at once.
    Simulator::WindowID window(const std::string& title) const {
        for (const auto& candidate : machine->windowsFrontToBack()) {
            if (candidate.title == title) {
                return candidate.id;
            }
        }
        throw std::runtime_error("no window " + title);
    }
    void allowScreenCapture(bool allowed) {
        // Settings are copied, changed and set again as a whole, so the other settings keep their
        // values.
        auto settings = machine->settings();
        settings.screenCaptureAllowed = allowed;
        machine->setSettings(settings);
    }

    // Must stay above the installation: members are built in order and destroyed in reverse, so
    // the machine exists before it is installed and the installation goes first. Both are ready
    // when the constructor body loads the world.
    std::shared_ptr<Machine> machine = Machine::make();
    Machine::Installation installation{machine};
};

// Finds a window in the fetched content, or null when it was left out; the tests use null to check
// the filtering.
std::shared_ptr<SCWindow> listed(const SCShareableContent& content, CGWindowID window) {
    for (const auto& candidate : content.windows()) {
        if (candidate->windowID() == window) {
            return candidate;
        }
    }
    return nullptr;
}

} // namespace

// Checks the delay, the thread, the fields of a window and its owner, and then the effect of each
// of the two filter flags.
TEST(SCShareableContent, ListsTheMachinesWindowsLaterOnAnotherThread) {
    CaptureMac mac;
    TestRuntime::run([&mac]() -> Task<void> {
        auto main = mac.window("Main");
        auto away = mac.window("Away");
        auto start = Concurrency::ContinuousClock::now();
        auto answer = co_await fetchContent(true, false);
        // Time is virtual here, so the wait can be compared with the configured delay exactly,
        // with no tolerance.
        EXPECT_EQ(Concurrency::ContinuousClock::now() - start, mac.machine->captureBehaviour().shareableContentDelay);
        EXPECT_NE(answer.thread, std::this_thread::get_id());
        CO_ASSERT_TRUE(answer.content && !answer.error);
        auto window = listed(*answer.content, main);
        CO_ASSERT_TRUE(window);
        EXPECT_EQ(window->frame(), CGRectMake(100, 100, 800, 600));
        EXPECT_EQ(window->title(), "Main");
        EXPECT_TRUE(window->isOnScreen());
        CO_ASSERT_TRUE(window->owningApplication());
        EXPECT_EQ(window->owningApplication()->bundleIdentifier(), "com.example.editor");
        // The owner's process ID is compared with the machine's own record, since the world file
        // doesn't fix it.
        EXPECT_EQ(window->owningApplication()->processID(), mac.machine->window(main)->owner);
        EXPECT_TRUE(listed(*answer.content, away));
        EXPECT_FALSE(listed(*answer.content, away)->isOnScreen());
        auto desktopLevel = [](const auto& candidate) { return candidate->windowLayer() <= kCGDesktopIconWindowLevel; };
        EXPECT_TRUE(std::none_of(answer.content->windows().begin(), answer.content->windows().end(), desktopLevel));
        CO_ASSERT_EQ(answer.content->displays().size(), 1u);
        EXPECT_EQ(answer.content->displays()[0]->width(), 1440);

        // Away is on the desktop not shown, so asking for on-screen windows only drops it, while
        // the first request listed it as off screen.
        auto onScreen = co_await fetchContent(true, true);
        EXPECT_TRUE(listed(*onScreen.content, main));
        EXPECT_FALSE(listed(*onScreen.content, away));

        auto withDesktop = co_await fetchContent(false, false);
        EXPECT_TRUE(std::any_of(withDesktop.content->windows().begin(), withDesktop.content->windows().end(),
                                desktopLevel));
        // One recorded request for each of the three fetches above.
        EXPECT_EQ(mac.machine->captureRequests().size(), 3u);
    });
}

// Covers a failure for one request, a failure that lasts until it is cleared, and a refused
// permission.
TEST(SCShareableContent, FailsOnceAlwaysOrWithoutThePermission) {
    CaptureMac mac;
    TestRuntime::run([&mac]() -> Task<void> {
        // Gives nullopt for an answer without an error, so success can be checked with
        // EXPECT_FALSE.
        auto code = [](const ContentAnswer& answer) {
            return answer.error ? std::optional(answer.error->code()) : std::nullopt;
        };
        mac.machine->failNextShareableContentRequest();
        auto failed = co_await fetchContent(true, false);
        EXPECT_FALSE(failed.content);
        EXPECT_EQ(code(failed), SCStreamErrorCode::internalError);
        EXPECT_NE(std::string(failed.error->what()).find("Code=-3811"), std::string::npos);
        // The single failure was used up by the request before, so this one succeeds with no
        // reset.
        auto next = co_await fetchContent(true, false);
        EXPECT_FALSE(code(next));

        mac.machine->setShareableContentRequestsFail(Simulator::CaptureFailure::noCaptureSource);
        // Two attempts show that this failure, unlike the one above, is not used up by a request.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto refused = co_await fetchContent(true, false);
            EXPECT_EQ(code(refused), SCStreamErrorCode::noCaptureSource);
        }
        mac.machine->setShareableContentRequestsFail(std::nullopt);
        auto again = co_await fetchContent(true, false);
        EXPECT_FALSE(code(again));

        mac.allowScreenCapture(false);
        auto declined = co_await fetchContent(true, false);
        EXPECT_EQ(code(declined), SCStreamErrorCode::userDeclined);
    });
}

// Compares the image size and a pixel's colour for a fitted, a native and a cut screenshot of the
// same window.
TEST(SCScreenshotManager, DrawsTheFiltersWindowAtTheSizeAskedFor) {
    CaptureMac mac;
    TestRuntime::run([&mac]() -> Task<void> {
        auto main = mac.window("Main");
        auto content = co_await fetchContent(true, false);
        auto filter = SCContentFilter::initWithDesktopIndependentWindow(listed(*content.content, main));
        CO_ASSERT_TRUE(filter);
        // The machine paints each window in a colour found from its ID, so a matching pixel shows
        // that the right window was drawn.
        auto rgb = Machine::windowColour(main);
        TestImages::RGBA body{rgb[0], rgb[1], rgb[2], 255};

        // Scaled to fit: the 800 × 600 point window fills as much of 400 × 400 as its proportions allow.
        auto fitted = co_await screenshot(filter, 400, 400);
        CO_ASSERT_TRUE(fitted.image && !fitted.error);
        // At scale 2 the window has 1600 × 1200 pixels. The smaller of 400 / 1600 and 400 / 1200
        // is 0.25, which gives 400 × 300; (200, 150) is the middle of that image.
        EXPECT_EQ(fitted.image->width(), 400u);
        EXPECT_EQ(fitted.image->height(), 300u);
        EXPECT_EQ(TestImages::pixelAt(fitted.image, 200, 150), body);
        auto requests = mac.machine->captureRequests();
        CO_ASSERT_EQ(requests.back().kind, Simulator::CaptureRequest::Kind::screenshot);
        EXPECT_EQ(requests.back().target, main);
        // The request records the size asked for, 400 × 400, not the 400 × 300 that was drawn.
        EXPECT_EQ(requests.back().width, 400u);
        EXPECT_EQ(requests.back().height, 400u);

        // No size: the window's own pixels. Not scaled: its own resolution, cut at the size asked for.
        auto native = co_await screenshot(filter, 0, 0);
        // 800 × 600 points at scale 2 make 1600 × 1200 pixels.
        EXPECT_EQ(native.image->width(), 1600u);
        EXPECT_EQ(native.image->height(), 1200u);
        auto cut = co_await screenshot(filter, 300, 200, false);
        EXPECT_EQ(cut.image->width(), 300u);
        // Unscaled, pixel (100, 100) lies 50 points in from the window's top-left corner, so it
        // still shows the body colour.
        EXPECT_EQ(TestImages::pixelAt(cut.image, 100, 100), body);
    });
}

// Goes through a one-time error, an answer with neither image nor error, and a window closed after
// its filter was made.
TEST(SCScreenshotManager, AnswersAFailureOrNothingWhenToldAndWhenTheWindowIsGone) {
    CaptureMac mac;
    TestRuntime::run([&mac]() -> Task<void> {
        auto main = mac.window("Main");
        auto content = co_await fetchContent(true, false);
        auto filter = SCContentFilter::initWithDesktopIndependentWindow(listed(*content.content, main));
        EXPECT_FALSE(SCContentFilter::initWithDesktopIndependentWindow(nullptr));

        mac.machine->failNextScreenshot(Simulator::ScreenshotFault::error);
        auto failed = co_await screenshot(filter, 400, 300);
        EXPECT_FALSE(failed.image);
        CO_ASSERT_TRUE(failed.error);
        EXPECT_EQ(failed.error->code(), SCStreamErrorCode::internalError);

        // The callback still runs for this fault, only with both values empty; otherwise the
        // co_await below would never finish.
        mac.machine->failNextScreenshot(Simulator::ScreenshotFault::nothing);
        auto nothing = co_await screenshot(filter, 400, 300);
        EXPECT_TRUE(nothing.answered);
        EXPECT_FALSE(nothing.image);
        EXPECT_FALSE(nothing.error);

        // Both faults were used up by the requests before, so the same filter works again.
        auto again = co_await screenshot(filter, 400, 300);
        EXPECT_TRUE(again.image);
        // The filter still holds its SCWindow, but the machine no longer knows that ID, so the
        // request is answered with noCaptureSource.
        mac.machine->closeWindow(main);
        auto gone = co_await screenshot(filter, 400, 300);
        CO_ASSERT_TRUE(gone.error);
        EXPECT_EQ(gone.error->code(), SCStreamErrorCode::noCaptureSource);
    });
}

} // namespace ScreenCaptureKitTests
