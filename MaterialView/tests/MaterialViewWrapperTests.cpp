/*
 * Drives the MaterialView value wrapper through its Representable bridge and checks what reaches
 * the layers of the view the bridge makes. Each test fills in a set of values, builds a bridge
 * from them and reads the view back after an update or after an owner goes away. One helper
 * flattens the visible layer state into a string, so an update that should change nothing is
 * checked by comparing two strings. The fixture installs a simulated machine for the length of
 * each test.
 */
#include "MaterialView/Views/MaterialView.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"

namespace MaterialViewWrapperTests {

using Concurrency::Task;
using MaterialView::MaterialEffect;
using Wrapper = MaterialView::MaterialView;
using Group = MaterialView::NSMaterialView::BlendGroup;
using MaterialNSView = MaterialView::NSMaterialView;

// What the layers show, as one comparable value.
std::string layerState(const MaterialNSView& view) {
    // Numbers are streamed at the default six significant digits, so a smaller difference between
    // two states does not show.
    std::ostringstream text;
    auto colour = [&](const std::optional<CAColor>& c) {
        if (c) {
            text << c->red << "," << c->green << "," << c->blue << "," << c->alpha;
        }
        // Written for a missing colour too, so each colour keeps its own place in the string.
        text << ";";
    };
    colour(view.backdrop()->backgroundColor());
    colour(view.tint()->backgroundColor());
    colour(view.colorFillLayer()->backgroundColor());
    // The scale at the end is read with std::get, which throws if the key does not hold a double.
    text << view.tint()->compositingFilter() << ";" << view.backdrop()->isHidden() << view.tint()->isHidden()
         << view.colorFillLayer()->isHidden() << ";" << view.backdrop()->opacity() << ";" << view.blurRadius() << ","
         << view.saturation() << "," << view.brightness() << "," << view.bleedAmount() << ";"
         << view.container()->cornerRadius() << ";" << view.container()->maskedCorners() << ";"
         << view.container()->cornerCurve() << ";" << (view.container()->mask() != nullptr) << ";"
         << view.rim()->borderWidth() << ";" << view.rim()->opacity() << ";" << view.backdrop()->groupName() << ";"
         << std::get<double>(view.backdrop()->valueForKey("scale"));
    return text.str();
}

class MaterialView : public ::testing::Test {
protected:
    // The comma operator makes the Qt application exist before the machine is made.
    MaterialView() : machine((TestSupport::qtApplication(), Simulator::Machine::make())), installation(machine) {}

    // Declared before the installation, so it is constructed first and destroyed last.
    std::shared_ptr<Simulator::Machine> machine;
    Simulator::Machine::Installation installation;
};

TEST_F(MaterialView, AnUpdateThatChangesNothingLeavesTheSameStateAndTheBlendingModeChangesNothing) {
    auto group = std::make_shared<Group>();
    Wrapper values;
    values.effect = MaterialEffect::darkAdaptive();
    values.blendGroup = group;
    values.cornerRadius = 14;
    values.cornerMask = 5;
    values.usesContinuousCorners = false;
    values.scale = 1.0;
    values.increaseContrastOverride = false;
    Wrapper::Representable bridge(values);
    auto* view = bridge.makeNSView();
    view->resize(80, 40);
    // A second call hands back the view already made instead of building another.
    EXPECT_EQ(bridge.makeNSView(), view);
    auto before = layerState(*view);
    EXPECT_EQ(view->backdrop()->groupName(), group->value());
    // 1.6 is the plain dark adaptive look; emphasis raises it to 2.0 further down.
    EXPECT_DOUBLE_EQ(view->saturation(), 1.6);
    // A radius of 14 with continuous corners off is drawn by a mask layer.
    EXPECT_TRUE(view->container()->mask());

    bridge.update(values);
    EXPECT_EQ(layerState(*view), before);
    // The mode travels with the values, but the view keeps reporting withinWindow.
    values.blendingMode = NSVisualEffectBlendingMode::behindWindow;
    bridge.update(values);
    EXPECT_EQ(layerState(*view), before);
    EXPECT_EQ(view->blendingMode(), NSVisualEffectBlendingMode::withinWindow);

    // A real change shows, and nothing of the update animates.
    values.isEmphasized = true;
    bridge.update(values);
    EXPECT_DOUBLE_EQ(view->saturation(), 2.0);
    EXPECT_FALSE(view->backdrop()->hasRunningAnimations());
    delete view;
}

TEST_F(MaterialView, TheGroupIsHeldOnlyByTheValues) {
    Concurrency::TestRuntime::run([&]() -> Task<void> {
        auto values = std::make_optional<Wrapper>();
        values->blendGroup = std::make_shared<Group>();
        auto name = values->blendGroup->value();
        auto bridge = std::make_optional<Wrapper::Representable>(*values);
        auto* view = bridge->makeNSView();
        // The bridge's copy of the values still holds the group, so the name stays.
        values.reset();
        EXPECT_EQ(view->backdrop()->groupName(), name);
        // This drops the last owner, and the view is told at once, with no turn in between.
        bridge.reset();
        // The release notice gives the backdrop a fresh name.
        EXPECT_FALSE(view->blendingGroup());
        EXPECT_NE(view->backdrop()->groupName(), name);
        delete view;
        co_return;
    });
}

} // namespace MaterialViewWrapperTests
