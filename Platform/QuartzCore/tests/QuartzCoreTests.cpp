/*
 * Tests layers, animations, display links and filters, most of them against a virtual clock. A
 * timed test runs a coroutine under TestRuntime, moves time on by sleeping, then compares the
 * model value, the presentation value and the calls counted so far. Animations and display links
 * share the ticks of CAAnimationDriver::shared(), so many tests also check whether it is ticking,
 * and an animation or link left active could disturb a later test. The filter test needs no clock;
 * the state it shares is which private classes and filter types are available, and it restores
 * that at its end.
 */
#include "Platform/Concurrency/NextTimerDeadline.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/QuartzCore/QuartzCore.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace QuartzCoreTests {

using Concurrency::Task;
using Concurrency::TestRuntime;

// std::get throws when the value holds another type than double, so a presentation value of the
// wrong type fails the test instead of being converted.
double number(const CAValue& value) { return std::get<double>(value); }

// Follows one implicit opacity animation from commit to rest: the model jumps to 0 at once, the
// shown value travels from 1 to 0 in 0.4 s, and afterwards the driver stops ticking.
TEST(CALayer, AnAnimationEndsOnItsValueAfterItsVirtualDurationThenNothingIsScheduled) {
    TestRuntime::run([]() -> Task<void> {
        auto layer = CALayer::layer();
        int redraws = 0;
        int completions = 0;
        layer->setDisplayObserver([&] { ++redraws; });

        CATransaction::begin();
        // Duration and completion block are set before the opacity, so that the animation this
        // change creates falls under both.
        CATransaction::setAnimationDuration(0.4);
        CATransaction::setCompletionBlock([&] { ++completions; });
        layer->setOpacity(0);
        CATransaction::commit();

        // The model value is final at once; what is shown starts where it was.
        EXPECT_EQ(layer->opacity(), 0);
        // Nothing set the opacity before, so 1 is the layer's starting value, still shown because
        // no virtual time has passed since the commit.
        EXPECT_EQ(number(layer->presentationValueForKey("opacity")), 1);
        EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"opacity"});
        EXPECT_TRUE(CAAnimationDriver::shared().isTicking());

        // 200 ms is half of the 0.4 s duration, so about half the way from 1 to 0 should be shown.
        co_await Concurrency::sleep(Concurrency::milliseconds(200));
        double halfway = number(layer->presentationValueForKey("opacity"));
        EXPECT_NEAR(halfway, 0.5, 0.05);
        EXPECT_EQ(completions, 0);

        // 200 + 250 = 450 ms, which is 50 ms past the end and leaves room for the tick that
        // finishes the animation.
        co_await Concurrency::sleep(Concurrency::milliseconds(250));
        EXPECT_EQ(number(layer->presentationValueForKey("opacity")), 0);
        EXPECT_TRUE(layer->animationKeys().empty());
        EXPECT_EQ(completions, 1);
        EXPECT_FALSE(CAAnimationDriver::shared().isTicking());

        // Idle costs nothing: no tick and no redraw however long nothing moves.
        auto ticks = CAAnimationDriver::shared().tickCount();
        // The redraw count is taken only after the animation has ended, since the redraws made
        // while it ran are expected.
        int settled = redraws;
        co_await Concurrency::sleep(Concurrency::seconds(30));
        EXPECT_EQ(CAAnimationDriver::shared().tickCount(), ticks);
        EXPECT_EQ(redraws, settled);
    });
}

// Goes through the conditions for an implicit animation: none without an open transaction, none
// with actions disabled, and for a view-backed layer none until the transaction allows it.
TEST(CALayer, ChangesOutsideATransactionOrWithActionsDisabledDoNotAnimate) {
    TestRuntime::run([]() -> Task<void> {
        auto layer = CALayer::layer();
        layer->setCornerRadius(12);
        EXPECT_TRUE(layer->animationKeys().empty());

        CATransaction::begin();
        CATransaction::setDisableActions(true);
        layer->setCornerRadius(4);
        CATransaction::commit();
        EXPECT_TRUE(layer->animationKeys().empty());

        // A view's layer animates only while implicit animation is allowed.
        layer->setViewBacked(true);
        // The same open transaction gets two changes: the one to 8 comes before implicit animation
        // is allowed and adds no animation, the one to 10 comes after and does.
        CATransaction::begin();
        layer->setCornerRadius(8);
        EXPECT_TRUE(layer->animationKeys().empty());
        CATransaction::setAllowsImplicitAnimation(true);
        layer->setCornerRadius(10);
        EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"cornerRadius"});
        CATransaction::commit();
        // One second outlasts the implicit animation, so the shown radius has reached the model
        // value 10 and the driver is idle for the next test.
        co_await Concurrency::sleep(Concurrency::seconds(1));
        EXPECT_EQ(number(layer->presentationValueForKey("cornerRadius")), 10);
        EXPECT_FALSE(CAAnimationDriver::shared().isTicking());
    });
}

