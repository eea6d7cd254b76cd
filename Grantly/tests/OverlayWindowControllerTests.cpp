/*
 * Checks the card's controller by itself: its panel, the launch flight, the drawn content, the
 * instruction text and the geometry behind them. Most tests make a controller, give present() an
 * optional source rectangle with a settings frame and a visible frame, let virtual time pass and
 * then read the panel. A usable source starts a flight driven by a display link, while a missing
 * or empty one puts the card in place at once. The last tests call the placement, spring and arc
 * functions directly, with numbers worked out by hand. Some tests also write pictures to the
 * output folder.
 */
#include "Grantly/Views/OverlayWindowController.hpp"

#include "Grantly/tests/GrantlySupport.hpp"

#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"

namespace OverlayWindowControllerTests {

using namespace GrantlySupport;
using Grantly::DragRowLook;
using Grantly::GrantlyPanel;
using Grantly::OverlayCardLook;
using Grantly::grantlyResourceBundle;
using Grantly::instructionText;
using Controller = Grantly::OverlayWindowController;
namespace OverlayGeometry = Grantly::OverlayGeometry;
using Concurrency::Task;

// Passes the settings and visible frames in by hand, so these tests need neither System Settings
// nor a permission change.
class OverlayWindowController : public GrantlyViewTest {
protected:
    // The callback captures the fixture, so a controller must not outlive it. Each test holds its
    // controller in a local variable.
    std::unique_ptr<Controller> makeController() {
        return std::make_unique<Controller>(hostApp(), GrantlyPanel::accessibility, [this] { ++backs; });
    }
    // A settings window and a visible frame that place the card at (412, 283).
    static constexpr CGRect settings = {{100, 400}, {1000, 400}};
    static constexpr CGRect visible = {{0, 0}, {1440, 876}};
    // x is 100 + 170 for the sidebar, + 150 to centre 530 in the remaining 830, - 8, which gives
    // 412. y is 400 - 117 = 283, where 117 is the card's height of 109 plus 8. The settings
    // window's height plays no part.
    static constexpr CGRect target = {{412, 283}, {530, 109}};
    int backs = 0;
};

TEST_F(OverlayWindowController, ThePanelFloatsOnEveryDesktopAndNeverTakesTheKeys) {
    run([&]() -> Task<void> {
        auto controller = makeController();
        auto& panel = *controller->window();
        EXPECT_EQ(panel.level(), 25);
        EXPECT_EQ(panel.collectionBehavior(), 337u);
        // The card lies over another app's window, so it must not take keyboard focus or main
        // status away from that app.
        EXPECT_FALSE(panel.canBecomeKeyWindow());
        EXPECT_FALSE(panel.canBecomeMainWindow());
        EXPECT_FALSE(panel.isOpaque());
        // Panels hide by default when their app is inactive, and this card is needed precisely
        // while System Settings is the active app.
        EXPECT_FALSE(panel.hidesOnDeactivate());
        EXPECT_TRUE(panel.styleMask() & NSWindowStyleMaskNonactivatingPanel);
        EXPECT_FALSE(onScreen(panel)); // nothing shown until the first showing
        EXPECT_DOUBLE_EQ(panel.frame().size.width, 530);
        EXPECT_DOUBLE_EQ(panel.frame().size.height, 109);
        // Nothing in this body awaits, so this co_return is what makes the lambda a coroutine.
        co_return;
    });
}

TEST_F(OverlayWindowController, WithoutAUsableSourceTheFirstShowingIsAtFullAlphaAtOnce) {
    run([&]() -> Task<void> {
        // A missing source and one of zero size must behave alike, since there is nothing to fly
        // from in either case.
        for (auto source : {std::optional<CGRect>(), std::optional<CGRect>(CGRectMake(50, 50, 0, 0))}) {
            SCOPED_TRACE(source ? "empty source" : "no source");
            // A new controller for each source, so that both rounds test a first showing.
            auto controller = makeController();
            controller->present(source, settings, visible);
            co_await settle();
            EXPECT_FALSE(controller->isAnimatingLaunch());
            EXPECT_FALSE(controller->hasDisplayLink());
            EXPECT_EQ(controller->window()->alphaValue(), 1);
            EXPECT_TRUE(sameFrame(controller->window()->frame(), target));
            EXPECT_TRUE(onScreen(*controller->window()));
        }
    });
}

TEST_F(OverlayWindowController, TheLaunchFliesAlongTheArcAndEndsExactlyOnTargetAfterTheResponseTime) {
    run([&]() -> Task<void> {
        auto controller = makeController();
        auto& panel = *controller->window();
        CGRect source = CGRectMake(700, 600, 60, 40);
        controller->present(source, settings, visible);
        // At once: the source rectangle at 0.9.
        EXPECT_TRUE(controller->isAnimatingLaunch());
        EXPECT_TRUE(controller->hasDisplayLink());
        // Read before any time passes: present() sets the starting frame and alpha itself and does
        // not leave them to the first display link frame.
        EXPECT_DOUBLE_EQ(panel.alphaValue(), 0.9);
        EXPECT_TRUE(sameFrame(panel.frame(), source));
        EXPECT_TRUE(onScreen(panel));

        // Mid-way: alpha and frame are the spring's progress of the last frame, on the arc.
        co_await Concurrency::sleep(Concurrency::milliseconds(300));
        double elapsed = CACurrentMediaTime() - controller->launchStartTime();
        // Alpha runs from 0.9 to 1 with the progress, so the progress can be worked back from it:
        // an alpha of 0.97 means 0.7.
        double progress = (panel.alphaValue() - 0.9) / 0.1;
        // The panel shows the last link frame, which may be up to two frames of 1/60 s old. At 0.3
        // s the progress therefore has to lie between about 0.675 (the value at 0.267 s) and
        // 0.736.
        EXPECT_LE(progress, OverlayGeometry::launchProgress(elapsed) + 1e-9);
        EXPECT_GE(progress, OverlayGeometry::launchProgress(elapsed - 2.0 / 60) - 1e-9);
        EXPECT_GT(progress, 0.5);
        EXPECT_LT(progress, 1);
        // Feeds the progress taken from alpha into the arc, so alpha and frame must come from the
        // same moment of the spring.
        EXPECT_TRUE(sameFrame(panel.frame(), OverlayGeometry::launchFrame(source, target, progress), 1e-6));
        // The arc bulges above the straight line between the centres.
        double straightY = CGRectGetMidY(source) + (CGRectGetMidY(target) - CGRectGetMidY(source)) *
                                                       (CGRectGetMidX(panel.frame()) - CGRectGetMidX(source)) /
                                                       (CGRectGetMidX(target) - CGRectGetMidX(source));
        // Screen y grows upwards, so a larger value is higher.
        EXPECT_GT(CGRectGetMidY(panel.frame()), straightY);

        // After 0.72 s: exactly the target at full alpha, and the link gone.
        co_await Concurrency::sleep(Concurrency::milliseconds(450));
        // 300 + 450 = 750 ms is past the 720 ms response time. The spring itself has only reached
        // about 0.986 by then, so the exact frame and alpha depend on the launch setting the final
        // values when it ends.
        EXPECT_FALSE(controller->isAnimatingLaunch());
        EXPECT_FALSE(controller->hasDisplayLink());
        EXPECT_EQ(panel.alphaValue(), 1);
        EXPECT_TRUE(sameFrame(panel.frame(), target));
    });
}

TEST_F(OverlayWindowController, ARetargetDuringTheLaunchEndsAtTheNewPlace) {
    run([&]() -> Task<void> {
        auto controller = makeController();
        controller->present(CGRectMake(700, 600, 60, 40), settings, visible);
        co_await Concurrency::sleep(Concurrency::milliseconds(200));
        CGRect moved = CGRectMake(500, 200, 530, 109);
        // Moves the goal but does not restart the clock: 200 + 600 = 800 ms is enough for the
        // first launch, while a new 720 ms from here would end at 920 ms.
        controller->setLaunchToFrame(moved);
        co_await Concurrency::sleep(Concurrency::milliseconds(600));
        EXPECT_FALSE(controller->isAnimatingLaunch());
        EXPECT_TRUE(sameFrame(controller->window()->frame(), moved));
    });
}

TEST_F(OverlayWindowController, HidingOrClosingStopsTheLinkAndKeepsTheFrame) {
    run([&]() -> Task<void> {
        auto controller = makeController();
        auto& panel = *controller->window();
        controller->present(CGRectMake(700, 600, 60, 40), settings, visible);
        co_await Concurrency::sleep(Concurrency::milliseconds(200));
        // Taken in mid-flight, so a link frame that still ran after hide() would show up as a
        // different frame below.
        CGRect frameWhenHidden = panel.frame();
        controller->hide();
        EXPECT_FALSE(controller->isAnimatingLaunch());
        EXPECT_FALSE(controller->hasDisplayLink());
        // Long enough for the launch to have landed if it had gone on, 800 ms after it started.
        co_await Concurrency::sleep(Concurrency::milliseconds(600));
        EXPECT_FALSE(onScreen(panel));
        EXPECT_TRUE(sameFrame(panel.frame(), frameWhenHidden)); // no frame of the launch after hiding

        // A hidden controller can be presented again. It is closed after 100 ms, well within the
        // response time.
        controller->present(CGRectMake(700, 600, 60, 40), settings, visible);
        co_await Concurrency::sleep(Concurrency::milliseconds(100));
        controller->close();
        // Checked with no wait, so close() has to drop the link before it returns.
        EXPECT_FALSE(controller->hasDisplayLink());
        EXPECT_TRUE(panel.isClosed());
        co_await settle();
        EXPECT_FALSE(onScreen(panel));
    });
}

TEST_F(OverlayWindowController, TheCardShowsArrowInstructionAndRowInTheirPlaces) {
    run([&]() -> Task<void> {
        auto controller = makeController();
        auto* content = controller->contentView();
        CO_ASSERT_TRUE(content);
        EXPECT_EQ(content->instruction(), "Drag Deskloom to the list above to allow Accessibility");
        // The assistant's tests aim the pointer by this rectangle and the back button's, so a
        // change of layout has to be carried over there too.
        EXPECT_EQ(content->dragRow()->geometry(), QRect(64, 47, 445, 43));
        EXPECT_EQ(content->backButton()->geometry(), QRect(27, 61, 14, 14));
        EXPECT_EQ(content->dragRow()->label(), "Deskloom");
        EXPECT_EQ(content->dragRow()->rowView()->layer()->cornerRadius(), 7);
        EXPECT_EQ(content->dragRow()->iconChrome()->layer()->cornerRadius(), 6);
        // The panel never becomes key, so the row must accept the first click or a drag could not
        // start from it.
        EXPECT_TRUE(content->dragRow()->acceptsFirstMouse());
        // The instruction sits after the arrow, centred on it, 22 points before the trailing edge.
        auto text = content->instructionRect();
        EXPECT_DOUBLE_EQ(text.left(), 73);
        EXPECT_DOUBLE_EQ(text.right(), 530 - 22);
        EXPECT_DOUBLE_EQ(text.center().y(), 24);

        auto light = OverlayCardLook::forAppearance(false), dark = OverlayCardLook::forAppearance(true);
        EXPECT_EQ(light.arrow, dark.arrow);
        // 0.002 is just over half of an 8-bit colour step (1/510, about 0.00196), so a component
        // rounded to 8 bits still passes.
        EXPECT_NEAR(light.arrow.blueF(), 0.98, 0.002);
        EXPECT_NEAR(light.tint.alphaF(), 0.78, 0.002);
        EXPECT_NEAR(light.backHolder.alphaF(), 0.95, 0.002);
        EXPECT_NEAR(light.border.alphaF(), 0.18, 0.002);
        // rgb() leaves out the alpha, so the two text colours must differ in the colour itself and
        // not just in opacity.
        EXPECT_NE(light.instruction.rgb(), dark.instruction.rgb());

        controller->present(std::nullopt, settings, visible);
        co_await settle();
        // The picture is for looking at. The test requires that it can be written, but does not
        // compare its contents.
        EXPECT_TRUE(NSWindowWritePNG(*controller->window(), 2, outputPath("grantly-card-light.png")));
        co_return;
    });
}

TEST_F(OverlayWindowController, SwitchingAppearanceRecoloursTheRow) {
    run([&]() -> Task<void> {
        auto controller = makeController();
        controller->present(std::nullopt, settings, visible);
        co_await settle();
        auto* row = controller->contentView()->dragRow();
        // Reads the layer again at each call, so the checks after a change of appearance do not
        // see an old colour.
        auto fill = [&] { return *row->rowView()->layer()->backgroundColor(); };
        EXPECT_NEAR(fill().alpha, 0.65, 1e-3);
        EXPECT_NEAR(row->rowView()->layer()->borderColor().red, 0.87451, 1e-3);

        // The new colours are read after a draw, so the test does not require them to change at
        // the moment the appearance is set.
        controller->window()->setAppearance(NSAppearance::appearanceNamed(NSAppearanceNameDarkAqua));
        NSWindowImage(*controller->window(), 1); // a draw
        EXPECT_NEAR(fill().alpha, 0.06, 1e-3);
        EXPECT_NEAR(row->rowView()->layer()->borderColor().alpha, 0.08, 1e-3);
        EXPECT_TRUE(NSWindowWritePNG(*controller->window(), 2, outputPath("grantly-card-dark.png")));

        // Back to light, to show that the dark colours do not stick.
        controller->window()->setAppearance(NSAppearance::appearanceNamed(NSAppearanceNameAqua));
        NSWindowImage(*controller->window(), 1);
        EXPECT_NEAR(fill().alpha, 0.65, 1e-3);
    });
}

TEST_F(OverlayWindowController, MidLaunchPicture) {
    run([&]() -> Task<void> {
        auto controller = makeController();
        controller->present(CGRectMake(700, 600, 120, 40), settings, visible);
        co_await Concurrency::sleep(Concurrency::milliseconds(150));
        EXPECT_TRUE(controller->isAnimatingLaunch());
        // Part way from the 120 × 40 source to the 530 × 109 card: the picture is that size, filled with the card.
        const QImage image = NSWindowImage(*controller->window(), 2);
        EXPECT_TRUE(image.save(QString::fromStdString(outputPath("grantly-card-mid-launch.png"))));
        EXPECT_GT(image.width(), 120 * 2 + 10);
        EXPECT_LT(image.width(), 530 * 2 - 10);
        EXPECT_GT(image.height(), 40 * 2 + 4);
        EXPECT_LT(image.height(), 109 * 2 - 4);
        // Alpha goes up to 255. A value over 200 in the middle shows that the card fills the
        // intermediate size and is not an empty window.
        EXPECT_GT(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 200) << "the card is drawn";
        co_await Concurrency::sleep(Concurrency::seconds(1));
        EXPECT_FALSE(controller->isAnimatingLaunch());
        const QImage landed = NSWindowImage(*controller->window(), 2);
        // After landing, the picture is the full card at scale 2, 1060 × 218 pixels.
        EXPECT_EQ(landed.size(), QSize(530 * 2, 109 * 2));
    });
}

TEST_F(OverlayWindowController, TheInstructionComesFromTheResourceBundleOrElseInEnglish) {
    run([&]() -> Task<void> {
        auto app = hostApp();
        // Changes a local copy. A name other than the host app's shows that the text takes it from
        // the argument.
        app.displayName = "Loom";
        // With no bundle there is no table to look in, so the English text is used.
        EXPECT_EQ(instructionText(app, GrantlyPanel::screenRecording, std::nullopt),
                  "Drag Loom to the list above to allow Screen Recording");
        auto shipped = grantlyResourceBundle();
        CO_ASSERT_TRUE(shipped);
        EXPECT_EQ(instructionText(app, GrantlyPanel::accessibility, shipped),
                  "Drag Loom to the list above to allow Accessibility");

        // A translated table is used, with its own order of the arguments.
        auto& files = Foundation::FileManager::defaultManager();
        // Built under the simulated machine's root, so the bundle shipped with the program is left
        // alone.
        auto folder = machine->root().appendingPathComponent("Grantly_Grantly.bundle", true);
        files.createDirectory(folder.appendingPathComponent("en.lproj", true), true);
        // The English format string is the key, and the numbered arguments let a translation
        // reorder them: %2$@ becomes the permission and %1$@ the app, which gives "Accessibility:
        // drag Loom up".
        files.createFile(folder.appendingPathComponent("en.lproj", true).appendingPathComponent("Localizable.json"),
                         Foundation::Data(R"({"Drag %1$@ to the list above to allow %2$@": "%2$@: drag %1$@ up"})"));
        EXPECT_EQ(instructionText(app, GrantlyPanel::accessibility, Foundation::Bundle::atURL(folder)),
                  "Accessibility: drag Loom up");
    });
}

// MARK: - Placement and launch

TEST_F(OverlayWindowController, PlacementCentresRightOfTheSidebarBelowTheWindowThenClamps) {
    // Big enough that the first two cases are not clamped and show the plain placement.
    const CGRect roomy = CGRectMake(0, 0, 2000, 1200);
    struct Case {
        const char* name;
        CGRect settings;
        CGRect visible;
        CGPoint expected;
    };
    // x is settings.minX + 170 + max(0, (width - 700) / 2) - 8, and y is settings.minY - 117. They
    // are then kept within minX + 8 to maxX - 538 and minY + 8 to maxY - 117 of the visible frame.
    // At a width of 600 the centring term would be -50, so it counts as 0 and x is 262. In the
    // last case the bounds cross (8 against -138), and the upper one decides.
    const Case cases[] = {
        {"1000 wide at x 100: 100 + 170 + 150 - 8", CGRectMake(100, 400, 1000, 600), roomy, CGPointMake(412, 283)},
        {"600 wide at x 100: at the sidebar's edge", CGRectMake(100, 400, 600, 600), roomy, CGPointMake(262, 283)},
        {"bottom near the screen's bottom: raised", CGRectMake(100, 40, 1000, 600), roomy, CGPointMake(412, 8)},
        {"near the right edge: lowered to maxX - 538", CGRectMake(1600, 400, 1000, 600), roomy, CGPointMake(1462, 283)},
        {"left of the visible frame: raised to minX + 8", CGRectMake(-400, 400, 600, 600), roomy, CGPointMake(8, 283)},
        {"below a visible frame away from the origin", CGRectMake(1500, 100, 700, 500), CGRectMake(1440, 50, 1280, 750),
         CGPointMake(1662, 58)},
        {"a visible frame too small: the upper bound wins", CGRectMake(100, 400, 1000, 600), CGRectMake(0, 0, 400, 100),
         CGPointMake(400 - 538, 100 - 117)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto origin = Controller::overlayOrigin(test.settings, test.visible);
        EXPECT_DOUBLE_EQ(origin.x, test.expected.x);
        EXPECT_DOUBLE_EQ(origin.y, test.expected.y);
    }
}

TEST_F(OverlayWindowController, TheSpringIsCriticallyDampedWithTheResponseTime) {
    // This is 2π / 0.72, which ties the spring to the response time of 0.72 s.
    EXPECT_NEAR(OverlayGeometry::launchAngularFrequency, 8.726646259971648, 1e-12);
    EXPECT_EQ(OverlayGeometry::launchProgress(0), 0);
    // A time before the start counts as the start, so the card cannot move backwards away from its
    // target.
    EXPECT_EQ(OverlayGeometry::launchProgress(-1), 0);
    double w = 8.726646259971648;
    for (double t : {0.1, 0.36, 0.5}) {
        // The closed form of a critically damped spring that starts at rest, going from 0 to 1.
        EXPECT_NEAR(OverlayGeometry::launchProgress(t), 1 - (1 + w * t) * std::exp(-w * t), 1e-12) << t;
    }
    // Rising without overshoot.
    double previous = 0;
    // Adding 0.02 repeatedly gathers rounding error and may miss 0.72 itself, so that time is
    // checked separately after the loop.
    for (double t = 0.02; t <= 0.72; t += 0.02) {
        double p = OverlayGeometry::launchProgress(t);
        EXPECT_GT(p, previous);
        EXPECT_LE(p, 1);
        previous = p;
    }
    // Here w * t is 2π and the progress about 0.9864, still short of 1, so the curve alone does
    // not bring the card all the way to its target.
    EXPECT_NEAR(OverlayGeometry::launchProgress(0.72), 1 - (1 + 2 * M_PI) * std::exp(-2 * M_PI), 1e-12);
}

TEST_F(OverlayWindowController, TheArcBlendsSizesAndBulgesAboveTheHigherCentre) {
    CGRect from = CGRectMake(100, 100, 40, 20);   // centre (120, 110)
    CGRect to = CGRectMake(500, 300, 530, 109);   // centre (765, 354.5)
    // Both ends must give back the rectangles themselves, so a flight starts and lands without a
    // jump.
    EXPECT_TRUE(sameFrame(Controller::launchFrame(from, to, 0), from));
    EXPECT_TRUE(sameFrame(Controller::launchFrame(from, to, 1), to));
    auto mid = Controller::launchFrame(from, to, 0.5);
    // Sizes blend evenly whatever the arc does: (40 + 530) / 2 = 285 and (20 + 109) / 2 = 64.5.
    EXPECT_DOUBLE_EQ(mid.size.width, 285);
    EXPECT_DOUBLE_EQ(mid.size.height, 64.5);
    // Horizontally a straight line.
    EXPECT_NEAR(CGRectGetMidX(mid), (120 + 765) / 2.0, 1e-9);

    struct Case {
        const char* name;
        CGRect to;
        double lift;
    };
    // The lift is 0.18 of the distance between the centres, kept within 44 to 140. The distances
    // here are 10, 500 and 1800, so the raw values are 1.8, 90 and 324, and the first and last are
    // clamped.
    const Case cases[] = {
        {"short hop: the lift is at least 44", CGRectMake(110, 100, 40, 20), 44},
        {"0.18 of the distance in between", CGRectMake(600, 100, 40, 20), 0.18 * 500},
        {"long flight: the lift is at most 140", CGRectMake(1900, 100, 40, 20), 140},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // At p = 0.5 the centre is F/4 + C/2 + T/4; with both centres at y 110, the top sits lift/2 higher.
        auto halfway = Controller::launchFrame(from, test.to, 0.5);
        // Gives centre heights of 132, 155 and 180 for the three cases.
        EXPECT_NEAR(CGRectGetMidY(halfway), 110 + test.lift / 2, 1e-9);
    }
}

} // namespace OverlayWindowControllerTests
