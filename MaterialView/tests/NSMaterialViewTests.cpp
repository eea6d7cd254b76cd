/*
 * Checks NSMaterialView by reading its layers after each setter: the layer tree, the looks for
 * each state, accessibility overrides, the rim, masks, blend names and transactions. Most setters
 * take effect before they return, so the tests look at the layers right away; the exception is a
 * system setting, which is heard through a notification and needs a turn. The last test paints the
 * presets over a busy picture and saves the results as PNGs. The fixture keeps a simulated machine
 * installed while each test runs.
 */
#include "MaterialView/Views/NSMaterialView.hpp"
#include "Platform/AppKit/Views/CALayerPainter.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"

#include <QVBoxLayout>

#include <cctype>
#include <filesystem>
#include <map>

namespace NSMaterialViewTests {

using namespace ViewTestSupport;
using Concurrency::Task;
using MaterialView::MaterialEffect;
using Material = MaterialView::NSMaterialView;

// Keeps the order of the layers, so comparing the result checks the stacking order as well as the
// names.
std::vector<std::string> namesOf(const std::vector<std::shared_ptr<CALayer>>& layers) {
    std::vector<std::string> names;
    for (const auto& layer : layers) {
        names.push_back(layer->name());
    }
    return names;
}

// Gives -1 when the key is missing or does not hold a double. The switches read here are expected
// as 0 or 1, so -1 cannot pass for either.
double keyValue(const CALayer& layer, const std::string& key) {
    auto value = layer.valueForKey(key);
    const auto* number = std::get_if<double>(&value);
    return number ? *number : -1;
}

class NSMaterialView : public ::testing::Test {
protected:
    // The Qt application has to exist before the machine, and the machine before its installation;
    // the comma operator and the member order below see to that.
    NSMaterialView() : machine((TestSupport::qtApplication(), Simulator::Machine::make())), installation(machine) {}

    std::shared_ptr<Simulator::Machine> machine;
    Simulator::Machine::Installation installation;
};

TEST_F(NSMaterialView, TheLayerTreeAfterSetUpAndItsDebugDescription) {
    Material view;
    const auto& own = *view.layer();
    EXPECT_EQ(own.name(), "view");
    EXPECT_FALSE(own.masksToBounds());
    EXPECT_EQ(namesOf(own.sublayers()), (std::vector<std::string>{"container", "rim"}));
    const auto& container = *view.container();
    EXPECT_EQ(namesOf(container.sublayers()), (std::vector<std::string>{"backdrop", "tint", "colorFill"}));
    EXPECT_TRUE(container.masksToBounds());
    EXPECT_EQ(container.cornerCurve(), kCACornerCurveContinuous);
    EXPECT_EQ(keyValue(container, "allowsEdgeAntialiasing"), 0);
    EXPECT_TRUE(view.colorFillLayer()->isHidden());
    // The rim has one sublayer, without a name: the inner line that the next checks reach through
    // inner().
    EXPECT_EQ(namesOf(view.rim()->sublayers()), (std::vector<std::string>{""}));
    EXPECT_EQ(view.rim()->nullActionKeys().size(), 0u);
    // Changes to these keys start no implicit animation on the inner line, while the rim itself
    // blocks none.
    EXPECT_EQ(view.rim()->inner()->nullActionKeys(),
              (std::set<std::string>{"position", "onOrderIn", "onOrderOut", "sublayer", "contents", "bounds"}));

    const auto& backdrop = *view.backdrop();
    std::vector<std::string> filters;
    for (const auto& filter : backdrop.filters()) {
        filters.push_back(filter->name());
    }
    // Filters apply in sequence, so their order is compared as well as their names.
    EXPECT_EQ(filters, (std::vector<std::string>{"colorSaturate", "gaussianBlur", "colorBrightness"}));
    EXPECT_EQ(keyValue(backdrop, "scale"), 0.25);
    EXPECT_EQ(keyValue(backdrop, "allowsInPlaceFiltering"), 0);
    EXPECT_EQ(keyValue(backdrop, "disablesOccludedBackdropBlurs"), 1);
    // These are the values of the look a new view starts with, before any setter has run.
    EXPECT_DOUBLE_EQ(view.blurRadius(), 30);
    EXPECT_DOUBLE_EQ(view.saturation(), 2.5);
    EXPECT_DOUBLE_EQ(view.brightness(), 0);
    EXPECT_NEAR(backdrop.backgroundColor()->alpha, 0.05, 1e-9);
    EXPECT_NEAR(backdrop.backgroundColor()->red, 1, 1e-9);
    EXPECT_FALSE(backdrop.groupName().empty());
    EXPECT_EQ(view.material(), NSVisualEffectMaterial::headerView);
    auto description = view.debugDescription();
    const std::string head = "<NSMaterialView: 0x", tail = " blur=30.0 sat=2.5 corner=0.0>";
    // The address takes exactly sixteen digits after "0x". This is an ASSERT because the substr
    // calls below throw if the text is too short.
    ASSERT_EQ(description.size(), head.size() + 16 + tail.size()) << description;
    EXPECT_EQ(description.substr(0, head.size()), head);
    EXPECT_EQ(description.substr(head.size() + 16), tail);
    for (char digit : description.substr(head.size(), 16)) {
        // The casts are needed because the character functions are undefined for negative char
        // values.
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(digit)) && !std::isupper(static_cast<unsigned char>(digit)));
    }
    view.setCornerRadius(12.5);
    // The radius is read when the description is made, so a new call shows 12.5 where the first
    // one showed 0.0.
    EXPECT_NE(view.debugDescription().find("corner=12.5>"), std::string::npos);
}

