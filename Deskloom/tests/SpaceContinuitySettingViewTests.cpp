#include "Deskloom/Settings/SpaceContinuitySettingView.hpp"
#include "Deskloom/tests/SettingsTesting.hpp"

#include "CoreSupport/UserDefaultsDataSyncer.hpp"
#include "Platform/QuartzCore/CAAnimationDriver.hpp"

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>

namespace SpaceContinuitySettingViewTests {

using Concurrency::Task;
using Deskloom::SpaceContinuityConceptGeometry;
using Deskloom::SpaceContinuityDemoPhase;
using SettingsTesting::SettingsViewTest;

using Phase = SpaceContinuityDemoPhase;

class SpaceContinuitySettingView : public SettingsViewTest {};

// The demo on screen in a window of ours, the application active.
class SpaceContinuityConceptDemo : public SettingsViewTest {
protected:
    SpaceContinuityConceptDemo() { NSApplication::shared().activate(); }

    Task<Deskloom::SpaceContinuityConceptDemo*> shownDemo() {
        auto* demo = new Deskloom::SpaceContinuityConceptDemo;
        show(demo, CGSizeMake(560, 300));
        co_await settle();
        co_return demo;
    }
    static Task<void> wait(double seconds) { co_await Concurrency::sleep(Concurrency::seconds(seconds)); }
    static void post(const std::string& name) { Foundation::NotificationCenter::defaultCenter().post(name); }
};

TEST_F(SpaceContinuitySettingView, TheToggleWritesTheStoredPreferenceAndFollowsOutsideChanges) {
    auto defaults = Foundation::UserDefaults::suite("SpaceContinuitySettings-" + Foundation::UUID().uuidString());
    auto stored = Deskloom::DeskloomPreferences::make(defaults);
    Deskloom::SpaceContinuitySettingView view(*stored);
    std::vector<bool> published;
    auto subscription = stored->changes().sink(
        [&](const Deskloom::DeskloomPreference& value) { published.push_back(value.isSpaceContinuityEnabled); });
    auto* toggle = view.migrationToggle();
    EXPECT_TRUE(toggle->isChecked());

    toggle->click();
    CoreSupport::UserDefaultsDataSyncerBase::flushAllPendingSaves();
    EXPECT_FALSE(Deskloom::DeskloomPreferences::make(defaults)->value().isSpaceContinuityEnabled);
    toggle->click();
    CoreSupport::UserDefaultsDataSyncerBase::flushAllPendingSaves();
    EXPECT_TRUE(Deskloom::DeskloomPreferences::make(defaults)->value().isSpaceContinuityEnabled);
    // The host starts and stops continuity from these.
    EXPECT_EQ(published, (std::vector<bool>{false, true}));

    auto value = stored->value();
    value.isSpaceContinuityEnabled = false;
    stored->setValue(value);
    EXPECT_FALSE(toggle->isChecked());
}

// How many pixels around a desktop of the scene lean to its colour (blue for desktop A, orange for B).
int desktopPixels(const ViewTestSupport::WindowPicture& picture, const Deskloom::SpaceContinuityConceptScene& scene,
                  int index) {
    const auto geometry = scene.presentation();
    const auto& desktop = geometry.desktops[static_cast<std::size_t>(index)];
    const double half = geometry.desktopWidth * desktop.scale / 2;
    int count = 0;
    for (double y = desktop.center.y - half; y < desktop.center.y + half; y += 0.5) {
        for (double x = desktop.center.x - half; x < desktop.center.x + half; x += 0.5) {
            const QColor pixel = picture.at(scene, QPointF(x, y));
            const bool blue = pixel.blue() > pixel.red() + 50 && pixel.blue() > pixel.green() + 20;
            const bool orange = pixel.red() > pixel.blue() + 50 && pixel.green() > pixel.blue() + 20;
            if (index == 1 ? blue : orange) {
                ++count;
            }
        }
    }
    return count;
}

// The stroke along a screen's top edge against the empty gap between the two screens: how far the outline stands
// out.
int outlineContrast(const ViewTestSupport::WindowPicture& picture, const Deskloom::SpaceContinuityConceptScene& scene,
                    const CGRect& screen) {
    const auto geometry = scene.presentation();
    const double gap = (CGRectGetMaxX(geometry.laptopScreen) + CGRectGetMinX(geometry.externalScreen)) / 2;
    const QColor outline = picture.at(scene, QPointF(CGRectGetMidX(screen), CGRectGetMinY(screen) + 0.75));
    const QColor around = picture.at(scene, QPointF(gap, CGRectGetMinY(geometry.laptopScreen) + 2));
    return std::abs(qGray(outline.rgb()) - qGray(around.rgb()));
}

TEST_F(SpaceContinuitySettingView, PNGsLightAndDark) {
    run([&]() -> Task<void> {
        for (bool dark : {false, true}) {
            auto* view = new Deskloom::SpaceContinuitySettingView(*preferences);
            if (dark) {
                view->conceptDemo()->choosePhase(Phase::disconnected);
            }
            show(view, CGSizeMake(620, 520), dark);
            co_await settle();
            // Light: connected, the two desktops on the monitor; dark: disconnected, all three on the laptop and the
            // monitor faded to 35 %.
            const auto picture = picturePNG(dark ? "desktop-migration-settings-dark.png"
                                                     : "desktop-migration-settings-light.png");
            expectOnPlate(picture, *view, *view->migrationToggle(), dark);
            const auto& scene = *view->conceptDemo()->scene();
            const auto geometry = scene.presentation();
            EXPECT_GT(desktopPixels(picture, scene, 1), 30) << "desktop A in blue";
            EXPECT_GT(desktopPixels(picture, scene, 2), 30) << "desktop B in orange";
            const bool onMonitor = CGRectContainsPoint(geometry.externalScreen, geometry.desktops[1].center);
            EXPECT_EQ(onMonitor, !dark);
            const int laptop = outlineContrast(picture, scene, geometry.laptopScreen);
            const int monitor = outlineContrast(picture, scene, geometry.externalScreen);
            if (dark) {
                EXPECT_LT(monitor * 2, laptop) << "the monitor is faded";
            } else {
                EXPECT_GT(monitor, 5) << "the monitor is drawn in full";
            }
            window->close();
            co_await settle();
        }
    });
}

TEST_F(SpaceContinuityConceptDemo, StagesAdvanceOnTheVirtualClock) {
    run([&]() -> Task<void> {
        auto* demo = co_await shownDemo();
        EXPECT_TRUE(demo->isApplicationActive());
        EXPECT_EQ(demo->phase(), Phase::connected);
        EXPECT_EQ(demo->playButton()->text().toStdString(), "Pause Demo");
        co_await wait(3.4);
        EXPECT_EQ(demo->phase(), Phase::connected);
        co_await wait(0.2);
        EXPECT_EQ(demo->phase(), Phase::disconnected);
        co_await wait(4.3);
        EXPECT_EQ(demo->phase(), Phase::disconnected);
        // The cycle's stage change animates too: faded, and Desktop B shrunk onto the laptop.
        EXPECT_DOUBLE_EQ(demo->scene()->presentation().monitorOpacity, 0.35);
        EXPECT_DOUBLE_EQ(demo->scene()->presentation().desktops[2].scale, 0.82);
        co_await wait(0.2);
        EXPECT_EQ(demo->phase(), Phase::reconnected);
        co_await wait(3.5);
        EXPECT_EQ(demo->phase(), Phase::connected);
        EXPECT_EQ(demo->scene()->phase(), Phase::connected);

        // Off screen nothing runs.
        window->close();
        co_await settle();
        EXPECT_FALSE(demo->isCycling());
    });
}

TEST_F(SpaceContinuityConceptDemo, PickingAStagePausesAndPlayingHoldsItAnew) {
    run([&]() -> Task<void> {
        auto* demo = co_await shownDemo();
        co_await wait(2);
        demo->segment(Phase::disconnected)->click();
        EXPECT_FALSE(demo->isPlaying());
        EXPECT_FALSE(demo->isCycling());
        EXPECT_EQ(demo->phase(), Phase::disconnected);
        EXPECT_EQ(demo->playButton()->text().toStdString(), "Play Demo");
        co_await wait(20);
        EXPECT_EQ(demo->phase(), Phase::disconnected);

        demo->playButton()->click();
        EXPECT_TRUE(demo->isPlaying());
        co_await wait(4.4);
        EXPECT_EQ(demo->phase(), Phase::disconnected);
        co_await wait(0.2);
        EXPECT_EQ(demo->phase(), Phase::reconnected);
    });
}

TEST_F(SpaceContinuityConceptDemo, ResigningActiveFreezesAndReturningHoldsTheStageAnew) {
    run([&]() -> Task<void> {
        auto* demo = co_await shownDemo();
        co_await wait(3);
        post(NSApplicationDidResignActiveNotification);
        EXPECT_FALSE(demo->isApplicationActive());
        EXPECT_FALSE(demo->isCycling());
        EXPECT_TRUE(demo->isPlaying());
        co_await wait(30);
        EXPECT_EQ(demo->phase(), Phase::connected);

        post(NSApplicationDidBecomeActiveNotification);
        co_await wait(3.4);
        EXPECT_EQ(demo->phase(), Phase::connected);
        co_await wait(0.2);
        EXPECT_EQ(demo->phase(), Phase::disconnected);
    });
}

TEST_F(SpaceContinuityConceptDemo, AStageChangeFadesTheMonitorThenMovesTheDesktops) {
    run([&]() -> Task<void> {
        auto* demo = co_await shownDemo();
        auto* scene = demo->scene();
        const double width = scene->width();
        const auto from = SpaceContinuityConceptGeometry::make(width, Phase::connected).desktops;
        const auto to = SpaceContinuityConceptGeometry::make(width, Phase::disconnected).desktops;
        EXPECT_EQ(scene->presentation().desktops, from);
        EXPECT_FALSE(scene->isAnimating());

        demo->segment(Phase::disconnected)->click();
        // The symbol changes at once.
        EXPECT_EQ(scene->presentation().linkSymbol, "arrow.left");
        EXPECT_TRUE(scene->isAnimating());

        // Half way through the ease-in-out fade the monitor (and its caption) is half way to 35 %.
        co_await wait(0.125);
        EXPECT_NEAR(scene->presentation().monitorOpacity, 0.675, 0.02);
        EXPECT_EQ(scene->presentation().desktops, from);
        // The fade is over; the desktops still wait.
        co_await wait(0.15);
        EXPECT_DOUBLE_EQ(scene->presentation().monitorOpacity, 0.35);
        EXPECT_EQ(scene->presentation().desktops, from);

        // Travelling: Desktop A between the monitor's slot 0 and the laptop's slot 1, shrinking; Existing stays.
        co_await wait(0.3);
        auto travelling = scene->presentation().desktops;
        EXPECT_EQ(travelling[0], from[0]);
        EXPECT_LT(travelling[1].center.x, from[1].center.x - 1);
        EXPECT_GT(travelling[1].center.x, to[1].center.x + 1);
        EXPECT_LT(travelling[1].scale, 1);
        EXPECT_GT(travelling[1].scale, 0.82);

        // At rest at the stage's geometry, and nothing ticks any more.
        co_await wait(1.5);
        auto rest = scene->presentation().desktops;
        for (std::size_t index = 0; index < rest.size(); ++index) {
            SCOPED_TRACE(index);
            EXPECT_DOUBLE_EQ(rest[index].center.x, to[index].center.x);
            EXPECT_DOUBLE_EQ(rest[index].center.y, to[index].center.y);
            EXPECT_DOUBLE_EQ(rest[index].scale, to[index].scale);
        }
        EXPECT_FALSE(scene->isAnimating());
        EXPECT_FALSE(CAAnimationDriver::shared().isTicking());

        // Back again: the monitor brightens from 35 % and the desktops return.
        demo->segment(Phase::reconnected)->click();
        EXPECT_EQ(scene->presentation().linkSymbol, "arrow.right");
        co_await wait(0.125);
        EXPECT_NEAR(scene->presentation().monitorOpacity, 0.675, 0.02);
        co_await wait(2);
        EXPECT_EQ(scene->presentation().desktops, from);
        EXPECT_DOUBLE_EQ(scene->presentation().monitorOpacity, 1);
        EXPECT_FALSE(scene->isAnimating());
    });
}

TEST_F(SpaceContinuityConceptDemo, ADemoGoneMidAnimationLeavesNothingTicking) {
    run([&]() -> Task<void> {
        QPointer<Deskloom::SpaceContinuityConceptDemo> demo = co_await shownDemo();
        demo->choosePhase(Phase::disconnected);
        co_await wait(0.5);
        EXPECT_TRUE(demo->scene()->isAnimating());
        NSWindowSetContentView(*window, new QWidget);
        co_await settle();
        EXPECT_TRUE(demo.isNull());
        co_await wait(0.1);
        EXPECT_FALSE(CAAnimationDriver::shared().isTicking());
    });
}

TEST_F(SpaceContinuityConceptDemo, PNGMidAnimation) {
    run([&]() -> Task<void> {
        auto* demo = co_await shownDemo();
        const auto& scene = *demo->scene();
        const auto connected = scene.presentation();
        demo->choosePhase(Phase::disconnected);
        co_await wait(0.45);
        // The monitor has faded; desktops A and B are on their way to the laptop, drawn where they stand now.
        const auto picture = picturePNG("desktop-migration-demo-mid-animation.png");
        const auto now = scene.presentation();
        const auto there = Deskloom::SpaceContinuityConceptGeometry::make(scene.width(), Phase::disconnected);
        for (int index : {1, 2}) {
            const auto& from = connected.desktops[static_cast<std::size_t>(index)].center;
            const auto& at = now.desktops[static_cast<std::size_t>(index)].center;
            const auto& to = there.desktops[static_cast<std::size_t>(index)].center;
            EXPECT_LT(to.x, at.x) << index;
            EXPECT_LT(at.x, from.x) << index;
            EXPECT_GT(desktopPixels(picture, scene, index), 30) << index;
        }
        EXPECT_LT(outlineContrast(picture, scene, now.externalScreen) * 2, outlineContrast(picture, scene, now.laptopScreen));
    });
}

TEST_F(SpaceContinuityConceptDemo, StagesAsATable) {
    EXPECT_EQ(Deskloom::spaceContinuityDemoPhase(-1), std::nullopt);
    EXPECT_EQ(Deskloom::spaceContinuityDemoPhase(3), std::nullopt);
    EXPECT_EQ(Deskloom::spaceContinuityDemoPhase(1), Phase::disconnected);
    EXPECT_EQ(Deskloom::next(Phase::reconnected), Phase::connected);
    EXPECT_EQ(Deskloom::title(Phase::reconnected), "Reconnected");
    EXPECT_EQ(Deskloom::SpaceContinuityConceptDesktop{7}.title(), "Desktop B");
    EXPECT_EQ(Deskloom::SpaceContinuityConceptDesktop{7}.colour(), Deskloom::SpaceContinuityConceptDesktop{2}.colour());
}

TEST_F(SpaceContinuityConceptDemo, GeometryAsATable) {
    const double widest = 2080.0 / 9.0;
    struct Case {
        const char* label;
        double width;
        double monitorWidth;
        double desktopWidth;
    };
    const std::vector<Case> cases = {
        {"wide: the monitor keeps its full width", 800, widest, 64},
        {"just wide enough", 1.82 * widest + 58.56, widest, 64},
        {"narrow: both displays shrink, desktops stop at 64 once m reaches 228", 1.82 * 228 + 58.56, 228, 64},
        {"narrower: desktops shrink", 300, (300 - 58.56) / 1.82, ((300 - 58.56) / 1.82 - 36) / 3},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        auto connected = SpaceContinuityConceptGeometry::make(test.width, Phase::connected);
        auto disconnected = SpaceContinuityConceptGeometry::make(test.width, Phase::disconnected);
        EXPECT_NEAR(connected.monitorWidth, test.monitorWidth, 1e-9);
        EXPECT_NEAR(connected.monitorHeight, test.monitorWidth * 9 / 16, 1e-9);
        EXPECT_NEAR(connected.desktopWidth, test.desktopWidth, 1e-9);
        EXPECT_NEAR(connected.laptopScreen.size.width, 0.82 * test.monitorWidth, 1e-9);
        // The group (the laptop's overhang, laptop, gap, monitor) is centred.
        double left = connected.laptopScreen.origin.x - 6.56;
        double right = test.width - CGRectGetMaxX(connected.externalScreen);
        EXPECT_NEAR(left, right, 1e-9);
        EXPECT_NEAR(CGRectGetMinX(connected.externalScreen) - CGRectGetMaxX(connected.laptopScreen), 52, 1e-9);
        // The laptop with its base is centred on the monitor with its stand.
        EXPECT_NEAR(CGRectGetMidY(connected.laptopScreen) + 0.82 * 4, (connected.monitorHeight + 15) / 2, 1e-9);

        const auto& existing = connected.desktops[0];
        EXPECT_EQ(existing, disconnected.desktops[0]) << "the existing desktop never moves";
        EXPECT_DOUBLE_EQ(existing.scale, 0.82);
        // Connected: A and B side by side on the monitor, at full size, centred on it.
        const auto& a = connected.desktops[1];
        const auto& b = connected.desktops[2];
        EXPECT_DOUBLE_EQ(a.scale, 1);
        EXPECT_NEAR(b.center.x - a.center.x, test.desktopWidth + 8, 1e-9);
        EXPECT_NEAR((a.center.x + b.center.x) / 2, CGRectGetMidX(connected.externalScreen), 1e-9);
        EXPECT_NEAR(a.center.y, CGRectGetMidY(connected.externalScreen) + 8, 1e-9);
        // Disconnected: all three in the laptop's slots, shrunk, centred on it.
        const auto& movedA = disconnected.desktops[1];
        const auto& movedB = disconnected.desktops[2];
        EXPECT_DOUBLE_EQ(movedB.scale, 0.82);
        EXPECT_NEAR(movedA.center.x - existing.center.x, 0.82 * (test.desktopWidth + 8), 1e-9);
        EXPECT_NEAR(movedB.center.x - movedA.center.x, 0.82 * (test.desktopWidth + 8), 1e-9);
        EXPECT_NEAR(movedA.center.x, CGRectGetMidX(connected.laptopScreen), 1e-9);
        EXPECT_EQ(connected.desktops, SpaceContinuityConceptGeometry::make(test.width, Phase::reconnected).desktops);
    }
    auto connected = SpaceContinuityConceptGeometry::make(800, Phase::connected);
    auto disconnected = SpaceContinuityConceptGeometry::make(800, Phase::disconnected);
    EXPECT_EQ(connected.linkSymbol, "link");
    EXPECT_EQ(disconnected.linkSymbol, "arrow.left");
    EXPECT_EQ(SpaceContinuityConceptGeometry::make(800, Phase::reconnected).linkSymbol, "arrow.right");
    EXPECT_DOUBLE_EQ(connected.monitorOpacity, 1);
    EXPECT_DOUBLE_EQ(disconnected.monitorOpacity, 0.35);
    EXPECT_NEAR(connected.linkSymbolCenter.x,
                (CGRectGetMaxX(connected.laptopScreen) + CGRectGetMinX(connected.externalScreen)) / 2, 1e-9);
    EXPECT_NEAR(connected.mainLabelCenter.y, connected.monitorHeight + 34, 1e-9);
}

} // namespace SpaceContinuitySettingViewTests
