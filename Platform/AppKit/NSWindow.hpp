#pragma once

#include "Platform/AppKit/NSAppearance.hpp"
#include "Platform/AppKit/NSColor.hpp"
#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/NSToolbar.hpp"
#include "Platform/AppKit/NSWindowContent.hpp"
#include "Platform/AppKit/NSWindowTypes.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Foundation/Notifications/Notification.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"

#include <any>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Simulator {
class Machine;
}

class NSWindow;

// What a window tells its delegate (all optional). The window holds its delegate weakly.
class NSWindowDelegate {
public:
    virtual ~NSWindowDelegate() = default;
    // Asked by `performClose:`; false keeps the window open.
    virtual bool windowShouldClose(NSWindow& window) {
        (void)window;
        return true;
    }
    virtual void windowWillClose(const Foundation::Notification& notification) { (void)notification; }
    virtual void windowDidBecomeKey(const Foundation::Notification& notification) { (void)notification; }
    virtual void windowDidResignKey(const Foundation::Notification& notification) { (void)notification; }
    virtual void windowDidMove(const Foundation::Notification& notification) { (void)notification; }
    virtual void windowDidResize(const Foundation::Notification& notification) { (void)notification; }
    virtual void windowDidChangeScreen(const Foundation::Notification& notification) { (void)notification; }
};

// One of the buttons of a window's title bar (the platform's title-bar `NSButton`): close, miniaturise, zoom.
class NSStandardWindowButton {
public:
    NSStandardWindowButton(NSWindow& window, NSWindowButton kind) : window_(window), kind_(kind) {}

    NSWindowButton kind() const { return kind_; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // In the window's coordinates (origin at its bottom-left corner).
    CGRect frame() const;
    // What a click does: close, miniaturise or zoom; nothing while hidden or disabled.
    void performClick();

private:
    friend class NSWindow;
    NSWindow& window_;
    NSWindowButton kind_;
    bool hidden_ = false;
    bool enabled_ = true;
};

// A window of this program: a window of the simulated Mac under this process (its number is the machine's), whose
// content is filled by the views (see NSWindowContent). The machine is the truth for frame, level, order, desktops
// and visibility: what it changes (a display unplugged, an Accessibility write, a click on a title-bar button)
// reaches the window on the main thread with the window's notifications. Frames are in screen coordinates
// (origin at the bottom-left corner of the first screen, y up) and convert to the machine's only through
// `Machine::appKitRect` / `windowServerRect`.
//
// Windows are made with `std::make_shared` (subclasses too): the machine's window exists from construction, hidden
// until ordered in, and goes when the object goes. Main thread only.
class NSWindow : public NSObject, public std::enable_shared_from_this<NSWindow> {
public:
    // `initWithContentRect:styleMask:backing:defer:`.
    NSWindow(CGRect contentRect, NSWindowStyleMask styleMask, NSBackingStoreType backing = NSBackingStoreBuffered,
             bool defer = false);
    ~NSWindow() override;
    NSWindow(const NSWindow&) = delete;
    NSWindow& operator=(const NSWindow&) = delete;

    static std::shared_ptr<NSWindow> make(CGRect contentRect, NSWindowStyleMask styleMask,
                                          NSBackingStoreType backing = NSBackingStoreBuffered, bool defer = false) {
        return std::make_shared<NSWindow>(contentRect, styleMask, backing, defer);
    }

    // This program's windows by their machine number; null for a number that is not ours.
    static std::shared_ptr<NSWindow> windowWithWindowNumber(std::int64_t windowNumber);
    // This program's windows, front to back as the machine orders them.
    static std::vector<std::shared_ptr<NSWindow>> allWindows();

    std::int64_t windowNumber() const { return windowNumber_; }

    // MARK: Settings