TEST_F(NSMaterialView, AnInactiveViewShowsItsTintAloneUnlessTheEffectHasAnInactiveLook) {
    Material view;
    // The starting effect has no inactive look, so the backdrop is switched off and made
    // transparent and only the tint is left to see.
    view.setState(NSVisualEffectState::inactive);
    EXPECT_EQ(keyValue(*view.backdrop(), "enabled"), 0);
    EXPECT_EQ(view.backdrop()->opacity(), 0);
    EXPECT_FALSE(view.tint()->isHidden());

    // This effect has a look of its own for the inactive state, so setting it brings the backdrop
    // back although the view is still inactive.
    view.setEffect(MaterialEffect::lightAdaptive());
    EXPECT_EQ(keyValue(*view.backdrop(), "enabled"), 1);
    EXPECT_EQ(view.backdrop()->opacity(), 1);
    EXPECT_NEAR(view.backdrop()->backgroundColor()->alpha, 0.6, 1e-9);
    EXPECT_DOUBLE_EQ(view.saturation(), 1.2);
    // The same effect now gives its active look: background alpha goes from 0.6 to 0.45 and
    // saturation from 1.2 to 1.8.
    view.setState(NSVisualEffectState::active);
    EXPECT_NEAR(view.backdrop()->backgroundColor()->alpha, 0.45, 1e-9);
    EXPECT_DOUBLE_EQ(view.saturation(), 1.8);
    // Emphasis picks the emphasized look.
    view.setEmphasized(true);
    EXPECT_DOUBLE_EQ(view.saturation(), 2.2);
}

// Covers where the opaque fill comes from: the view's own override first, and the system setting
// when no override is set. While the fill shows, the backdrop and the tint are hidden.
TEST_F(NSMaterialView, TheAccessibilityOverridesAndTheSystemSettings) {
    Concurrency::TestRuntime::run([&]() -> Task<void> {
        Material view;
        view.setState(NSVisualEffectState::active);
        view.setReduceTransparencyOverride(true);
        EXPECT_FALSE(view.colorFillLayer()->isHidden());
        EXPECT_TRUE(view.backdrop()->isHidden());
        EXPECT_TRUE(view.tint()->isHidden());
        // The standard background (white at 5 %) made opaque.
        auto fill = *view.colorFillLayer()->backgroundColor();
        EXPECT_NEAR(fill.red, 1, 1e-9);
        EXPECT_NEAR(fill.alpha, 1, 1e-9);

        // An empty override hands the decision back to the system, whose setting is still off
        // here, so the material returns.
        view.setReduceTransparencyOverride(std::nullopt);
        EXPECT_TRUE(view.colorFillLayer()->isHidden());
        EXPECT_FALSE(view.backdrop()->isHidden());

        // The system setting, heard through its notification.
        machine->setAccessibilityDisplayOptions(false, true);
        // The view learns of the system setting from a notification, so the test has to yield
        // before looking. The overrides above needed no such wait.
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        EXPECT_FALSE(view.colorFillLayer()->isHidden());
        // An override wins over the system.
        view.setIncreaseContrastOverride(false);
        // The contrast override alone takes the fill away again, with no transparency override
        // set, so the contrast setting is one of the things that can bring the fill up.
        EXPECT_TRUE(view.colorFillLayer()->isHidden());
        machine->setAccessibilityDisplayOptions(false, false);
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
    });
}

