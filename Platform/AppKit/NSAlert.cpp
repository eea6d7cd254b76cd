#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSAwaitedAnswer.hpp"
#include "Platform/AppKit/NSKeyCodes.hpp"

#include "Platform/AppKit/NSModalPresenter.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <algorithm>
#include <cmath>

namespace {

// The alert's panel: Return presses the default button, Escape the cancel button, and a key with its modifiers
// the button with that key equivalent. Views fill it with the alert's texts and buttons.
class NSAlertPanel final : public NSPanel {
public:
    explicit NSAlertPanel(NSAlert& alert)
        : NSPanel(CGRectMake(0, 0, 420, 150), NSWindowStyleMaskTitled | NSWindowStyleMaskFullSizeContentView),
          alert_(alert) {
        setHidesOnDeactivate(false);
        setLevel(NSModalPanelWindowLevel);
        setTitleVisibility(NSWindowTitleVisibility::hidden);
        setTitlebarAppearsTransparent(true);
        setAnimationBehavior(NSWindowAnimationBehavior::alertPanel);
        // An alert's panel shows no window buttons: only its own buttons answer it.
        for (auto kind : {NSWindowButton::closeButton, NSWindowButton::miniaturizeButton, NSWindowButton::zoomButton}) {
            if (auto button = standardWindowButton(kind)) {
                button->setHidden(true);
            }
        }
    }

    bool canBecomeKeyWindow() const override { return true; }

    void sendEvent(const NSEvent& event) override {
        if (event.type() == NSEventTypeKeyDown && pressButtonForKey(event)) {
            return;
        }
        NSPanel::sendEvent(event);
    }

private:
    bool pressButtonForKey(const NSEvent& event) {
        std::string key = event.charactersIgnoringModifiers();
        if (event.keyCode() == NSKeyCode::returnKey || event.keyCode() == NSKeyCode::keypadEnter) {
            key = "\r";
        } else if (event.keyCode() == NSKeyCode::escape) {
            key = "\x1b";
        }
        auto flags = event.modifierFlags() & (NSEventModifierFlagCommand | NSEventModifierFlagShift |
                                              NSEventModifierFlagOption | NSEventModifierFlagControl);
        for (const auto& button : alert_.buttons()) {
            if (!key.empty() && button->keyEquivalent() == key && button->keyEquivalentModifierMask() == flags) {
                button->performClick();
                return true;
            }
        }
        return false;
    }

    NSAlert& alert_;
};

} // namespace

void NSAlertButton::performClick() {
    if (enabled_) {
        alert_.respond(tag_);
    }
}

NSAlert::~NSAlert() {
    if (window_) {
        window_->orderOut();
    }
}

std::shared_ptr<NSAlertButton> NSAlert::addButtonWithTitle(std::string title) {
    auto tag = NSAlertFirstButtonReturn + static_cast<NSModalResponse>(buttons_.size());
    auto button = std::make_shared<NSAlertButton>(*this, title, tag);
    if (buttons_.empty()) {
        button->setKeyEquivalent("\r");
    } else if (title == "Cancel") {
        button->setKeyEquivalent("\x1b");
    } else if (title == "Don't Save") {
        button->setKeyEquivalent("d");
        button->setKeyEquivalentModifierMask(NSEventModifierFlagCommand);
    }
    buttons_.push_back(button);
    return button;
}

std::shared_ptr<NSAlertButton> NSAlert::buttonForResponse(NSModalResponse response) const {
    for (const auto& button : buttons_) {
        if (button->tag() == response) {
            return button;
        }
    }
    return nullptr;
}

std::shared_ptr<NSPanel> NSAlert::window() {
    if (!window_) {
        window_ = std::make_shared<NSAlertPanel>(*this);
    }
    return window_;
}

Concurrency::Task<NSModalResponse> NSAlert::runModal() { return present(nullptr); }

Concurrency::Task<NSModalResponse> NSAlert::beginSheetModalForWindow(std::shared_ptr<NSWindow> window) {
    return present(std::move(window));
}

void NSAlert::beginSheetModalForWindow(std::shared_ptr<NSWindow> window,
                                       std::function<void(NSModalResponse)> completionHandler) {
    Concurrency::spawn(Concurrency::MainActor::shared(),
                       [self = shared_from_this(), window = std::move(window),
                        completionHandler = std::move(completionHandler)]() -> Concurrency::Task<void> {
                           auto response = co_await self->present(window);
                           if (completionHandler) {
                               completionHandler(response);
                           }
                       });
}

Concurrency::Task<NSModalResponse> NSAlert::present(std::shared_ptr<NSWindow> sheetParent) {
    co_await Concurrency::MainActor::hop();
    auto self = shared_from_this();
    // One showing at a time; a window shows one sheet at a time.
    if (presenting_ || (sheetParent && sheetParent->attachedSheet())) {
        co_return NSModalResponseAbort;
    }
    auto panel = window();
    // An alert without buttons gets "OK", as on the platform.
    if (buttons_.empty()) {
        addButtonWithTitle("OK");
    }
    NSShowModalPanel(panel, sheetParent);
    presenting_ = true;
    earlyAnswer_.reset();
    NSModalResponse response = NSModalResponseAbort;
    std::exception_ptr failure;
    try {
        response = co_await NSModalPresenter::current()->presentAlert(self, sheetParent);
    } catch (...) {
        failure = std::current_exception();
    }
    presenting_ = false;
    answer_.reset();
    NSHideModalPanel(panel, sheetParent, response);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return response;
}

bool NSAlert::respond(NSModalResponse response) {
    if (!presenting_) {
        return false;
    }
    NSDeliverAnswer(answer_, earlyAnswer_, response);
    return true;
}

Concurrency::Task<NSModalResponse> NSAlert::awaitResponse() {
    // A cancelled caller dismisses the alert.
    co_return co_await NSAwaitedAnswer<NSModalResponse>(*this, answer_, earlyAnswer_, "NSAlert answer",
                                                         [](NSAlert& alert) { alert.respond(NSModalResponseAbort); });
}
