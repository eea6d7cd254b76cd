/*
 * Presents the workspace creation view in one floating panel and animates its entrance and exit. A
 * presentation builds a model and view, wraps the view in a material background, and puts it into
 * the current panel, or into a new one if there is none or the current one is closing. The panel
 * is ordered front at zero alpha, and a delayed main-queue step then sizes, centres and reveals
 * it. Closing fades and shrinks the panel, then drops the hosted content but leaves the panel in
 * window_ for the next presentation. Deferred steps hold weak references and check the panel's
 * state again, since a close or another presentation may come first.
 */
#include "Workspace/CreateFlow/Views/WorkspaceCUController.hpp"

#include "Platform/AppKit/NSAnimationContext.hpp"
#include "Platform/AppKit/NSColor.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/NSWindowTypes.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/QuartzCore/CALayer.hpp"
#include "Platform/QuartzCore/CAMediaTimingFunction.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/Material.hpp"
#include "Platform/SwiftUI/Views/NSHostingView.hpp"
#include "WindowTools/Windows/NSWindow+BringToFront.hpp"
#include "Workspace/Controller/WorkspaceUIHooks.hpp"
#include "Workspace/CreateFlow/Views/WorkspaceCreateView.hpp"
#include "Workspace/CreateFlow/WorkspaceCUViewModel.hpp"
#include "Workspace/Store/WorkspaceDisplaySnapshot.hpp"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace Workspace {

namespace {

// Titled, closable, resizable, full-size content.
constexpr NSWindowStyleMask createPanelStyleMask = NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                                                   NSWindowStyleMaskResizable | NSWindowStyleMaskFullSizeContentView;
// The panel comes to the Space the user is in instead of switching Spaces, can sit beside a
// full-screen window, and is left out of window cycling.
constexpr NSWindowCollectionBehavior createPanelCollectionBehavior =
    NSWindowCollectionBehaviorMoveToActiveSpace | NSWindowCollectionBehaviorTransient |
    NSWindowCollectionBehaviorStationary | NSWindowCollectionBehaviorIgnoresCycle |
    NSWindowCollectionBehaviorFullScreenAuxiliary;

// Function-local storage is created on first use, so the callback can be set before any controller
// exists. It starts out unset, and the completion handler tests it before calling.
WorkspaceCUController::RevealProfile& createPanelRevealProfile() {
    static WorkspaceCUController::RevealProfile reveal;
    return reveal;
}

// What the panel hosts: the create view on the ultra-thick material. The material fills the whole panel, under
// its transparent title bar too, while the view starts below the title bar, clear of the window's buttons; it keeps
// its declared width, in the middle, and takes the height.
class CreatePanelBackground final : public QWidget {
public:
    // Only the top margin is non-zero, so the view is pushed below the title bar while paintEvent
    // still covers the full rectangle.
    explicit CreatePanelBackground(WorkspaceCreateView* content) : content_(content) {
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, static_cast<int>(NSWindowTitleBarHeight), 0, 0);
        stack->addWidget(content, 0, Qt::AlignHCenter);
    }
    // Null once the view has been destroyed, because the QPointer clears itself.
    WorkspaceCreateView* content() const { return content_.data(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The panel is non-opaque with a clear background colour, so this fill gives it its
        // visible surface. The colour scheme is read on each paint, so a repaint after an
        // appearance change picks up the new colour.
        painter.fillRect(rect(), SwiftUI::materialFillColor(SwiftUI::Material::ultraThick,
                                                            SwiftUI::environment(*this).colorScheme));
    }

private:
    QPointer<WorkspaceCreateView> content_;
};

// The view the animations run on: the hosting view.
std::shared_ptr<CALayer> createPanelAnimatedLayer(const std::shared_ptr<NSHostingController>& hosting) {
    if (!hosting || !hosting->view()) {
        return nullptr;
    }
    return hosting->view()->layer();
}

} // namespace

// MARK: - WindowPanel

WorkspaceCUController::WindowPanel::WindowPanel(CGRect contentRect, NSWindowStyleMask styleMask,
                                                NSBackingStoreType backing, bool defer)
    : NSPanel(contentRect, styleMask, backing, defer) {}

void WorkspaceCUController::WindowPanel::setHostingController(std::shared_ptr<NSHostingController> controller) {
    // Stored before it is installed, because runEntrance compares this pointer with the controller
    // it was scheduled for. On a reused panel, replacing it is what cancels the earlier
    // presentation's entrance.
    hostingController_ = std::move(controller);
    NSWindowSetContentViewController(*this, hostingController_);
}

