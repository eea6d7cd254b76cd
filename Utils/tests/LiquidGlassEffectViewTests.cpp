/*
 * Tests a view that wraps a glass view, and a floating panel. The wrapper forwards its settings to
 * the inner glass view, which records them in a log, so most tests note the log's length, make a
 * change and compare what was added. The tint takes another path and ends up as the background of
 * the wrapper's own layer. One test draws real windows and samples pixels, and the last follows
 * the panel across desktops on a simulated machine.
 */
#include "Platform/AppKit/Views/CALayerPainter.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Utils/Glass/GlassBackgroundWindow.hpp"
#include "Utils/Views/LiquidGlassEffectView.hpp"

#include <QHBoxLayout>

#include <cmath>
#include <filesystem>

namespace LiquidGlassEffectViewTests {

using namespace ViewTestSupport;
using Concurrency::Task;
using GlassHost = Utils::LiquidGlassEffectView;
using Utils::LiquidGlassValues;
using Log = std::vector<std::string>;

// The fixture takes the name of the view under test, so that view is reached as GlassHost
// throughout.
class LiquidGlassEffectView : public ::testing::Test {
protected:
    // Qt needs its application object before any widget is created, and the views built in the
    // tests are widgets.
    LiquidGlassEffectView() { TestSupport::qtApplication(); }
    // The set of missing keys is static and outlives the test, so it is emptied here; otherwise
    // later tests would find keys silently dropped.
    ~LiquidGlassEffectView() override { NSGlassEffectView::setMissingKeys({}); }