    std::string title() const { return title_; }
    void setTitle(std::string title);
    std::string identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
    NSWindowStyleMask styleMask() const { return styleMask_; }
    void setStyleMask(NSWindowStyleMask mask);
    NSWindowLevel level() const { return level_; }
    void setLevel(NSWindowLevel level);
    NSWindowCollectionBehavior collectionBehavior() const { return collectionBehavior_; }
    void setCollectionBehavior(NSWindowCollectionBehavior behavior);
    double alphaValue() const { return alphaValue_; }
    void setAlphaValue(double alpha);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque);
    NSColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(NSColor color);
    bool hasShadow() const { return hasShadow_; }
    void setHasShadow(bool shadow) { hasShadow_ = shadow; }
    bool isMovable() const { return movable_; }
    void setMovable(bool movable) { movable_ = movable; }
    bool isMovableByWindowBackground() const { return movableByBackground_; }
    void setMovableByWindowBackground(bool movable) { movableByBackground_ = movable; }
    NSWindowAnimationBehavior animationBehavior() const { return animationBehavior_; }
    void setAnimationBehavior(NSWindowAnimationBehavior behavior) { animationBehavior_ = behavior; }
    // Pointer events pass through the window to what is behind it.
    bool ignoresMouseEvents() const { return ignoresMouseEvents_; }
    void setIgnoresMouseEvents(bool ignores);
    // Ordered out while the application is inactive.
    bool hidesOnDeactivate() const { return hidesOnDeactivate_; }
    void setHidesOnDeactivate(bool hides) { hidesOnDeactivate_ = hides; }
    bool isReleasedWhenClosed() const { return releasedWhenClosed_; }
    void setReleasedWhenClosed(bool released) { releasedWhenClosed_ = released; }
    NSWindowTitleVisibility titleVisibility() const { return titleVisibility_; }
    void setTitleVisibility(NSWindowTitleVisibility visibility);
    bool titlebarAppearsTransparent() const { return titlebarTransparent_; }
    void setTitlebarAppearsTransparent(bool transparent);
    NSTitlebarSeparatorStyle titlebarSeparatorStyle() const { return titlebarSeparatorStyle_; }
    void setTitlebarSeparatorStyle(NSTitlebarSeparatorStyle style) { titlebarSeparatorStyle_ = style; }
    bool showsToolTipsWhenApplicationIsInactive() const { return toolTipsWhenInactive_; }
    void setShowsToolTipsWhenApplicationIsInactive(bool shows) { toolTipsWhenInactive_ = shows; }
    // Null: the application's.
    std::shared_ptr<NSAppearance> appearance() const { return appearance_; }
    void setAppearance(std::shared_ptr<NSAppearance> appearance);
    std::shared_ptr<NSAppearance> effectiveAppearance() const;
    CGSize minSize() const { return minSize_; }
    void setMinSize(CGSize size) { minSize_ = size; }
    CGSize maxSize() const { return maxSize_; }
    void setMaxSize(CGSize size) { maxSize_ = size; }
    // A shown toolbar deepens the band at the top of a titled window (see NSToolbar); it takes no room from the
    // content rectangle.
    std::shared_ptr<NSToolbar> toolbar() const { return toolbar_; }
    void setToolbar(std::shared_ptr<NSToolbar> toolbar);

    // MARK: Frame

    CGRect frame() const { return frame_; }
    // Moves and resizes the window (and its child windows by the same offset) and posts the move and resize.
    void setFrame(CGRect frame, bool display = true, bool animate = false);
    void setFrameOrigin(CGPoint origin);
    void setFrameTopLeftPoint(CGPoint point);
    // Keeps the top-left corner.
    void setContentSize(CGSize size);
    CGRect contentRectForFrameRect(CGRect frame) const;
    CGRect frameRectForContentRect(CGRect content) const;
    // The part of the window below its title bar and shown toolbar, in the window's coordinates: where content is
    // laid out clear of them, in a full-size content window too.
    CGRect contentLayoutRect() const;
    // In the middle of the main screen's visible frame, a little above the middle vertically.
    void center();
    // The screen that holds most of the window (null when none does).
    std::shared_ptr<NSScreen> screen() const;
    double backingScaleFactor() const;
    CGRect convertRectToScreen(CGRect rect) const;
    CGRect convertRectFromScreen(CGRect rect) const;
    CGPoint convertPointFromScreen(CGPoint point) const;
    // What the content fits (its fitting size), in points.
    CGSize fittingSize() const;