// Afterwards hostedView() returns null, so a late result from the old view no longer counts as
// owning the panel. The panel object itself stays usable.
void WorkspaceCUController::WindowPanel::removeHostedContent() {
    hostingController_.reset();
    setContent(nullptr);
}

// A visible panel closes in two stages: the animations start here and finishClose() ends the job
// later. Until then isClosing_ makes repeated calls return at once, and makes showPanel build
// another panel instead of reusing this one.
void WorkspaceCUController::WindowPanel::close() {
    if (isClosing_) {
        return;
    }
    // A panel still waiting for its entrance has alpha 0, so there is nothing to fade and it
    // closes at once. The pending entrance then finds it hidden and without its controller, and
    // does nothing.
    if (!isVisible() || alphaValue() <= 0) {
        NSPanel::close();
        removeHostedContent();
        return;
    }
    isClosing_ = true;
    // A fading panel must not take clicks. showPanel turns mouse events back on when it reuses the
    // panel.
    setIgnoresMouseEvents(true);
    auto layer = createPanelAnimatedLayer(hostingController_);
    // With reduced motion the shrink is skipped, but the alpha fade below still runs.
    if (layer && !NSWorkspace::sharedWorkspace().accessibilityDisplayShouldReduceMotion()) {
        auto exit = CABasicAnimation::animationWithKeyPath("transform");
        // Closing during the entrance starts from the scale on screen at that moment, not from
        // full size, which would show as a jump. Without a presented transform the layer's own
        // value is used.
        CAValue current = layer->presentationValueForKey("transform");
        exit->fromValue = std::holds_alternative<CGAffineTransform>(current) ? current : CAValue(layer->transform());
        exit->toValue = shrunkenTransform(layer->bounds().size);
        exit->duration = exitDuration;
        exit->timingFunction = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseIn);
        // Together with isRemovedOnCompletion = false, this holds the shrunken state after the
        // animation ends. Otherwise the content could snap back to full size before the window
        // goes away; finishClose() removes the animation.
        exit->fillMode = kCAFillModeForwards;
        exit->isRemovedOnCompletion = false;
        // Removed only after the presentation value has been read. The two animations use
        // different keys, so adding the exit would not replace a running entrance on the same
        // property.
        layer->removeAnimationForKey(entranceAnimationKey);
        layer->addAnimation(exit, exitAnimationKey);
    }
    // shared_from_this() requires the panel to be owned by a shared_ptr, as makeWindowPanel
    // arranges. The weak pointer keeps the pending callbacks from extending the panel's life.
    auto weakPanel = std::weak_ptr<WindowPanel>(std::static_pointer_cast<WindowPanel>(shared_from_this()));
    NSAnimationContext::runAnimationGroup(
        [this](NSAnimationContext& context) {
            context.setDuration(exitDuration);
            context.setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseIn));
            animator().setAlphaValue(0);
        },
        [weakPanel] {
            // Finishing on a later main-queue turn keeps the teardown out of the animation's
            // completion handler. The isClosing() test lets whichever of this and the timed
            // fallback comes first do the work, and the other then finds the flag cleared.
            Foundation::DispatchQueue::main().async([weakPanel] {
                if (auto panel = weakPanel.lock(); panel && panel->isClosing()) {
                    panel->finishClose();
                }
            });
        });
    // Should the group never report its end, the close still ends: a panel must not stay closing for ever.
    Foundation::DispatchQueue::main().asyncAfter(Foundation::DispatchTime::after(exitDuration + 0.1), [weakPanel] {
        if (auto panel = weakPanel.lock(); panel && panel->isClosing()) {
            panel->finishClose();
        }
    });
}

void WorkspaceCUController::WindowPanel::finishClose() {
    // The layer is fetched first, because removeHostedContent() drops the controller it is reached
    // through.
    auto layer = createPanelAnimatedLayer(hostingController_);
    NSPanel::close();
    if (layer) {
        layer->removeAnimationForKey(exitAnimationKey);
    }
    removeHostedContent();
    // Cleared last, so the panel counts as reusable only once its old content is gone.
    isClosing_ = false;
}

// MARK: - WorkspaceCUController

const std::shared_ptr<WorkspaceCUController>& WorkspaceCUController::shared() {
    // The shared_ptr is allocated on the heap and not deleted, so the controller is not destroyed
    // during static teardown at exit. Shared ownership is also what makes weak_from_this() work in
    // the presentation code.
    static auto* controller =
        new std::shared_ptr<WorkspaceCUController>(std::make_shared<WorkspaceCUController>());
    return *controller;
}

void WorkspaceCUController::setRevealProfile(RevealProfile reveal) { createPanelRevealProfile() = std::move(reveal); }

