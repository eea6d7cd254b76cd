/*
 * Checks what a material view does to the NSWindow it sits in. A view marked as content view
 * before it enters overrides the window's background, opacity and private settings, keeps a window
 * tag set, and puts the settings back when it leaves; an unmarked view only registers as a
 * backdrop and follows the window's main state. The tests compare the window before, during and
 * after the stay, using the simulated window's logs and tags. Work that runs a turn later is
 * awaited with settle(), while leaving takes effect at once.
 */
#include "MaterialView/Views/NSMaterialView.hpp"
#include "Platform/AppKit/Views/CALayerPainter.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"

#include <QVBoxLayout>

namespace WindowConfiguratorTests {

using namespace ViewTestSupport;
using Concurrency::Task;
using Material = MaterialView::NSMaterialView;

// Gives -1 for a key that is missing or holds no double, which none of the expected values of 0
// and 1 can match.
double keyValue(const CALayer& layer, const std::string& key) {
    auto value = layer.valueForKey(key);
    const auto* number = std::get_if<double>(&value);
    return number ? *number : -1;
}

// The pointer form of any_cast yields null for another type instead of throwing, so a missing key
// or a string comes back as an empty optional.
std::optional<bool> booleanKey(const NSWindow& window, const std::string& key) {
    auto value = window.valueForKey(key);
    const auto* flag = std::any_cast<bool>(&value);
    return flag ? std::optional(*flag) : std::nullopt;
}

class WindowConfigurator : public ViewTest {
protected:
    // The set of missing selectors is static and outlives the test. Resetting it here keeps a test
    // that fails early from affecting the next one.
    ~WindowConfigurator() override { NSWindow::setMissingPrivateSelectors({}); }