    // MARK: Ordering and visibility

    // Orders the window in front of the other windows of its level (on the active desktop when it moves there).
    void orderFront();
    void orderFrontRegardless();
    void orderBack();
    void orderOut();
    void orderWindow(NSWindowOrderingMode mode, std::int64_t relativeTo);
    void makeKeyAndOrderFront();
    // Ordered in and not miniaturised (on whichever desktop).
    bool isVisible() const;
    // Whether the machine shows it now.
    NSWindowOcclusionState occlusionState() const;
    bool isOnActiveSpace() const;

    // MARK: Key and main

    // Nothing happens when the window cannot become key. A non-activating panel takes the keys without its
    // application in front.
    void makeKeyWindow();
    void makeMainWindow();
    bool isKeyWindow() const;
    bool isMainWindow() const;
    // Titled or resizable windows can; subclasses override.
    virtual bool canBecomeKeyWindow() const;
    virtual bool canBecomeMainWindow() const;
    // The private hook that decides whether the window draws as active; by default while it is key or main and
    // the application is active. Views ask `hasActiveAppearance()`.
    virtual bool _hasActiveAppearance() const;
    bool hasActiveAppearance() const { return _hasActiveAppearance(); }

    // MARK: Closing and miniaturising

    // Orders the window out for good (until ordered in again) after posting that it will close. Closing a window
    // that is closed does nothing.
    virtual void close();
    // As the close button: asks the delegate, then closes; beeps for a window that has no close button.
    void performClose();
    void miniaturize();
    void deminiaturize();
    bool isMiniaturized() const;
    bool isClosed() const { return closed_; }

    // MARK: Delegate and content

    std::shared_ptr<NSWindowDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<NSWindowDelegate>& delegate) { delegate_ = delegate; }
    const std::shared_ptr<NSWindowContent>& content() const { return content_; }
    void setContent(std::shared_ptr<NSWindowContent> content);

    // MARK: Child windows and sheets

    // A child moves with its parent and stays ordered above it.
    void addChildWindow(const std::shared_ptr<NSWindow>& child, NSWindowOrderingMode ordered);
    void removeChildWindow(const std::shared_ptr<NSWindow>& child);
    std::vector<std::shared_ptr<NSWindow>> childWindows() const;
    std::shared_ptr<NSWindow> parentWindow() const { return parent_.lock(); }

    // Attaches `sheet` to this window and shows it hanging, centred, from the top of the content layout rectangle
    // (below the title bar and toolbar); a sheet that changes its size hangs there again. A window shows one sheet
    // at a time: a second is refused (false) and its handler gets `NSModalResponseAbort` at once.
    bool beginSheet(const std::shared_ptr<NSWindow>& sheet, std::function<void(NSModalResponse)> completionHandler);
    // Takes the sheet off and calls its handler with `returnCode` (once).
    void endSheet(const std::shared_ptr<NSWindow>& sheet, NSModalResponse returnCode = NSModalResponseStop);
    std::shared_ptr<NSWindow> attachedSheet() const { return attachedSheet_.lock(); }
    std::shared_ptr<NSWindow> sheetParent() const { return sheetParent_.lock(); }
    bool isSheet() const { return sheetParent() != nullptr; }

    // MARK: Title-bar buttons

    // A titled window has all three; a button whose capability the style mask lacks (closable, miniaturizable,
    // resizable) is disabled. Null for a window without a title bar.
    std::shared_ptr<NSStandardWindowButton> standardWindowButton(NSWindowButton button);

    // MARK: Events and the responder chain

    // An event the application sends to this window: activation and key on a click, then the content; keys the
    // content leaves go to the window (Escape and Command-period are `cancelOperation:`).
    virtual void sendEvent(const NSEvent& event);
    // Escape; nothing by default.
    virtual void cancelOperation();
    // Sends an action to the first responder: the content's responders, then the window ("performClose:",
    // "performMiniaturize:", "performZoom:", "cancelOperation:"). False when no one performed it.
    bool tryToPerform(const std::string& selectorName);
    // `makeFirstResponder:` with nothing: the content's first responder resigns, which ends text editing. False
    // when it refused.
    bool makeFirstResponder(std::nullptr_t);
    // Where the pointer or a point of the screen is in the content area (top-left origin, points).
    CGPoint contentPointForScreenPoint(CGPoint point) const;

    // MARK: Machine side (the window registry uses these)

    // Takes what the machine changed: frame, screen, visibility, miniaturisation, closing; posts what follows.
    void synchronizeWithMachine();
    // The pointer left the window (the next events went elsewhere).
    void pointerDidLeave();