// Runs one explicit animation per row and samples it at three fixed times, covering repeats,
// reversal and what is shown once the animation is over.
TEST(CAAnimation, TimingRepeatsReversalAndFillAsATable) {
    struct Case {
        const char* name;
        float repeatCount;
        bool autoreverses;
        bool removed;
        std::string fillMode;
        // Presentation values at 0.5 s, 1.25 s and 5 s of a 1-second animation from 0 to 10.
        double at05;
        double at125;
        double atEnd;
    };
    // At 1.25 s, "once" is over and shows the model's 100; "twice" is 0.25 into its second pass,
    // so 0.25 × 10 = 2.5; "there and back" is 0.25 into its way back, so 10 − 2.5 = 7.5; "kept at
    // its end" holds its final 10.
    const std::vector<Case> cases{
        {"once", 0, false, true, kCAFillModeRemoved, 5, 100, 100},
        {"twice", 2, false, true, kCAFillModeRemoved, 5, 2.5, 100},
        {"there and back", 0, true, true, kCAFillModeRemoved, 5, 7.5, 100},
        {"kept at its end", 0, false, false, kCAFillModeForwards, 5, 10, 10},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TestRuntime::run([&]() -> Task<void> {
            auto layer = CALayer::layer();
            // The model value 100 lies outside the animated range 0 to 10, so a sample shows
            // clearly whether the animation or the model is being presented.
            layer->setValueForKey("cornerRadius", 100.0);
            auto animation = CABasicAnimation::animationWithKeyPath("cornerRadius");
            animation->fromValue = 0.0;
            animation->toValue = 10.0;
            animation->duration = 1;
            animation->repeatCount = test.repeatCount;
            animation->autoreverses = test.autoreverses;
            animation->isRemovedOnCompletion = test.removed;
            animation->fillMode = test.fillMode;
            int stops = 0;
            animation->didStop = [&](bool finished) {
                EXPECT_TRUE(finished);
                ++stops;
            };
            // The start is read before the animation is added, and each wait runs to an absolute
            // time from it, so the samples don't drift with the length of the earlier waits.
            auto start = Concurrency::ContinuousClock::now();
            layer->addAnimation(animation, "radius");
            co_await Concurrency::sleepUntil(start + Concurrency::milliseconds(500));
            // With no timing function set, progress is expected to be linear: 0.5 s of 1 s gives
            // exactly 5, hence the tight tolerance.
            EXPECT_NEAR(number(layer->presentationValueForKey("cornerRadius")), test.at05, 1e-9);
            co_await Concurrency::sleepUntil(start + Concurrency::milliseconds(1250));
            EXPECT_NEAR(number(layer->presentationValueForKey("cornerRadius")), test.at125, 1e-9);
            co_await Concurrency::sleepUntil(start + Concurrency::seconds(5));
            EXPECT_EQ(number(layer->presentationValueForKey("cornerRadius")), test.atEnd);
            // didStop runs once for the whole animation, however many passes it makes; the longest
            // rows last 2 s, well before this sample at 5 s.
            EXPECT_EQ(stops, 1);
            EXPECT_FALSE(CAAnimationDriver::shared().isTicking());
        });
    }
}

// Checks that keyframes are spaced by their key times rather than evenly, and that removing an
// animation early reports it as unfinished.
TEST(CAAnimation, KeyframesFollowTheirKeyTimesAndARemovedAnimationStopsUnfinished) {
    TestRuntime::run([]() -> Task<void> {
        auto layer = CAGradientLayer::layer();
        auto locations = CAKeyframeAnimation::animationWithKeyPath("locations");
        locations->values = {std::vector<double>{0, 0}, std::vector<double>{0, 1}, std::vector<double>{1, 1}};
        // One key time for each value: the first segment takes 0.8 s and the second 0.2 s. At 0.4
        // s the second location is 0.4 / 0.8 = 0.5; at 0.9 s the first is (0.9 − 0.8) / 0.2 = 0.5.
        locations->keyTimes = {0, 0.8, 1};
        locations->duration = 1;
        auto start = Concurrency::ContinuousClock::now();
        layer->addAnimation(locations, "iris");
        co_await Concurrency::sleepUntil(start + Concurrency::milliseconds(400));
        auto shown = std::get<std::vector<double>>(layer->presentationValueForKey("locations"));
        EXPECT_NEAR(shown[0], 0, 1e-9);
        EXPECT_NEAR(shown[1], 0.5, 1e-9);
        co_await Concurrency::sleepUntil(start + Concurrency::milliseconds(900));
        shown = std::get<std::vector<double>>(layer->presentationValueForKey("locations"));
        EXPECT_NEAR(shown[0], 0.5, 1e-9);

        // The optional tells a callback that never ran from one that ran with false.
        std::optional<bool> finished;
        auto fade = CABasicAnimation::animationWithKeyPath("opacity");
        fade->toValue = 0.0;
        fade->duration = 10;
        fade->didStop = [&](bool done) { finished = done; };
        layer->addAnimation(fade, "fade");
        // No wait stands between the removal and the check, so didStop must have run before
        // removeAnimationForKey returns.
        layer->removeAnimationForKey("fade");
        EXPECT_EQ(finished, false);
        // Two seconds is far less than the fade's 10, so the driver can be idle here only because
        // the removal ended it; the keyframes finished at 1 s.
        co_await Concurrency::sleep(Concurrency::seconds(2));
        EXPECT_FALSE(CAAnimationDriver::shared().isTicking());
    });
}

