#pragma once

#include "Platform/AppKit/NSImage.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class NSAlertStyle : std::uint64_t { warning = 0, informational = 1, critical = 2 };

class NSAlert;

// One button of an alert (the platform's `NSButton` in the alert's panel).
class NSAlertButton {
public:
    NSAlertButton(NSAlert& alert, std::string title, NSModalResponse tag)
        : alert_(alert), title_(std::move(title)), tag_(tag) {}

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    // "\r" is Return (the default button), "\x1b" Escape.
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
    NSEventModifierFlags keyEquivalentModifierMask() const { return keyEquivalentModifierMask_; }
    void setKeyEquivalentModifierMask(NSEventModifierFlags mask) { keyEquivalentModifierMask_ = mask; }
    bool hasDestructiveAction() const { return destructive_; }
    void setHasDestructiveAction(bool destructive) { destructive_ = destructive; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    // The response it answers: 1000 for the first button, 1001 for the second …
    NSModalResponse tag() const { return tag_; }
    // Answers the shown alert with this button; nothing while disabled or when the alert is not shown.
    void performClick();

private:
    NSAlert& alert_;
    std::string title_;
    std::string keyEquivalent_;
    NSEventModifierFlags keyEquivalentModifierMask_ = 0;
    bool destructive_ = false;
    bool enabled_ = true;
    NSModalResponse tag_;
};

// An alert: a message, informative text, a style and buttons in order. It is shown, modal or as a sheet of a
// window, by the process's presenter (NSModalPresenter) and answered by a button's response; nothing blocks and
// no event loop runs inside: the caller awaits the answer. Shown as a sheet, it is the window's attached sheet
// while it waits; a window that already shows a sheet refuses another (`NSModalResponseAbort` at once).
//
// Buttons get AppKit's key equivalents: Return for the first, Escape for one titled "Cancel", Command-D for one
// titled "Don't Save". Main thread only.
class NSAlert : public NSObject, public std::enable_shared_from_this<NSAlert> {
public:
    static std::shared_ptr<NSAlert> make() { return std::make_shared<NSAlert>(); }
    NSAlert() = default;
    ~NSAlert() override;

    const std::string& messageText() const { return messageText_; }
    void setMessageText(std::string text) { messageText_ = std::move(text); }
    const std::string& informativeText() const { return informativeText_; }
    void setInformativeText(std::string text) { informativeText_ = std::move(text); }
    NSAlertStyle alertStyle() const { return alertStyle_; }
    void setAlertStyle(NSAlertStyle style) { alertStyle_ = style; }
    // Null: the application's icon.
    std::shared_ptr<NSImage> icon() const { return icon_; }
    void setIcon(std::shared_ptr<NSImage> icon) { icon_ = std::move(icon); }

    std::shared_ptr<NSAlertButton> addButtonWithTitle(std::string title);
    const std::vector<std::shared_ptr<NSAlertButton>>& buttons() const { return buttons_; }
    // The button that answers `response`; null when there is none.
    std::shared_ptr<NSAlertButton> buttonForResponse(NSModalResponse response) const;

    // The alert's panel, made on first use.
    std::shared_ptr<NSPanel> window();

    // Shows the alert on its own and answers the pressed button's response.
    Concurrency::Task<NSModalResponse> runModal();
    // Shows the alert as a sheet of `window` (of no window: as `runModal`).
    Concurrency::Task<NSModalResponse> beginSheetModalForWindow(std::shared_ptr<NSWindow> window);
    // The same, answering through a handler on the main thread.
    void beginSheetModalForWindow(std::shared_ptr<NSWindow> window,
                                  std::function<void(NSModalResponse)> completionHandler);

    // Whether it is shown and waits for an answer now.
    bool isShown() const { return presenting_; }
    // Answers the shown alert; false when it is not shown.
    bool respond(NSModalResponse response);
    // For presenters: waits for `respond` (a button, a key, a script).
    Concurrency::Task<NSModalResponse> awaitResponse();

private:
    Concurrency::Task<NSModalResponse> present(std::shared_ptr<NSWindow> sheetParent);

    std::string messageText_;
    std::string informativeText_;
    NSAlertStyle alertStyle_ = NSAlertStyle::warning;
    std::shared_ptr<NSImage> icon_;
    std::vector<std::shared_ptr<NSAlertButton>> buttons_;
    std::shared_ptr<NSPanel> window_;
    std::optional<Concurrency::CheckedContinuation<NSModalResponse>> answer_;
    // An answer given before anyone waited for it.
    std::optional<NSModalResponse> earlyAnswer_;
    bool presenting_ = false;
};