void WorkspaceCUController::registerWithWorkspaceController() {
    WorkspaceCreatePanelHooks hooks;
    // The hooks look up the controller when they are called, so registering them does not create
    // it.
    hooks.present = [](std::shared_ptr<WorkspaceStore> store, std::function<void(WorkspaceCUResult)> completion) {
        shared()->presentCreateWorkspacePanel(std::move(store), std::move(completion));
    };
    hooks.close = [] { shared()->closePanel(); };
    WorkspaceUIHooks::setCreatePanelHooks(std::move(hooks));
}

void WorkspaceCUController::dropPanelForTesting() {
    if (window_) {
        // Ordering out instead of calling close() skips the exit animation and its delayed finish.
        window_->orderOut();
        window_->setContent(nullptr);
    }
    window_.reset();
}

void WorkspaceCUController::closePanel() {
    // The local copy keeps the panel alive for the whole call even if window_ changes meanwhile.
    // window_ is not cleared, which is what allows reuse.
    if (auto panel = window_) {
        panel->close();
    }
}

WorkspaceCreateView* WorkspaceCUController::hostedView() const {
    if (!window_ || !window_->hostingController()) {
        return nullptr;
    }
    auto* background = dynamic_cast<CreatePanelBackground*>(window_->hostingController()->rootView());
    return background ? background->content() : nullptr;
}

CGAffineTransform WorkspaceCUController::shrunkenTransform(CGSize layerSize) {
    // The layer scales about its anchor, its centre: the translation that keeps the centre is zero there, and is
    // kept for an anchor elsewhere.
    const double anchorX = 0.5;
    const double anchorY = 0.5;
    // With the anchor at 0.5 the factor (0.5 - 0.5) is 0, so both translations are 0 for any size
    // and the result is a plain scale.
    const double tx = layerSize.width * (0.5 - anchorX) * (1 - shrunkenScale);
    const double ty = layerSize.height * (0.5 - anchorY) * (1 - shrunkenScale);
    return CGAffineTransformTranslate(CGAffineTransformMakeScale(shrunkenScale, shrunkenScale), tx, ty);
}

void WorkspaceCUController::presentCreateWorkspacePanel(std::shared_ptr<WorkspaceStore> store,
                                                        std::function<void(WorkspaceCUResult)> completion) {
    auto model = WorkspaceCUViewModel::make(store);
    auto initialDisplays = WorkspaceDisplaySnapshot::currentDisplays();
    std::weak_ptr<WorkspaceCUController> weakSelf = weak_from_this();
    auto* view = new WorkspaceCreateView(model, store, std::move(initialDisplays));
    QPointer<WorkspaceCreateView> presented(view);
    view->setOnCancel([weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->closePanel();
        }
    });
    // Order matters here: ownership is decided before close(), because closing can remove the
    // hosted view the test compares against. The completion is called whether or not the panel is
    // owned, while revealing the profile needs both ownership and a saved result.
    view->setOnComplete([weakSelf, store, completion, presented](WorkspaceCUResult result) {
        auto self = weakSelf.lock();
        // Only while the panel still hosts this presentation's view: a view replaced by a later presentation (or
        // a closed and reused panel) must not close the newer panel or open the Manage window over it.
        const bool ownsPanel = self && presented && self->window_ && !self->window_->isClosing() &&
                               self->hostedView() == presented.data();
        if (ownsPanel) {
            self->window_->close();
        }
        if (completion) {
            completion(result);
        }
        if (!ownsPanel) {
            return;
        }
        if (const auto* saved = std::get_if<WorkspaceCUResult::Saved>(&result.value)) {
            // Works on a copy, so a callback that installs another one while running does not
            // replace itself mid-call.
            if (auto reveal = createPanelRevealProfile()) {
                reveal(store, saved->profile.id);
            }
        }
    });
    showPanel(view);
}