// Takes one link through its states: created, added, paused, resumed and invalidated, counting its
// calls in each.
TEST(CADisplayLink, TicksOnlyWhileAddedAndNotPaused) {
    TestRuntime::run([]() -> Task<void> {
        int calls = 0;
        CADisplayLink link([&](CADisplayLink& fired) {
            ++calls;
            EXPECT_NEAR(fired.targetTimestamp() - fired.timestamp(), 1.0 / 60, 1e-9);
        });
        co_await Concurrency::sleep(Concurrency::milliseconds(100));
        EXPECT_EQ(calls, 0);
        link.addToRunLoop();
        co_await Concurrency::sleep(Concurrency::milliseconds(1000));
        // One second at 60 ticks a second gives 60 calls; one either way is allowed for where the
        // first and last tick fall.
        EXPECT_GE(calls, 59);
        EXPECT_LE(calls, 61);
        link.setPaused(true);
        int paused = calls;
        co_await Concurrency::sleep(Concurrency::milliseconds(500));
        // At most the tick already scheduled when it paused.
        EXPECT_EQ(calls, paused);
        EXPECT_FALSE(CAAnimationDriver::shared().isTicking());
        link.setPaused(false);
        co_await Concurrency::sleep(Concurrency::milliseconds(100));
        EXPECT_GT(calls, paused);
        link.invalidate();
        // Adding an invalidated link again must have no effect: invalidation is final, so the
        // driver stays idle.
        link.addToRunLoop();
        co_await Concurrency::sleep(Concurrency::milliseconds(100));
        EXPECT_FALSE(CAAnimationDriver::shared().isTicking());
    });
}

TEST(CADisplayLink, ARunEndingWithATickPendingDoesNotStopTheNextRunsTicks) {
    // The first run ends while the link's tick is pending; the run's end drops that timer.
    {
        // Declared outside the run so that it is still added when the run ends. 5 ms is shorter
        // than a frame of about 16.7 ms, so its first tick is still pending then.
        CADisplayLink left([](CADisplayLink&) {});
        TestRuntime::run([&]() -> Task<void> {
            left.addToRunLoop();
            co_await Concurrency::sleep(Concurrency::milliseconds(5));
            EXPECT_TRUE(CAAnimationDriver::shared().isTicking());
        });
        left.invalidate();
    }
    TestRuntime::run([]() -> Task<void> {
        int calls = 0;
        CADisplayLink link([&](CADisplayLink&) { ++calls; });
        link.addToRunLoop();
        co_await Concurrency::sleep(Concurrency::milliseconds(500));
        // 500 ms holds 30 frames. If the driver still counted on the dropped timer, it would
        // schedule no new one and this would stay 0.
        EXPECT_GE(calls, 29);
        link.invalidate();
    });
}

TEST(CADisplayLink, ATickScheduledBetweenRunsComesWithinAFrameOfTheNextRun) {
    // A run leaves the clock a minute on; work outside any run then schedules a tick from there, and the next run
    // sets the clock back to its start.
    TestRuntime::run([]() -> Task<void> { co_await Concurrency::sleep(Concurrency::seconds(60)); });
    {
        CADisplayLink left([](CADisplayLink&) {});
        // Adding is enough to schedule a tick; the link is then invalidated, so only the driver's
        // own state can carry over into the next run.
        left.addToRunLoop();
        left.invalidate();
    }
    TestRuntime::run([]() -> Task<void> {
        int calls = 0;
        CADisplayLink link([&](CADisplayLink&) { ++calls; });
        link.addToRunLoop();
        co_await Concurrency::sleep(Concurrency::milliseconds(100));
        // 100 ms holds 6 frames, and one may be lost at the edges. A tick still due at the old
        // clock's minute would leave no calls here.
        EXPECT_GE(calls, 5);
        link.invalidate();
    });
}

