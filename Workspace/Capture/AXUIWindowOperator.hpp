#pragma once

#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Foundation/Values/URL.hpp"
#include "WindowTools/Accessibility/AXWindowBruteForceResolver.hpp"
#include "Workspace/Capture/AXLiveWindowSnapshot.hpp"
#include "Workspace/Capture/WindowSnapshotSetting.hpp"

#include <memory>
#include <optional>
#include <string>

namespace Workspace {

// Changes one live window at a time through Accessibility and watches until the change shows; every change
// but the focus is verified. Decisions are taken on the main thread, each Accessibility step is one job on
// the worker thread of the window's application, and every read of the window server goes through the timed
// window-server reads, so a stalled window server ends an operation with the time-out instead of holding the
// main thread. Each operation first checks that the window is still the one its identity names.
class AXUIWindowOperator final : public WindowSnapshotSetting,
                                 public std::enable_shared_from_this<AXUIWindowOperator> {
public:
    static constexpr float messagingTimeout = 1.0f;
    static constexpr Concurrency::Duration pollPause = Concurrency::milliseconds(100);
    static constexpr int unminimizeReads = 21;
    static constexpr int frameChecks = 30;
    static constexpr double frameTolerance = 2;
    static constexpr int stableReadsForSettled = 3;
    static constexpr int minimizeAttempts = 20;
    static constexpr int fullScreenAttempts = 50;
    static constexpr int fullScreenConfirmations = 5;
    static constexpr int appHideChecks = 20;
    static constexpr int moveChecks = 20;

    // Created on first use, kept for the life of the process.
    static std::shared_ptr<AXUIWindowOperator> shared();
    // Drops the shared operator (and its resolver's memory); for tests, which run many machines in one
    // process.
    static void resetSharedForTesting();

    Concurrency::Task<> setFrame(CGRect frame, WindowIdentity window, std::string displayIdentifier) override;
    Concurrency::Task<> setMinimized(bool minimized, WindowIdentity window) override;
    Concurrency::Task<> setFullScreen(bool fullScreen, WindowIdentity window) override;
    Concurrency::Task<> setAppHidden(bool hidden, WindowIdentity window) override;
    Concurrency::Task<> moveToDesktop(WindowIdentity window, std::string spaceUUID,
                                      std::optional<CGRect> frame) override;
    // Not verified: nothing reports the focus to the user.
    Concurrency::Task<> focus(WindowIdentity window) override;

    // The file or web address of the document the window shows; nothing when it shows none or the window
    // changed meanwhile. Throws `windowIDNotFound` when the window's element cannot be found, and the
    // lookup's errors.
    Concurrency::Task<std::optional<Foundation::URL>> loadDocumentURL(AXLiveWindowSnapshot window);

private:
    AXUIWindowOperator() = default;

    // The window's element through the element lookup; `windowIDNotFound` when there is none.
    static Concurrency::Task<AXUIElementRef> resolveWindowElement(WindowIdentity window, bool thorough);
    // Worker-thread steps shared by the frame, minimise and full-screen changes.
    static bool unminimizeElement(const AXUIElementRef& element);
    struct MinimizedState {
        bool windowMatches = false;
        bool minimized = false;
    };
    static MinimizedState readMinimizedState(const AXUIElementRef& element, CGWindowID windowID);
    // Until a read finds the window no longer minimised, at most `reads` reads with a pause after each but
    // the last; false when it stays minimised. The identity is checked before every read.
    static Concurrency::Task<bool> waitUntilUnminimized(WindowIdentity window, AXUIElementRef element,
                                                        int reads);
    static std::string applicationName(const std::shared_ptr<NSRunningApplication>& application);

    Concurrency::Task<> setFrameOnMain(CGRect frame, WindowIdentity window, std::string displayIdentifier);
    Concurrency::Task<> setMinimizedOnMain(bool minimized, WindowIdentity window);
    Concurrency::Task<> setFullScreenOnMain(bool fullScreen, WindowIdentity window);
    Concurrency::Task<> verifyFullScreen(bool fullScreen, WindowIdentity window, AXUIElementRef element,
                                         std::string appName);
    Concurrency::Task<> setAppHiddenOnMain(bool hidden, WindowIdentity window);
    Concurrency::Task<> moveToDesktopOnMain(WindowIdentity window, std::string spaceUUID,
                                            std::optional<CGRect> frame);
    void focusOnWorker(const WindowIdentity& window);
    static Concurrency::Task<std::optional<Foundation::URL>> loadDocumentURLOnMain(WindowIdentity window);

    std::shared_ptr<WindowTools::AXWindowBruteForceResolver> focusResolver_ =
        std::make_shared<WindowTools::AXWindowBruteForceResolver>();
};

} // namespace Workspace
