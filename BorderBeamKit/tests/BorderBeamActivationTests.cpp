/*
 * Drives the on/off switching of the beam through overlapping fades and checks which completions
 * report, then checks how container parameters become layer configurations and frames. The
 * activation tests run as coroutines: they switch, pause for a set time, and read the fade, the
 * mounted flag and the probe's counters. A completion acts on the target it finds when it fires,
 * not on the one it was started for, and most of the pauses are chosen to fall just after such a
 * moment. The parameter tests need no runtime, since they pass in a fixed date or none.
 */
#include "BorderBeamKit/Container/BorderBeamActivation.hpp"
#include "BorderBeamKit/Container/BorderBeamParameters.hpp"
#include "BorderBeamKit/tests/BeamTesting.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"

#include <gtest/gtest.h>

namespace BorderBeamActivationTests {

namespace {

using namespace BorderBeamKit;
using Concurrency::seconds;
using Concurrency::Task;
using Concurrency::TestRuntime;

// The callbacks made below capture `this`, so a probe must stay in place and outlive its
// activations. The tests declare it first, which means it is destroyed last.
struct ActivationProbe {
    int activated = 0;
    int deactivated = 0;
    int changes = 0;

    std::shared_ptr<BorderBeamActivation> make(bool active, double fadeIn, double fadeOut) {
        // The three callbacks are positional: activated, deactivated, changed. Swapping two of
        // them would still compile and would count the wrong event.
        return BorderBeamActivation::make(active, fadeIn, fadeOut,
                                          {[this] { ++activated; }, [this] { ++deactivated; }, [this] { ++changes; }});
    }
};

Task<void> pause(double duration) {
    co_await Concurrency::sleep(seconds(duration));
}

TEST(BorderBeamActivation, OnOffOnWithinAFadeInStartsEachFadeFromTheValueReached) {
    TestRuntime::run([]() -> Task<void> {
        ActivationProbe probe;
        // Fade-in takes 1 s and fade-out 2 s. On at 0 is due to complete at 1.0, off at 0.3 at
        // 2.3, and on again at 0.6 at 1.6. The checks below stand at 1.05, 1.65 and 2.65, each
        // just after one of these completions or later.
        auto activation = probe.make(false, 1, 2);
        EXPECT_FALSE(activation->mounted());
        activation->setActive(true);
        // Mounting happens within the call itself, before the fade has any visible value, so the
        // layers exist from the first step of the fade-in.
        EXPECT_TRUE(activation->mounted());
        co_await pause(0.3);
        double reached = activation->fade().value(Foundation::Date::now());
        EXPECT_GT(reached, 0);
        activation->setActive(false);
        // The new fade starts from the value on screen, which avoids a jump. The exact comparison
        // relies on the clock reading the same here as when `reached` was taken.
        EXPECT_EQ(activation->fade().from, reached);
        EXPECT_EQ(activation->fade().target, 0);
        co_await pause(0.3);
        reached = activation->fade().value(Foundation::Date::now());
        activation->setActive(true);
        EXPECT_EQ(activation->fade().from, reached);
        // At 1 s the first fade-in completion sees target 1: it calls back before the value has reached 1.
        co_await pause(0.45);
        EXPECT_EQ(probe.activated, 1);
        EXPECT_LT(activation->fade().value(Foundation::Date::now()), 1);
        co_await pause(0.6);
        // At 1.65 s the second fade-in has completed as well. Both completions count, because
        // neither is cancelled by the switching in between.
        EXPECT_EQ(probe.activated, 2);
        // The fade-out completion in between finds target 1: the layers stay and nothing is reported.
        co_await pause(1);
        EXPECT_EQ(probe.deactivated, 0);
        EXPECT_TRUE(activation->mounted());
        EXPECT_EQ(activation->fade().value(Foundation::Date::now()), 1);
    });
}

TEST(BorderBeamActivation, OffOnOffWithinAFadeOutRemovesTheLayersAtTheFirstCompletion) {
    TestRuntime::run([]() -> Task<void> {
        ActivationProbe probe;
        auto activation = probe.make(true, 1, 2);
        // A container created active waits at fade 0, and this call starts its fade-in, which
        // completes at 1 s. Off at 1.5 is due at 3.5, on at 2.0 at 3.0, and off at 2.5 at 4.5.
        activation->appeared(true);
        co_await pause(1.5);
        EXPECT_EQ(probe.activated, 1);
        activation->setActive(false);
        co_await pause(0.5);
        activation->setActive(true);
        co_await pause(0.5);
        activation->setActive(false); // the second fade-out runs until 3 s from the first
        // The time is now 3.55 s. The completion at 3.5 belongs to the first fade-out but finds
        // target 0, so it unmounts and reports although the last fade-out still has almost a
        // second to run.
        co_await pause(1.05);
        EXPECT_FALSE(activation->mounted());
        EXPECT_EQ(probe.deactivated, 1);
        EXPECT_EQ(probe.activated, 1); // the fade-in completion found target 0
        EXPECT_GT(activation->fade().value(Foundation::Date::now()), 0);
        co_await pause(1);
        // At 4.55 s the last fade-out has completed too and reports a second time, even though the
        // layers were already gone.
        EXPECT_EQ(probe.deactivated, 2);
        EXPECT_EQ(activation->fade().value(Foundation::Date::now()), 0);
    });
}

TEST(BorderBeamActivation, AZeroFadeInIsFullAtOnceAndReportsOnTheNextPass) {
    TestRuntime::run([]() -> Task<void> {
        ActivationProbe probe;
        auto activation = probe.make(false, 0, 0.5);
        activation->appeared(false);
        EXPECT_EQ(probe.changes, 0);
        activation->setActive(true);
        EXPECT_EQ(activation->fade().value(Foundation::Date::now()), 1);
        // Even with no fade to wait for, the callback does not run inside setActive, so a caller
        // is not re-entered while it is still switching. A short pause lets it through.
        EXPECT_EQ(probe.activated, 0);
        co_await pause(0.001);
        EXPECT_EQ(probe.activated, 1);
    });
}

TEST(BorderBeamActivation, CreatedInactiveItDrawsNothingAndReportsNothing) {
    TestRuntime::run([]() -> Task<void> {
        ActivationProbe probe;
        auto activation = probe.make(false, 0.4, 0.6);
        activation->appeared(false);
        co_await pause(5);
        EXPECT_FALSE(activation->mounted());
        // The counters only go up, so a sum of 0 proves that all three are 0. The 5 s pause is far
        // longer than either fade.
        EXPECT_EQ(probe.activated + probe.deactivated + probe.changes, 0);
        BorderBeamParameters parameters;
        // This size is the one that fills both lists, two layers behind and one in front, so empty
        // lists here show that the mounted flag suppresses both places.
        parameters.size = BeamSize::pulseOutside;
        parameters.spec = BorderBeamTesting::shippedBeamSpec();
        auto frame = borderBeamFrame(parameters, activation->fade(), activation->mounted(), Foundation::Date::now(),
                                     std::nullopt, {300, 200}, SwiftUI::ColorScheme::dark, false);
        EXPECT_TRUE(frame.behind.empty());
        EXPECT_TRUE(frame.inFront.empty());
        // A container created active holds its layers from the start, at fade 0 until it comes on screen.
        auto active = probe.make(true, 0.4, 0.6);
        EXPECT_TRUE(active->mounted());
        EXPECT_EQ(active->fade().value(Foundation::Date::now()), 0);
    });
}

TEST(BorderBeamActivation, ACompletionAfterTheContainerWentDoesNothing) {
    TestRuntime::run([]() -> Task<void> {
        ActivationProbe probe;
        auto activation = probe.make(false, 0.2, 0.2);
        activation->setActive(true);
        // This drops the test's reference while the fade-in completion, due at 0.2 s, is still
        // pending. The probe lives on, so a late callback would show as a count of 1.
        activation.reset();
        co_await pause(1);
        EXPECT_EQ(probe.activated, 0);
    });
}

TEST(BorderBeamParameters, ConfigurationsFollowTheContainersRules) {
    auto spec = BorderBeamTesting::shippedBeamSpec();
    BorderBeamParameters parameters;
    parameters.spec = spec;
    parameters.colorVariant = BeamColorVariant::mono;
    parameters.theme = BeamTheme::auto_;
    // The same 90 goes to two sizes with different rules: the line configuration holds it at the
    // cap from the defaults, while the rotate configuration passes it through unchanged.
    parameters.hueRange = 90;
    parameters.strength = -0.5;
    auto line = parameters.makeLineConfig(SwiftUI::ColorScheme::dark);
    EXPECT_EQ(line.theme, "dark");
    EXPECT_TRUE(line.staticColors); // mono is always static
    EXPECT_EQ(line.hueRange, spec->defaults.lineHueRangeCap);
    EXPECT_EQ(line.strength, 0);
    // No duration has been set yet, so each configuration takes the default for its own kind. Once
    // 2.5 is set below, it replaces that default.
    EXPECT_EQ(line.duration, spec->defaults.duration.line);
    auto rotate = parameters.makeRotateConfig(SwiftUI::ColorScheme::light);
    EXPECT_EQ(rotate.theme, "light");
    EXPECT_EQ(rotate.hueRange, 90);
    EXPECT_EQ(rotate.duration, spec->defaults.duration.rotate);
    // Together with the -0.5 above this covers both ends of the clamp: strength is held within 0
    // to 1, so -0.5 gives 0 and 3 gives 1.
    parameters.strength = 3;
    parameters.duration = 2.5;
    parameters.colorVariant = BeamColorVariant::ocean;
    parameters.theme = BeamTheme::light;
    // An explicit theme wins over the scheme passed in: light stays "light" under dark. With
    // `auto_`, as above, the scheme decides.
    auto pulse = parameters.makePulseConfig(SwiftUI::ColorScheme::dark, true);
    EXPECT_EQ(pulse.strength, 1);
    EXPECT_EQ(pulse.duration, 2.5);
    EXPECT_EQ(pulse.theme, "light");
    EXPECT_FALSE(pulse.staticColors);
    EXPECT_TRUE(pulse.reduceMotion);
    EXPECT_EQ(pulse.tuning, BeamTuning::defaultTuning());
}

TEST(BorderBeamParameters, EachSizeChoosesItsLayerSetAndPlace) {
    BorderBeamParameters parameters;
    parameters.spec = BorderBeamTesting::shippedBeamSpec();
    auto date = Foundation::Date::fromTimeIntervalSinceReferenceDate(800'000'000);
    struct Case {
        BeamSize size;
        std::size_t behind;
        std::size_t inFront;
        const char* function;
    };
    // Every size has three layers in total; only pulseOutside divides them, with its two glow
    // layers behind the content and its stroke in front.
    const Case cases[] = {{BeamSize::sm, 0, 3, "beamRotateLayer"},
                          {BeamSize::md, 0, 3, "beamRotateLayer"},
                          {BeamSize::line, 0, 3, "beamBlobLayer"},
                          {BeamSize::pulseOutside, 2, 1, "beamBlobLayer"},
                          {BeamSize::pulseInner, 0, 3, "beamBlobLayer"}};
    for (const auto& entry : cases) {
        parameters.size = entry.size;
        auto frame = borderBeamFrame(parameters, BeamFade::resting(), true, date, 10.0, {400, 300},
                                     SwiftUI::ColorScheme::light, false);
        EXPECT_EQ(frame.behind.size(), entry.behind) << rawValue(entry.size);
        // This one is an ASSERT because the next check reads inFront[0], which must not happen on
        // an empty list.
        ASSERT_EQ(frame.inFront.size(), entry.inFront) << rawValue(entry.size);
        EXPECT_EQ(frame.inFront[0].function, entry.function);
    }
}

} // namespace

} // namespace BorderBeamActivationTests