// Runs the increase-contrast pass over rims with and without colours. A line with a visible colour
// becomes 1 wide and opaque; a line in the clear colour keeps what it had, except that an outer
// width above zero is enough to draw the outer line.
TEST_F(NSMaterialView, TheIncreaseContrastRim) {
    auto effectWithRim = [](NSColor inner, NSColor outer, double innerWidth, double outerWidth) {
        // A copy, because standard() hands out a shared preset that other tests also use.
        MaterialEffect effect = MaterialEffect::standard();
        effect.rimColor = {std::move(inner), std::move(outer)};
        effect.rimWidth = {innerWidth, outerWidth};
        return effect;
    };
    auto clear = NSColor::clearColor();
    auto halfWhite = NSColor::colorWithSRGBRed(1, 1, 1, 0.5);
    auto halfBlack = NSColor::colorWithSRGBRed(0, 0, 0, 0.5);
    // The alphas before the pass are 0.25 for both lines, so an expected 0.25 means the line was
    // left as it was.
    struct Case {
        const char* name;
        MaterialEffect effect;
        // Expected widths (inner, outer) and alphas after the pass; the "before" widths are 3 and 4.
        double innerWidth, outerWidth, innerAlpha, outerAlpha;
    };
    // In "outer colour only", for example, the outer colour at alpha 0.5 becomes opaque and its
    // width goes from 4 to 1, while the clear inner line stays at width 3 and alpha 0.25.
    const std::vector<Case> cases{
        {"clear colours, zero widths: untouched", effectWithRim(clear, clear, 0, 0), 3, 4, 0.25, 0.25},
        {"outer colour only", effectWithRim(clear, halfWhite, 0, 0), 3, 1, 0.25, 1},
        {"inner colour only", effectWithRim(halfBlack, clear, 0, 0), 1, 4, 1, 0.25},
        {"both colours", effectWithRim(halfBlack, halfWhite, 0, 0), 1, 1, 1, 1},
        // The outer line shows in the clear colour made opaque.
        {"outer width, clear colours", effectWithRim(clear, clear, 0, 2), 3, 1, 0.25, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Material view;
        // Set before the rim is written by hand, since a style pass started by the effect could
        // replace those values.
        view.setEffect(c.effect);
        // A rim state the pass can be seen to keep or replace.
        view.rim()->inner()->setBorderWidth(3);
        view.rim()->setBorderWidth(4);
        view.rim()->inner()->setBorderColor(CAColor{0.5, 0.5, 0.5, 0.25});
        view.rim()->setBorderColor(CAColor{0.5, 0.5, 0.5, 0.25});
        view.setRimOpacity(0.3);
        // This call runs the pass under test, so it must come after all of the starting state.
        view.setIncreaseContrastOverride(true);
        EXPECT_EQ(view.rim()->inner()->borderWidth(), c.innerWidth);
        EXPECT_EQ(view.rim()->borderWidth(), c.outerWidth);
        EXPECT_NEAR(view.rim()->inner()->borderColor().alpha, c.innerAlpha, 1e-9);
        EXPECT_NEAR(view.rim()->borderColor().alpha, c.outerAlpha, 1e-9);
        // Widths still at 3 and 4 mean that neither line was replaced. Only then does the rim keep
        // its opacity of 0.3; one replaced line is enough to raise it to 1.
        bool untouched = c.innerWidth == 3 && c.outerWidth == 4;
        EXPECT_NEAR(view.rim()->opacity(), untouched ? 0.3 : 1.0, 1e-6);
    }
    // Without increase contrast the rim takes the effect's colours and widths as they are, at full opacity.
    Material plain;
    plain.setEffect(MaterialEffect::darkAdaptive());
    plain.setRimOpacity(0.2);
    // The change of state starts a style pass, which replaces the opacity of 0.2 set just before.
    plain.setState(NSVisualEffectState::active);
    EXPECT_EQ(plain.rim()->opacity(), 1.0);
    // The width stays 0 although the colour has an alpha of 0.8: outside increase contrast a
    // visible colour does not give the line a width.
    EXPECT_EQ(plain.rim()->borderWidth(), 0);
    EXPECT_NEAR(plain.rim()->borderColor().alpha, 0.8, 1e-9);
}

TEST_F(NSMaterialView, MasksFromTheCornerRadiusAndFromAnImage) {
    Material view;
    // Lets the widget be shown and laid out without a window appearing on the screen.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(120, 80);
    view.show();
    view.setCornerRadius(12);
    // Continuous corners are the default and need no mask layer; the radius alone is enough.
    EXPECT_FALSE(view.container()->mask());
    // With circular corners the same radius of 12 is drawn by an opaque black mask layer that has
    // the radius itself.
    view.setUsesContinuousCorners(false);
    ASSERT_TRUE(view.container()->mask());
    EXPECT_EQ(view.container()->mask()->name(), "mask");
    EXPECT_EQ(view.container()->mask()->cornerRadius(), 12);
    EXPECT_EQ(view.container()->mask()->backgroundColor(), (CAColor{0, 0, 0, 1}));
    EXPECT_EQ(view.container()->cornerCurve(), kCACornerCurveCircular);
    view.setUsesContinuousCorners(true);
    // Both the container's mask and the view's own maskLayer have to go, or the old shape would
    // stay in use.
    EXPECT_FALSE(view.container()->mask());
    EXPECT_FALSE(view.maskLayer());

    // An image wins over the corner-radius mask.
    view.setUsesContinuousCorners(false);
    // Four by four pixels of four bytes make 64 bytes; all at 255 they give an opaque image.
    auto image = NSImage::initWithCGImage(std::make_shared<CGImage>(4, 4, std::vector<std::uint8_t>(64, 255)),
                                          NSSize{4, 4});
    view.setMaskImage(image);
    ASSERT_TRUE(view.container()->mask());
    EXPECT_TRUE(view.container()->mask()->contents());
    // The mask fills the view's 120 by 80 and does not keep the image's own size of 4 by 4.
    EXPECT_TRUE(CGRectEqualToRect(view.container()->mask()->frame(), CGRectMake(0, 0, 120, 80)));
    // Continuous corners are still off, so taking the image away brings back the mask made from
    // the radius.
    view.setMaskImage(nullptr);
    ASSERT_TRUE(view.container()->mask());
    EXPECT_EQ(view.container()->mask()->cornerRadius(), 12);

    // The corner mask reaches every layer with corners.
    view.setCornerMask(kCALayerMinXMinYCorner | kCALayerMaxXMinYCorner);
    // The cast gives the list a single element type, which the loop over a braced list needs
    // because the rim has its own layer class.
    for (const auto& layer : {view.container(), view.colorFillLayer(), std::static_pointer_cast<CALayer>(view.rim()),
                              view.layer()}) {
        // The two corners are the bits 1 and 2, which together make 3.
        EXPECT_EQ(layer->maskedCorners(), 3u) << layer->name();
    }
}

TEST_F(NSMaterialView, BlendNamesAreSharedByAGroupAndRenewedAfterItsRelease) {
    Concurrency::TestRuntime::run([&]() -> Task<void> {
        Material first, second, alone, other;
        // Without a group each view has a name of its own, so two such views do not share a
        // backdrop.
        EXPECT_NE(alone.backdrop()->groupName(), other.backdrop()->groupName());
        auto group = std::make_shared<Material::BlendGroup>();
        first.setBlendingGroup(group);
        second.setBlendingGroup(group);
        EXPECT_EQ(first.backdrop()->groupName(), group->value());
        EXPECT_EQ(second.backdrop()->groupName(), group->value());
        auto aloneName = alone.backdrop()->groupName();

        // The name is copied first, because the group is gone after the next line.
        auto released = group->value();
        // The views do not keep the group alive, so this releases it, and both are renamed before
        // the call returns.
        group.reset();
        EXPECT_FALSE(first.blendingGroup());
        EXPECT_NE(first.backdrop()->groupName(), released);
        EXPECT_NE(second.backdrop()->groupName(), released);
        // The former members do not move on to a common new name; each gets a separate one.
        EXPECT_NE(first.backdrop()->groupName(), second.backdrop()->groupName());
        // A view of another name keeps its own.
        EXPECT_EQ(alone.backdrop()->groupName(), aloneName);
        co_return;
    });
}

// Checks that a style pass suppresses implicit animations by default and lets them run when the
// view is asked to animate.
TEST_F(NSMaterialView, EachStylePassIsOneTransactionWithImplicitActionsOffUnlessAsked) {
    for (bool animates : {false, true}) {
        SCOPED_TRACE(animates);
        Material view;
        view.setAnimatesImplicitStateChanges(animates);
        // The effect and the state are set before the outer transaction, so that the change of
        // emphasis is the one meant to animate.
        view.setEffect(MaterialEffect::lightAdaptive());
        view.setState(NSVisualEffectState::active);
        // The outer transaction supplies a duration of 0.25 seconds. The view must switch the
        // actions off itself, or the layers would animate in the first round too.
        CATransaction::begin();
        CATransaction::setAnimationDuration(0.25);
        view.setEmphasized(true);
        CATransaction::commit();
        EXPECT_EQ(view.backdrop()->hasRunningAnimations(), animates);
        EXPECT_EQ(view.tint()->hasRunningAnimations(), animates);
        view.backdrop()->removeAllAnimations();
        view.tint()->removeAllAnimations();
    }
}

// The setter has no effect on what is reported; only the content view mark switches the mode to
// behindWindow. The material is fixed in the same way.
TEST_F(NSMaterialView, TheBlendingModeIsReportedNotSet) {
    Material view;
    view.setBlendingMode(NSVisualEffectBlendingMode::behindWindow);
    EXPECT_EQ(view.blendingMode(), NSVisualEffectBlendingMode::withinWindow);
    view.setIsContentView(true);
    EXPECT_EQ(view.blendingMode(), NSVisualEffectBlendingMode::behindWindow);
    view.setMaterial(NSVisualEffectMaterial::menu);
    EXPECT_EQ(view.material(), NSVisualEffectMaterial::headerView);
}

TEST_F(NSMaterialView, TheTenPresetsActiveInactiveAndOpaqueAsPNGs) {
    // Pointers to the shared presets. Their order sets the place of each on the sheet, five to a
    // row.
    const std::vector<MaterialEffect*> presets{
        &MaterialEffect::standard(),       &MaterialEffect::lightTinted(),  &MaterialEffect::lightAdaptive(),
        &MaterialEffect::darkAdaptive(),   &MaterialEffect::lightFrosted(), &MaterialEffect::lightDense(),
        &MaterialEffect::lightSheer(),     &MaterialEffect::darkFrosted(),  &MaterialEffect::darkDense(),
        &MaterialEffect::accentSelection()};
    // Opaque is a separate switch because it comes from the transparency override and not from a
    // state of the view.
    struct Look {
        const char* name;
        NSVisualEffectState state;
        bool opaque;
    };
    std::filesystem::create_directories(MATERIAL_VIEW_PICTURES_FOLDER);
    std::map<std::string, QImage> pictures;
    for (auto look : {Look{"active", NSVisualEffectState::active, false},
                      Look{"inactive", NSVisualEffectState::inactive, false},
                      Look{"opaque", NSVisualEffectState::active, true}}) {
        SCOPED_TRACE(look.name);
        QWidget sheet;
        sheet.setAttribute(Qt::WA_DontShowOnScreen);
        // Plates of 120 by 80 with gaps of 10 around them make a sheet of 660 by 190.
        sheet.resize(5 * 130 + 10, 2 * 90 + 10);
        for (std::size_t index = 0; index < presets.size(); ++index) {
            auto* view = new Material();
            // The sheet owns the view from here on and deletes it at the end of each round.
            view->setParent(&sheet);
            // Index 7, for example, falls in column 2 of row 1 and is placed at 270, 100.
            int column = static_cast<int>(index % 5), row = static_cast<int>(index / 5);
            view->setGeometry(10 + column * 130, 10 + row * 90, 120, 80);
            view->setEffect(*presets[index]);
            view->setCornerRadius(12);
            view->setState(look.state);
            if (look.opaque) {
                view->setReduceTransparencyOverride(true);
            }
        }
        sheet.show();
        // The busy picture is made first, at two pixels per point, and the plates are then painted
        // over it.
        QImage picture = busyPicture(sheet.size(), 2);
        // DrawChildren leaves out the sheet's own background, which would otherwise cover the
        // picture behind the plates.
        sheet.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        auto path = std::filesystem::path(MATERIAL_VIEW_PICTURES_FOLDER) /
                    ("material-presets-" + std::string(look.name) + ".png");
        EXPECT_TRUE(picture.save(QString::fromStdString(path.string())));
        // Inside each plate, over two neighbouring bands of the picture behind: an opaque plate hides them.
        for (std::size_t index = 0; look.opaque && index < presets.size(); ++index) {
            int left = 10 + static_cast<int>(index % 5) * 130, top = 10 + static_cast<int>(index / 5) * 90;
            // Points are doubled to get pixels: for the first plate these are 68, 110 and 92, 110.
            QColor first = picture.pixelColor(2 * (left + 24), 2 * (top + 45));
            QColor second = picture.pixelColor(2 * (left + 36), 2 * (top + 45));
            EXPECT_EQ(first, second) << index;
        }
        pictures[look.name] = picture;
    }
    // QImage compares pixel contents, so this fails if two looks paint the same sheet.
    EXPECT_NE(pictures["active"], pictures["inactive"]);
    EXPECT_NE(pictures["active"], pictures["opaque"]);
}

} // namespace NSMaterialViewTests