    // Consecutive numbers let a logged value be traced to its field: with a base of 10 the variant
    // is 10 and the reduced shadow radius 16. The tint stays unset, as it never shows up in the
    // log.
    static LiquidGlassValues allSet(std::int64_t base) {
        LiquidGlassValues values;
        values.variant = base;
        values.scrimState = base + 1;
        values.subduedState = base + 2;
        values.interactionState = base + 3;
        values.contentLensing = base + 4;
        values.adaptiveAppearance = base + 5;
        values.useReducedShadowRadius = base + 6;
        values.style = NSGlassEffectViewStyle::clear;
        values.cornerRadius = 12;
        return values;
    }
    // What was sent to the glass view after `mark` entries.
    static Log sentSince(const GlassHost& view, std::size_t mark) {
        // The mark must come from an earlier size of this same log. The tail is copied, so it
        // stays valid while the view goes on logging.
        const auto& log = view.glassView().settingsLog();
        return Log(log.begin() + static_cast<long>(mark), log.end());
    }
};

TEST_F(LiquidGlassEffectView, CreationAndUpdateSendTheKeysInTheirOwnOrders) {
    GlassHost view(allSet(10));
    // On creation the scrim and subdued states come after the other numbered keys, whereas the
    // update below sends them directly after the variant. Both lists are compared in order, so
    // merging the two paths into one sequence would fail here.
    EXPECT_EQ(view.glassView().settingsLog(),
              (Log{"_variant=10", "_interactionState=13", "_contentLensing=14", "_adaptiveAppearance=15",
                   "_useReducedShadowRadius=16", "_scrimState=11", "_subduedState=12", "style=1", "cornerRadius=12"}));
    // The radius goes to two layers, the host's own and that of the glass view, so that the tint
    // behind the glass is rounded along with it.
    EXPECT_EQ(view.layer()->cornerRadius(), 12);
    EXPECT_EQ(view.glassView().layer()->cornerRadius(), 12);

    auto mark = view.glassView().settingsLog().size();
    auto changed = allSet(20);
    // Style and radius are changed too, because a value equal to the current one is not sent and
    // would be absent from the expected log.
    changed.style = NSGlassEffectViewStyle::regular;
    changed.cornerRadius = 8;
    view.update(changed);
    EXPECT_EQ(sentSince(view, mark),
              (Log{"_variant=20", "_scrimState=21", "_subduedState=22", "_interactionState=23", "_contentLensing=24",
                   "_adaptiveAppearance=25", "_useReducedShadowRadius=26", "style=0", "cornerRadius=8"}));
}

TEST_F(LiquidGlassEffectView, EqualAndNilValuesSendNothingAndNaNAlwaysCountsAsAChange) {
    GlassHost view(allSet(1));
    struct Step {
        const char* name;
        std::function<void(GlassHost&)> change;
        Log sent;
    };
    // The steps share one view and depend on their order, each starting from the values the
    // previous one left. A nil is stored although nothing is sent, so setting variant 1 after it
    // counts as a change from nil to 1 and is sent again. NaN differs even from itself, which is
    // why the repeated NaN radius is sent twice.
    const std::vector<Step> steps{
        {"the same variant", [](auto& v) { v.setVariant(1); }, {}},
        {"variant to nil", [](auto& v) { v.setVariant(std::nullopt); }, {}},
        {"the old variant after nil", [](auto& v) { v.setVariant(1); }, {"_variant=1"}},
        {"another variant", [](auto& v) { v.setVariant(4); }, {"_variant=4"}},
        {"the same style", [](auto& v) { v.setStyle(NSGlassEffectViewStyle::clear); }, {}},
        {"style to nil", [](auto& v) { v.setStyle(std::nullopt); }, {}},
        {"the same radius", [](auto& v) { v.setCornerRadius(12); }, {}},
        {"radius to nil", [](auto& v) { v.setCornerRadius(std::nullopt); }, {}},
        {"NaN radius", [](auto& v) { v.setCornerRadius(std::nan("")); }, {"cornerRadius=nan"}},
        {"NaN radius again", [](auto& v) { v.setCornerRadius(std::nan("")); }, {"cornerRadius=nan"}},
        {"a radius after NaN", [](auto& v) { v.setCornerRadius(6); }, {"cornerRadius=6"}},
        {"an update of equal values", [](auto& v) {
             // By now the variant is 4, the style is nil and the radius is 6. The step has to come
             // after the radius left NaN, since a NaN would be sent once more by an update with
             // the same values.
             auto same = v.values();
             v.update(same);
         }, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        auto mark = view.glassView().settingsLog().size();
        step.change(view);
        EXPECT_EQ(sentSince(view, mark), step.sent);
    }
    // The glass view kept the last value it was given through the nils.
    EXPECT_EQ(view.glassView().valueForKey("_variant"), 4);
    EXPECT_EQ(view.glassView().style(), NSGlassEffectViewStyle::clear);
}

TEST_F(LiquidGlassEffectView, TheTintIsTheHostLayersBackground) {
    LiquidGlassValues values;
    GlassHost view(values);
    EXPECT_FALSE(view.layer()->backgroundColor());
    // With no field set, creation sends nothing at all, and the glass view keeps its own defaults.
    EXPECT_TRUE(view.glassView().settingsLog().empty());
    EXPECT_EQ(view.layer()->cornerRadius(), 0);

    auto red = NSColor::colorWithSRGBRed(1, 0, 0, 0.4);
    view.setTint(red);
    EXPECT_EQ(view.layer()->backgroundColor(), CAColorFromNSColor(red));
    // A separately made colour with equal components has to leave the background as it was.
    view.setTint(NSColor::colorWithSRGBRed(1, 0, 0, 0.4));
    EXPECT_EQ(view.layer()->backgroundColor(), CAColorFromNSColor(red));
    view.setTint(std::nullopt);
    EXPECT_FALSE(view.layer()->backgroundColor());
    view.setTint(std::nullopt);
    EXPECT_FALSE(view.layer()->backgroundColor());

    values.tint = NSColor::colorWithSRGBRed(0, 0, 1, 0.3);
    GlassHost tinted(values);
    EXPECT_EQ(tinted.layer()->backgroundColor(), CAColorFromNSColor(*values.tint));
    // Nothing of the tint reaches the glass view's keys.
    EXPECT_TRUE(tinted.glassView().settingsLog().empty());
}

TEST_F(LiquidGlassEffectView, AKeyTheSystemLacksIsNeverSentAndTheRestStillAre) {
    // This has to precede the creation of the view, because creation already sends the keys.
    NSGlassEffectView::setMissingKeys({"_scrimState", "_contentLensing"});
    GlassHost view(allSet(1));
    // Base 1 gives the scrim state 2 and the content lensing 5; those two entries are missing
    // while the others keep their creation order.
    EXPECT_EQ(view.glassView().settingsLog(),
              (Log{"_variant=1", "_interactionState=4", "_adaptiveAppearance=6", "_useReducedShadowRadius=7",
                   "_subduedState=3", "style=1", "cornerRadius=12"}));
    auto mark = view.glassView().settingsLog().size();
    view.setScrimState(9);
    view.setContentLensing(9);
    view.setSubduedState(9);
    EXPECT_EQ(sentSince(view, mark), (Log{"_subduedState=9"}));
    EXPECT_FALSE(view.glassView().valueForKey("_scrimState"));
}

class LiquidGlassEffectViewPNG : public ViewTest {};

// Four glass views over a blue window: each lays its glass over the blue, tinted by its colour (none, red, green,
// black), and rounds its corners by its radius, so a corner shows the plain blue once the radius is large.
TEST_F(LiquidGlassEffectViewPNG, PNGsOfGlassViewsWithTintsAndRadii) {
    run([&]() -> Task<void> {
        // The system version is shared by the whole process. It is set to 26 for the drawing and
        // to 15 once the picture is taken, so later tests do not run as version 26.
        Foundation::ProcessInfo::processInfo().setOperatingSystemVersion({26, 0, 0}, "A");
        auto window = NSWindow::make(CGRectMake(200, 200, 420, 120), NSWindowStyleMaskBorderless);
        window->setBackgroundColor(NSColor::colorWithSRGBRed(0.2, 0.5, 0.8, 1));
        auto* root = new QWidget();
        auto* row = new QHBoxLayout(root);
        const std::vector<std::pair<std::optional<NSColor>, double>> looks{
            {std::nullopt, 0}, {NSColor::colorWithSRGBRed(1, 0.3, 0.3, 0.35), 12},
            {NSColor::colorWithSRGBRed(0.3, 1, 0.4, 0.35), 24}, {NSColor::colorWithWhite(0, 0.3), 40}};
        // These pointers own nothing. The layout makes each glass view a child of the root widget,
        // which becomes the window's content, so they are usable while the window lives.
        std::vector<GlassHost*> hosts;
        for (const auto& [tint, radius] : looks) {
            LiquidGlassValues values;
            values.tint = tint;
            values.cornerRadius = radius;
            auto* glass = new GlassHost(values);
            glass->setFixedSize(90, 90);
            row->addWidget(glass);
            hosts.push_back(glass);
        }
        NSWindowSetContentView(*window, root);
        window->orderFront();
        // The window has to be laid out and drawn before the picture is taken; without the wait
        // the samples could come from an unfinished frame.
        co_await settle();
        auto path = std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / "glass-views.png";
        const WindowPicture picture(*window);
        EXPECT_TRUE(picture.write(path.string()));
        Foundation::ProcessInfo::processInfo().setOperatingSystemVersion({15, 0, 0}, "24A335");

        const QColor blue = QColor::fromRgbF(0.2f, 0.5f, 0.8f);
        // Each view is fixed at 90 × 90, so (45, 45) is its centre, far from any rounded corner.
        const auto middle = [&](std::size_t index) { return picture.at(*hosts[index], QPointF(45, 45)); };
        // Glass lies over the blue everywhere in the middle.
        for (std::size_t index = 0; index < hosts.size(); ++index) {
            EXPECT_FALSE(nearColor(middle(index), blue, 3)) << index << " " << middle(index).name().toStdString();
        }
        // The untinted view serves as the baseline: glass alone already changes the blue, so tints
        // are measured against it and not against the window's colour.
        const QColor clear = middle(0);
        // Each tint shifts the clear glass toward its colour.
        EXPECT_GT(middle(1).red() - clear.red(), 20) << "red";
        EXPECT_GT(middle(2).green() - clear.green(), 10) << "green";
        EXPECT_LT(middle(2).red(), middle(1).red());
        EXPECT_LT(qGray(middle(3).rgb()) + 8, qGray(clear.rgb())) << "black darkens";
        // Square corners without a radius; a 40-point radius leaves the corner to the blue.
        EXPECT_FALSE(nearColor(picture.at(*hosts[0], QPointF(1, 1)), blue, 3));
        // For the 40-point radius, (3, 3) is about 52 from the arc's centre at (40, 40), hence
        // outside. For the 24-point radius below, (2, 2) is about 31 from (24, 24), outside as
        // well.
        EXPECT_TRUE(nearColor(picture.at(*hosts[3], QPointF(3, 3)), blue, 3));
        EXPECT_TRUE(nearColor(picture.at(*hosts[2], QPointF(2, 2)), blue, 3));
        // Arcs of radius 40 on a side of 90 leave a straight stretch from 40 to 50, and 45 falls
        // inside it.
        EXPECT_FALSE(nearColor(picture.at(*hosts[3], QPointF(45, 3)), blue, 3)) << "the top edge's middle is glass";
    });
}

class GlassBackgroundWindow : public ViewTest {};

TEST_F(GlassBackgroundWindow, ItIsANonActivatingFloatingPanelOnEveryDesktopThatNeverTakesTheKeys) {
    run([&]() -> Task<void> {
        auto made = std::make_shared<Utils::GlassBackgroundWindow>();
        EXPECT_EQ(made->styleMask(), NSWindowStyleMaskNonactivatingPanel);
        auto panel = std::make_shared<Utils::GlassBackgroundWindow>(CGRectMake(300, 300, 200, 120),
                                                                    NSWindowStyleMaskNonactivatingPanel,
                                                                    NSBackingStoreBuffered, false);
        // The panel made without arguments and the one given a frame and style must end up
        // configured alike, so both constructors go through the same checks.
        for (const auto& window : {made, panel}) {
            // The whole bit set is compared, so an added flag fails as well as a dropped one.
            EXPECT_EQ(window->collectionBehavior(), 0x149u);
            EXPECT_EQ(window->level(), NSFloatingWindowLevel);
            EXPECT_FALSE(window->hasShadow());
            EXPECT_FALSE(window->isOpaque());
            EXPECT_FALSE(window->isMovable());
            EXPECT_TRUE(window->hasActiveAppearance());
        }
        // This asks for key status on purpose: the panel has to appear on screen and still leave
        // the keys, the main window and the frontmost application as they were.
        panel->makeKeyAndOrderFront();
        co_await settle();
        auto number = static_cast<Simulator::WindowID>(panel->windowNumber());
        EXPECT_TRUE(machine->isWindowOnScreen(number));
        EXPECT_FALSE(panel->isKeyWindow());
        EXPECT_FALSE(panel->isMainWindow());
        EXPECT_FALSE(NSApplication::shared().isActive());
        EXPECT_EQ(machine->frontmostApplication(), editorPID());
        // Drawn as active although this program is not.
        EXPECT_TRUE(panel->hasActiveAppearance());

        // The simulated machine must have at least two desktops here, as the second is indexed
        // directly.
        auto desktops = machine->spaces(1);
        machine->showSpace(desktops[1].id);
        co_await settle();
        EXPECT_TRUE(machine->isWindowOnScreen(number));
        Simulator::SpaceSpec fullScreen;
        fullScreen.type = Simulator::fullScreenSpaceType;
        auto fullScreenSpace = machine->addSpace(1, fullScreen);
        machine->showSpace(fullScreenSpace);
        co_await settle();
        EXPECT_TRUE(machine->isWindowOnScreen(number));
        // The first desktop is shown again before the full-screen space is removed, so the space
        // on display is never the one being deleted.
        machine->showSpace(desktops[0].id);
        machine->removeSpace(fullScreenSpace);
        co_await settle();
    });
}

} // namespace LiquidGlassEffectViewTests