protected:
    std::shared_ptr<Simulator::Machine> machine() const { return machine_.lock(); }
    // Posts a notification of this window and tells the delegate.
    void post(const std::string& name);
    // Moves the machine's window to `frame` (drawn moving there over `animationDuration` seconds) and the children
    // with it.
    void applyFrame(CGRect frame, bool notify, double animationDuration = 0);
    // The frame grown, where needed, so the content area is no smaller than the content's minimum.
    CGRect fittingContentMinimum(CGRect frame);
    // The window was shown (ordered in) or hidden.
    virtual void orderedInDidChange(bool orderedIn) { (void)orderedIn; }

private:
    friend class NSStandardWindowButton;
    friend class NSApplication;

    void pushSettingsToMachine();
    void pushButtonsToMachine();
    void hangSheet(NSWindow& sheet);
    void orderIn(bool regardless);
    void resignKey();
    void resignMain();
    void contentStateChanged();
    bool handleTitleBarEvent(const NSEvent& event, CGPoint windowPoint);
    std::optional<std::uint32_t> currentDisplay() const;

    std::weak_ptr<Simulator::Machine> machine_;
    std::int64_t windowNumber_ = 0;
    std::string title_;
    std::string identifier_;
    NSWindowStyleMask styleMask_ = NSWindowStyleMaskBorderless;
    NSWindowLevel level_ = NSNormalWindowLevel;
    NSWindowCollectionBehavior collectionBehavior_ = NSWindowCollectionBehaviorDefault;
    double alphaValue_ = 1;
    bool opaque_ = true;
    NSColor backgroundColor_;
    bool hasShadow_ = true;
    bool movable_ = true;
    bool movableByBackground_ = false;
    NSWindowAnimationBehavior animationBehavior_ = NSWindowAnimationBehavior::defaultBehavior;
    bool ignoresMouseEvents_ = false;
    bool hidesOnDeactivate_ = false;
    bool releasedWhenClosed_ = true;
    NSWindowTitleVisibility titleVisibility_ = NSWindowTitleVisibility::visible;
    bool titlebarTransparent_ = false;
    NSTitlebarSeparatorStyle titlebarSeparatorStyle_ = NSTitlebarSeparatorStyle::automatic;
    bool toolTipsWhenInactive_ = false;
    std::shared_ptr<NSAppearance> appearance_;
    CGSize minSize_{};
    CGSize maxSize_{};
    std::shared_ptr<NSToolbar> toolbar_;

    CGRect frame_{};
    // What the window last knew of the machine's window.
    bool shownOnScreen_ = false;
    bool miniaturized_ = false;
    std::optional<std::uint32_t> display_;
    double scale_ = 0;
    bool closed_ = false;
    bool everOrderedIn_ = false;
    // Ordered out because the application went inactive.
    bool hiddenForDeactivation_ = false;

    std::weak_ptr<NSWindowDelegate> delegate_;
    std::shared_ptr<NSWindowContent> content_;
    std::vector<std::weak_ptr<NSWindow>> children_;
    std::weak_ptr<NSWindow> parent_;
    std::weak_ptr<NSWindow> attachedSheet_;
    std::weak_ptr<NSWindow> sheetParent_;
    std::function<void(NSModalResponse)> sheetCompletion_;
    std::shared_ptr<NSStandardWindowButton> buttons_[3];
    // A drag of the window by its title bar (or background): where the pointer took it.
    std::optional<CGPoint> dragAnchor_;