void WorkspaceCUController::showPanel(WorkspaceCreateView* rootView) {
    // Read before the panel comes to the front, so the entrance centres on the screen that was
    // main when the presentation was requested.
    auto screen = NSScreen::mainScreen();
    auto hosting = std::make_shared<NSHostingController>(new CreatePanelBackground(rootView));
    hosting->setSizingOptions(NSHostingSizingOptionsMinSize | NSHostingSizingOptionsIntrinsicContentSize);
    const QSizeF fitting = hosting->preferredContentSize();

    std::shared_ptr<WindowPanel> panel;
    if (window_ && !window_->isClosing()) {
        panel = window_;
        panel->setHostingController(hosting);
    } else {
        panel = makeWindowPanel(hosting);
    }
    // The panel must be on screen for layout and for runEntrance's visibility test, but stays
    // unseen until the entrance sets its alpha to 1.
    panel->setAlphaValue(0);
    panel->setIgnoresMouseEvents(false);
    panel->setContentSize(CGSizeMake(fitting.width(), fitting.height()));
    WindowTools::bringToFront(*panel);
    rootView->appear();

    std::weak_ptr<WindowPanel> weakPanel = panel;
    std::weak_ptr<NSHostingController> weakHosting = hosting;
    std::weak_ptr<WorkspaceCUController> weakSelf = weak_from_this();
    Foundation::DispatchQueue::main().asyncAfter(Foundation::DispatchTime::after(entranceDelay),
                                                 [weakSelf, weakPanel, weakHosting, screen] {
                                                     if (auto self = weakSelf.lock()) {
                                                         self->runEntrance(weakPanel, weakHosting, screen);
                                                     }
                                                 });
}

void WorkspaceCUController::runEntrance(const std::weak_ptr<WindowPanel>& weakPanel,
                                        const std::weak_ptr<NSHostingController>& weakHosting,
                                        const std::shared_ptr<NSScreen>& screen) {
    auto panel = weakPanel.lock();
    auto hosting = weakHosting.lock();
    // A later presentation or a close in between cancels this entrance.
    if (!panel || !hosting || !panel->isVisible() || panel->isClosing() || panel->hostingController() != hosting) {
        return;
    }
    // Measured again because the content may have changed size since showPanel measured it, before
    // the view appeared.
    const QSizeF fitting = hosting->preferredContentSize();
    panel->setContentSize(CGSizeMake(fitting.width(), fitting.height()));
    if (screen) {
        const CGRect visible = screen->visibleFrame();
        CGRect frame = panel->frame();
        // Only the height is limited. In a visible area of 1440 × 800 at the origin, a 900 × 1000
        // frame becomes 900 × 800 at x = 720 - 450 = 270, y = 400 - 400 = 0. The height is cut
        // before y is computed, otherwise the panel would be off centre.
        frame.size.height = std::min(frame.size.height, visible.size.height);
        frame.origin.x = CGRectGetMidX(visible) - frame.size.width / 2;
        frame.origin.y = CGRectGetMidY(visible) - frame.size.height / 2;
        panel->setFrame(frame, false);
    }
    if (auto layer = createPanelAnimatedLayer(hosting)) {
        auto entrance = CABasicAnimation::animationWithKeyPath("transform");
        entrance->fromValue = shrunkenTransform(layer->bounds().size);
        entrance->toValue = CGAffineTransformIdentity;
        entrance->duration = entranceDuration;
        entrance->timingFunction = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseOut);
        layer->addAnimation(entrance, entranceAnimationKey);
    }
    // Set directly, not through the animator, so the panel appears at once while its content
    // grows. It is outside the layer check so that a panel without a layer is still shown.
    panel->setAlphaValue(1);
}

std::shared_ptr<WorkspaceCUController::WindowPanel>
WorkspaceCUController::makeWindowPanel(std::shared_ptr<NSHostingController> contentViewController) {
    auto panel = std::make_shared<WindowPanel>(CGRectZero, createPanelStyleMask, NSBackingStoreBuffered, false);
    panel->setIdentifier(panelIdentifier);
    panel->setHostingController(std::move(contentViewController));
    // The controller keeps the panel after closing and may present in it again, so closing must
    // not release it.
    panel->setReleasedWhenClosed(false);
    panel->setFloatingPanel(true);
    panel->setLevel(NSFloatingWindowLevel);
    // Panels hide by default when their application is deactivated; this one stays while the user
    // works in another application.
    panel->setHidesOnDeactivate(false);
    panel->setCollectionBehavior(createPanelCollectionBehavior);
    panel->setShowsToolTipsWhenApplicationIsInactive(true);
    panel->setOpaque(false);
    panel->setBackgroundColor(NSColor::clearColor());
    panel->setTitlebarAppearsTransparent(true);
    panel->setTitlebarSeparatorStyle(NSTitlebarSeparatorStyle::none);
    // The window's own ordering animation is off so that it does not add to the scale and fade run
    // here.
    panel->setAnimationBehavior(NSWindowAnimationBehavior::none);
    for (auto button : {NSWindowButton::miniaturizeButton, NSWindowButton::zoomButton}) {
        if (auto standard = panel->standardWindowButton(button)) {
            standard->setEnabled(false);
        }
    }
    // Replaces any panel that is still closing, so closePanel() and hostedView() refer to the new
    // one from here on.
    window_ = panel;
    return panel;
}

} // namespace Workspace