    // A shown window whose content holds `view` as a child (the content view is the holder).
    std::shared_ptr<NSWindow> windowHolding(QWidget* view) {
        auto window = NSWindow::make(CGRectMake(200, 200, 300, 200), NSWindowStyleMaskTitled);
        // The extra holder makes the material view a child of the content view, so that being the
        // content view and being marked as one stay separate things.
        auto* holder = new QWidget();
        auto* stack = new QVBoxLayout(holder);
        stack->addWidget(view);
        NSWindowSetContentView(*window, holder);
        window->makeKeyAndOrderFront();
        return window;
    }
    // Tags are read from the simulated machine by window number and not from the NSWindow object.
    std::uint64_t tagsOf(const NSWindow& window) const {
        return machine->windowTags(static_cast<Simulator::WindowID>(window.windowNumber()));
    }
};

TEST_F(WindowConfigurator, AHostingViewOverridesTheWindowAndLeavingRestoresItExactly) {
    run([&]() -> Task<void> {
        struct Case {
            const char* name;
            // Empty stands for the window's default background, which must come back as the
            // default and not as an explicit colour.
            std::optional<NSColor> background;
            bool opaque;
        };
        for (const auto& c : {Case{"default background", std::nullopt, true},
                              Case{"own background, not opaque", NSColor::colorWithSRGBRed(0.2, 0.4, 0.6, 1), false}}) {
            SCOPED_TRACE(c.name);
            auto* view = new Material();
            view->setIsContentView(true);
            auto window = NSWindow::make(CGRectMake(200, 200, 300, 200), NSWindowStyleMaskTitled);
            // Set before the view enters, so that this is the state the view finds and has to put
            // back.
            window->setBackgroundColorOrDefault(c.background);
            window->setOpaque(c.opaque);
            auto* holder = new QWidget();
            (new QVBoxLayout(holder))->addWidget(view);
            NSWindowSetContentView(*window, holder);
            window->makeKeyAndOrderFront();
            co_await settle();

            EXPECT_FALSE(window->isOpaque());
            // Almost clear but not fully: the override uses an alpha of 0.001 and not 0.
            EXPECT_EQ(CAColorFromNSColor(window->backgroundColor()).alpha, 0.001);
            EXPECT_EQ(booleanKey(*window, "shouldAutoFlattenLayerTree"), false);
            EXPECT_EQ(booleanKey(*window, "canHostLayersInWindowServer"), true);
            // The log shows that hosting is switched off and then on again. The final value alone
            // would not reveal that step or its order.
            EXPECT_EQ(window->privateSettingsLog(),
                      (std::vector<std::string>{"shouldAutoFlattenLayerTree=0", "canHostLayersInWindowServer=0",
                                                "canHostLayersInWindowServer=1"}));
            EXPECT_EQ(keyValue(*view->backdrop(), "windowServerAware"), 1);
            EXPECT_EQ(keyValue(*view->backdrop(), "allowsSubstituteColor"), 1);

            view->removeFromSuperview();
            // There is no settle() in between: the window has to be restored by the time the
            // removal returns.
            EXPECT_EQ(window->isOpaque(), c.opaque);
            // Compares the optionals, because backgroundColor() gives a colour in both cases and
            // could not tell a default from a set one.
            EXPECT_EQ(window->backgroundColorOrDefault().has_value(), c.background.has_value());
            if (c.background) {
                EXPECT_TRUE(window->backgroundColor() == *c.background);
            }
            EXPECT_EQ(booleanKey(*window, "shouldAutoFlattenLayerTree"), true);
            EXPECT_EQ(booleanKey(*window, "canHostLayersInWindowServer"), true);
            // Removal took the view out of its parent, so the window no longer deletes it and the
            // test has to.
            delete view;
            window->close();
        }
    });
}

// Shows the rule for saved settings: a value that is not a boolean is restored as true, a real
// boolean as it was.
TEST_F(WindowConfigurator, NonBooleanOrMissingKeysAreRestoredAsTrue) {
    run([&]() -> Task<void> {
        auto* view = new Material();
        view->setIsContentView(true);
        auto window = NSWindow::make(CGRectMake(200, 200, 300, 200), NSWindowStyleMaskTitled);
        // A string cannot be saved as a flag, so true is expected after the stay.
        window->setValueForKey("shouldAutoFlattenLayerTree", std::string("yes"));
        // A real false has to survive, although configuring sets this key to true during the stay.
        window->setValueForKey("canHostLayersInWindowServer", false);
        auto* holder = new QWidget();
        (new QVBoxLayout(holder))->addWidget(view);
        NSWindowSetContentView(*window, holder);
        // The window is never shown here; entering its view tree is enough for the settings to be
        // overridden.
        co_await settle();
        view->removeFromSuperview();
        EXPECT_EQ(booleanKey(*window, "shouldAutoFlattenLayerTree"), true);
        EXPECT_EQ(booleanKey(*window, "canHostLayersInWindowServer"), false);
        delete view;
    });
}

TEST_F(WindowConfigurator, ANonHostingViewRegistersAndFollowsMainStateButLeavesTheWindowAlone) {
    run([&]() -> Task<void> {
        auto* view = new Material();
        auto window = windowHolding(view);
        co_await settle();
        EXPECT_TRUE(view->isRegisteredWithWindow());
        // Comparing the whole list also shows that the view is not registered twice.
        EXPECT_EQ(window->backdropViews(), (std::vector<const void*>{view}));
        EXPECT_TRUE(window->isOpaque());
        // An empty log means the private settings were not written at all, not merely set back to
        // the same values.
        EXPECT_TRUE(window->privateSettingsLog().empty());
        EXPECT_EQ(keyValue(*view->backdrop(), "windowServerAware"), 0);
        EXPECT_EQ(tagsOf(*window) & Material::windowTag, 0u);

        // Following the window: main shows the backdrop; another window becoming main leaves the tint alone.
        EXPECT_TRUE(window->isMainWindow());
        EXPECT_EQ(keyValue(*view->backdrop(), "enabled"), 1);
        auto other = NSWindow::make(CGRectMake(600, 200, 200, 200), NSWindowStyleMaskTitled);
        // Takes the main state away from the first window, which the view hears about without
        // being touched itself.
        other->makeKeyAndOrderFront();
        co_await settle();
        EXPECT_EQ(keyValue(*view->backdrop(), "enabled"), 0);
        window->makeKeyAndOrderFront();
        co_await settle();
        EXPECT_EQ(keyValue(*view->backdrop(), "enabled"), 1);

        // Removing unregisters once; another window registers it there.
        view->removeFromSuperview();
        EXPECT_FALSE(view->isRegisteredWithWindow());
        // One entry of each kind: neither the changes of main window nor the removal repeated a
        // registration.
        EXPECT_EQ(window->backdropRegistrationLog(), (std::vector<std::string>{"register", "unregister"}));
        auto second = windowHolding(view);
        co_await settle();
        EXPECT_EQ(second->backdropViews(), (std::vector<const void*>{view}));
        // The first window's log has not grown, so the move concerned the second window alone.
        EXPECT_EQ(window->backdropRegistrationLog().size(), 2u);
    });
}

TEST_F(WindowConfigurator, AWindowWithoutTheRegistrationMethodIsLeftAndTheNextMoveTriesAgain) {
    run([&]() -> Task<void> {
        // Has to be in place before the view enters, since registration is tried on entering.
        NSWindow::setMissingPrivateSelectors({"_registerBackdropView:"});
        auto* view = new Material();
        auto window = windowHolding(view);
        co_await settle();
        EXPECT_FALSE(view->isRegisteredWithWindow());
        EXPECT_TRUE(window->backdropViews().empty());
        view->removeFromSuperview();
        // Bringing the selector back does not register the view by itself; the move into the
        // second window makes the new attempt.
        NSWindow::setMissingPrivateSelectors({});
        auto second = windowHolding(view);
        co_await settle();
        EXPECT_TRUE(view->isRegisteredWithWindow());
    });
}

TEST_F(WindowConfigurator, TheTagIsSetATurnAfterConfiguringAndAfterEachLiveResize) {
    run([&]() -> Task<void> {
        auto* view = new Material();
        view->setIsContentView(true);
        auto window = NSWindow::make(CGRectMake(200, 200, 300, 200), NSWindowStyleMaskTitled);
        auto* holder = new QWidget();
        (new QVBoxLayout(holder))->addWidget(view);
        NSWindowSetContentView(*window, holder);
        window->makeKeyAndOrderFront();
        // Nothing has yielded since the window was shown, so the delayed step cannot have run yet.
        EXPECT_EQ(tagsOf(*window) & Material::windowTag, 0u);
        co_await settle();
        EXPECT_EQ(tagsOf(*window) & Material::windowTag, Material::windowTag);

        auto id = static_cast<Simulator::WindowID>(window->windowNumber());
        // Clears the tag by hand, so that finding it again later proves the resize notification
        // set it.
        machine->changeWindowTags(id, 0, Material::windowTag);
        Foundation::NotificationCenter::defaultCenter().post(NSWindowDidEndLiveResizeNotification, window.get());
        // Still clear straight after the notification: here too the tag is set a turn later and
        // not inside the post.
        EXPECT_EQ(tagsOf(*window) & Material::windowTag, 0u);
        co_await settle();
        EXPECT_EQ(tagsOf(*window) & Material::windowTag, Material::windowTag);

        // Leaving ends the observation; the tag stays.
        view->removeFromSuperview();
        // The tag stays on when the view leaves, so it has to be cleared by hand before the test
        // can see that nothing sets it again.
        machine->changeWindowTags(id, 0, Material::windowTag);
        Foundation::NotificationCenter::defaultCenter().post(NSWindowDidEndLiveResizeNotification, window.get());
        co_await settle();
        EXPECT_EQ(tagsOf(*window) & Material::windowTag, 0u);
        delete view;
    });
}

// Configuring and restoring follow the window configured during the stay, not what the view marks itself as when
// it leaves.
TEST_F(WindowConfigurator, ATogglingContentViewMarkRestoresExactlyTheConfiguredWindow) {
    run([&]() -> Task<void> {
        // Marked only after entering: the window was never configured and must not be "restored".
        auto* late = new Material();
        auto window = windowHolding(late);
        // A colour set during the stay. A restore on leaving would replace it, which is how a
        // wrong one would be noticed.
        window->setBackgroundColor(NSColor::colorWithSRGBRed(0.9, 0.1, 0.1, 1));
        co_await settle();
        // The mark changes the reported mode at once but does not configure a window the view has
        // already entered.
        late->setIsContentView(true);
        EXPECT_EQ(late->blendingMode(), NSVisualEffectBlendingMode::behindWindow);
        late->removeFromSuperview();
        EXPECT_TRUE(window->isOpaque());
        EXPECT_TRUE(window->backgroundColor() == NSColor::colorWithSRGBRed(0.9, 0.1, 0.1, 1));
        // The log stays empty through entering, marking and leaving, so the private settings were
        // never written.
        EXPECT_TRUE(window->privateSettingsLog().empty());
        delete late;

        // Unmarked while inside: the configured window is still put back, and its resize observer ends.
        auto* early = new Material();
        early->setIsContentView(true);
        auto second = windowHolding(early);
        co_await settle();
        EXPECT_FALSE(second->isOpaque());
        // Only the mark changes; the window stays overridden until the view is removed on the next
        // line.
        early->setIsContentView(false);
        early->removeFromSuperview();
        EXPECT_TRUE(second->isOpaque());
        EXPECT_FALSE(second->backgroundColorOrDefault().has_value());
        // The resize observer belongs to the configured stay, so it has to end although the mark
        // is already off.
        EXPECT_FALSE(early->configurator().observer.has_value());
        auto id = static_cast<Simulator::WindowID>(second->windowNumber());
        machine->changeWindowTags(id, 0, Material::windowTag);
        Foundation::NotificationCenter::defaultCenter().post(NSWindowDidEndLiveResizeNotification, second.get());
        co_await settle();
        EXPECT_EQ(tagsOf(*second) & Material::windowTag, 0u);
        delete early;
    });
}

} // namespace WindowConfiguratorTests