public:
    friend class NSWindowRegistry;

    // MARK: Animation (NSWindow+Animator.cpp)

    // The window's animatable values through the current animation group (NSAnimationContext): model values are
    // final at once, the machine shows the frame moving and the views the alpha changing.
    class Animator {
    public:
        explicit Animator(NSWindow& window) : window_(window) {}
        void setFrame(CGRect frame, bool display = true);
        void setFrameOrigin(CGPoint origin);
        void setAlphaValue(double alpha);

    private:
        NSWindow& window_;
    };
    Animator animator() { return Animator(*this); }
    // The alpha shown now (between the old and new value during an animation).
    double presentationAlphaValue() const { return presentationAlpha_.value_or(alphaValue_); }

private:
    std::optional<double> presentationAlpha_;
    std::uint64_t alphaAnimation_ = 0;
    std::uint64_t frameAnimation_ = 0;

public:
    // MARK: Private settings and methods by name (NSWindow+PrivateKeys.cpp)

    // Key-value coding of the window's private Boolean settings ("shouldAutoFlattenLayerTree",
    // "canHostLayersInWindowServer", both true until set). Values are kept as given, of any type; an empty value
    // for a key never set. Each write is logged in order ("canHostLayersInWindowServer=0").
    std::any valueForKey(const std::string& key) const;
    void setValueForKey(const std::string& key, std::any value);
    const std::vector<std::string>& privateSettingsLog() const { return privateSettingsLog_; }
    // Whether the window answers a private method ("_registerBackdropView:", "_unregisterBackdropView:"); a test
    // can take them away from every window.
    bool respondsToSelector(const std::string& selectorName) const;
    static void setMissingPrivateSelectors(std::vector<std::string> selectorNames);
    void _registerBackdropView(const void* view);
    void _unregisterBackdropView(const void* view);
    // The views registered now, and every registration and unregistration in order ("register", "unregister").
    const std::vector<const void*>& backdropViews() const { return backdropViews_; }
    const std::vector<std::string>& backdropRegistrationLog() const { return backdropRegistrationLog_; }
    // The background colour is reset to the window's default by nil; reading nil means the default is in use.
    std::optional<NSColor> backgroundColorOrDefault() const;
    void setBackgroundColorOrDefault(std::optional<NSColor> color);

private:
    std::map<std::string, std::any> privateSettings_;
    std::vector<std::string> privateSettingsLog_;
    std::vector<const void*> backdropViews_;
    std::vector<std::string> backdropRegistrationLog_;
    bool usesDefaultBackground_ = true;
};

// `NSPanel`: an auxiliary window. Panels hide when the application deactivates unless told otherwise, never
// become main, and may float; a non-activating panel (style 128) takes clicks and keys without activating its
// application.
class NSPanel : public NSWindow {
public:
    NSPanel(CGRect contentRect, NSWindowStyleMask styleMask, NSBackingStoreType backing = NSBackingStoreBuffered,
            bool defer = false);

    static std::shared_ptr<NSPanel> make(CGRect contentRect, NSWindowStyleMask styleMask,
                                         NSBackingStoreType backing = NSBackingStoreBuffered, bool defer = false) {
        return std::make_shared<NSPanel>(contentRect, styleMask, backing, defer);
    }

    bool isFloatingPanel() const { return floatingPanel_; }
    // A floating panel is at the floating level; an ordinary one at the normal level.
    void setFloatingPanel(bool floating);
    // Becomes key only when a view in it needs the keys (then `makeKeyWindow` still makes it key).
    bool becomesKeyOnlyIfNeeded() const { return becomesKeyOnlyIfNeeded_; }
    void setBecomesKeyOnlyIfNeeded(bool value) { becomesKeyOnlyIfNeeded_ = value; }
    bool worksWhenModal() const { return worksWhenModal_; }
    void setWorksWhenModal(bool works) { worksWhenModal_ = works; }

    bool canBecomeMainWindow() const override { return false; }

private:
    bool floatingPanel_ = false;
    bool becomesKeyOnlyIfNeeded_ = false;
    bool worksWhenModal_ = false;
};