// An ambient link turns as any other, but its ticks are no work pending until a content link or an animation
// shares them, and are again once that has gone.
TEST(CADisplayLink, AnAmbientLinksTicksAreNoWorkUntilContentSharesThem) {
    TestRuntime::run([]() -> Task<void> {
        int ambientCalls = 0;
        CADisplayLink spinner([&](CADisplayLink&) { ++ambientCalls; }, CADisplayLink::Kind::ambient);
        spinner.addToRunLoop();
        co_await Concurrency::sleep(Concurrency::milliseconds(500));
        EXPECT_GE(ambientCalls, 29);
        EXPECT_TRUE(CAAnimationDriver::shared().isTicking());
        // The spinner keeps the driver ticking, yet no deadline is reported, so code that waits
        // for pending work isn't held up by it.
        EXPECT_FALSE(Concurrency::nextTimerDeadline().has_value());

        int contentCalls = 0;
        auto content = std::make_unique<CADisplayLink>([&](CADisplayLink&) { ++contentCalls; });
        content->addToRunLoop();
        auto next = Concurrency::nextTimerDeadline();
        // The shared tick now counts as work, and it must be due within one frame from now.
        EXPECT_TRUE(next && *next <= Concurrency::Runtime::now() +
                                       Concurrency::seconds(CAAnimationDriver::frameInterval));
        co_await Concurrency::sleep(Concurrency::milliseconds(100));
        EXPECT_GE(contentCalls, 5);
        // Destroying the link, without invalidate(), must also take it off the driver. The 50 ms
        // that follow cover about three frames in which the ticks turn ambient again.
        content.reset();
        co_await Concurrency::sleep(Concurrency::milliseconds(50));
        EXPECT_FALSE(Concurrency::nextTimerDeadline().has_value());
        const int before = ambientCalls;
        co_await Concurrency::sleep(Concurrency::milliseconds(100));
        EXPECT_GE(ambientCalls, before + 5);
        spinner.invalidate();
    });
}

// Finds the private classes by factory and by runtime lookup, then hides a filter type and whole
// classes to check that both ways answer null.
TEST(CAFilter, FoundByNameAndMissingOnDemand) {
    // Its destructor restores availability even when a failed ASSERT returns early, so hidden
    // classes don't leak into later tests.
    struct Restore {
        ~Restore() { CAPrivateClasses::reset(); }
    } restore;
    auto blur = CAFilter::filterWithType("variableBlur");
    ASSERT_NE(blur, nullptr);
    blur->setValueForKey("inputRadius", 20.0);
    EXPECT_EQ(blur->valueForKey("inputRadius"), CAValue(20.0));
    EXPECT_EQ(CAFilter::filterWithType("noSuchFilter"), nullptr);

    // Through the runtime, as code that finds the class by name does.
    Class filterClass = NSClassFromString("CAFilter");
    ASSERT_NE(filterClass, nullptr);
    // Calls the class method as a runtime caller would: the receiver goes first, here an empty
    // std::any, then the arguments as a list. The result comes back as std::any and must be turned
    // into an object before the cast.
    auto made = class_getClassMethodImplementation(filterClass, sel_registerName("filterWithType:"))(
        std::any(), {std::any(std::string("gaussianBlur"))});
    auto filter = std::dynamic_pointer_cast<CAFilter>(objc_objectFromAny(made));
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->type(), "gaussianBlur");
    EXPECT_EQ(object_getClass(filter), filterClass);

    CAPrivateClasses::setFilterTypeAvailable("variableBlur", false);
    EXPECT_EQ(CAFilter::filterWithType("variableBlur"), nullptr);
    EXPECT_NE(CAFilter::filterWithType("gaussianBlur"), nullptr);

    // Hiding a class affects the name lookup and the C++ factories alike, even for gaussianBlur,
    // whose filter type is still available.
    CAPrivateClasses::setClassAvailable(CAPrivateClasses::filterClassName, false);
    CAPrivateClasses::setClassAvailable(CAPrivateClasses::backdropLayerClassName, false);
    EXPECT_EQ(NSClassFromString("CAFilter"), nullptr);
    EXPECT_EQ(NSClassFromString("CABackdropLayer"), nullptr);
    EXPECT_EQ(CAFilter::filterWithType("gaussianBlur"), nullptr);
    EXPECT_EQ(CABackdropLayer::makeIfAvailable(), nullptr);

    CAPrivateClasses::reset();
    auto backdrop = CABackdropLayer::makeIfAvailable();
    ASSERT_NE(backdrop, nullptr);
    EXPECT_EQ(object_getClass(backdrop), NSClassFromString("CABackdropLayer"));
}

} // namespace QuartzCoreTests
