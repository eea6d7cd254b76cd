/*
 * Shows save and open panels as awaited requests. The public entry points all lead to present,
 * which puts the window up, awaits the current presenter, then resets the state and takes the
 * window down. Answers given through respond are checked by accepts, which the open panel
 * overrides, before their locations are stored and the response is delivered to awaitResponse.
 * Respond takes answers only while presenting_ is set.
 */
#include "Platform/AppKit/NSSavePanel.hpp"
#include "Platform/AppKit/NSAwaitedAnswer.hpp"
#include "Platform/AppKit/NSKeyCodes.hpp"

#include "Platform/AppKit/NSModalPresenter.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <algorithm>
#include <filesystem>

namespace {

// The panel's window: Escape cancels; Return takes the name typed in the folder shown (save panels) or the
// folder shown itself (open panels that choose folders). Views fill it with a file browser.
class NSSavePanelWindow final : public NSPanel {
public:
    explicit NSSavePanelWindow(NSSavePanel& panel)
        : NSPanel(CGRectMake(0, 0, 560, 380), NSWindowStyleMaskTitled | NSWindowStyleMaskResizable), panel_(panel) {
        setHidesOnDeactivate(false);
        setLevel(NSModalPanelWindowLevel);
    }

    bool canBecomeKeyWindow() const override { return true; }

    void sendEvent(const NSEvent& event) override {
        if (event.type() == NSEventTypeKeyDown && event.keyCode() == NSKeyCode::escape) {
            // Escape is not passed to the base class, whereas Return reaches it first and is
            // answered here only if the panel is still shown.
            panel_.respond(NSModalResponseCancel);
            return;
        }
        NSPanel::sendEvent(event);
        if (event.type() == NSEventTypeKeyDown && event.keyCode() == NSKeyCode::returnKey && panel_.isShown() &&
            panel_.directoryURL()) {
            auto folder = *panel_.directoryURL();
            if (panel_.isOpenPanel()) {
                // Respond applies the open panel's own rules, so where folders cannot be chosen,
                // Return on an ordinary folder leaves the panel waiting.
                panel_.respond(NSModalResponseOK, {folder});
            } else if (!panel_.nameFieldStringValue().empty()) {
                // Folder /tmp with the name a.txt answers /tmp/a.txt; with an empty name Return
                // gives no answer.
                panel_.respond(NSModalResponseOK, {folder.appendingPathComponent(panel_.nameFieldStringValue())});
            }
        }
    }

private:
    // A plain reference because the panel owns this window, and a shared pointer back would form a
    // cycle. The window must receive no events once the panel is gone.
    NSSavePanel& panel_;
};

} // namespace

NSSavePanel::~NSSavePanel() {
    if (window_) {
        // Others may still hold the window, so releasing it would not be enough to take it off
        // screen.
        window_->orderOut();
    }
}

std::shared_ptr<NSPanel> NSSavePanel::window() {
    if (!window_) {
        window_ = std::make_shared<NSSavePanelWindow>(*this);
        window_->setTitle(title_);
    }
    return window_;
}

Concurrency::Task<NSModalResponse> NSSavePanel::runModal() { return present(nullptr); }

Concurrency::Task<NSModalResponse> NSSavePanel::beginSheetModalForWindow(std::shared_ptr<NSWindow> window) {
    return present(std::move(window));
}

void NSSavePanel::beginWithCompletionHandler(std::function<void(NSModalResponse)> handler) {
    // The task holds the panel, so it survives until the answer even if the caller lets go. If
    // present throws, the handler is not called.
    Concurrency::spawn(Concurrency::MainActor::shared(),
                       [self = shared_from_this(), handler = std::move(handler)]() -> Concurrency::Task<void> {
                           auto response = co_await self->present(nullptr);
                           if (handler) {
                               handler(response);
                           }
                       });
}

Concurrency::Task<NSModalResponse> NSSavePanel::present(std::shared_ptr<NSWindow> sheetParent) {
    co_await Concurrency::MainActor::hop();
    // Keeps the panel alive across the wait. The panel must be owned by a shared_ptr, or
    // shared_from_this throws.
    auto self = shared_from_this();
    if (presenting_ || (sheetParent && sheetParent->attachedSheet())) {
        // A panel already on show, or a parent that already has a sheet, gets Abort at once, and
        // the running presentation is left untouched.
        co_return NSModalResponseAbort;
    }
    auto panel = window();
    panel->setTitle(title_);
    NSShowModalPanel(panel, sheetParent);
    // Must be set before the presenter runs, since respond refuses answers until then. The two
    // resets below keep the previous run's locations and answer out of this one.
    presenting_ = true;
    urls_.clear();
    earlyAnswer_.reset();
    NSModalResponse response = NSModalResponseAbort;
    std::exception_ptr failure;
    try {
        response = co_await NSModalPresenter::current()->presentSavePanel(self, sheetParent);
    } catch (...) {
        // The exception is kept until the state is reset and the window hidden, then thrown again.
        failure = std::current_exception();
    }
    presenting_ = false;
    answer_.reset();
    if (response != NSModalResponseOK) {
        // A presenter may return something other than the response given to respond, so locations
        // stored by an earlier OK are dropped here.
        urls_.clear();
    }
    NSHideModalPanel(panel, sheetParent, response);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return response;
}

bool NSSavePanel::allowsType(const Foundation::URL& url) const {
    if (allowedContentTypes_.empty()) {
        return true;
    }
    auto extension = url.pathExtension();
    return std::any_of(allowedContentTypes_.begin(), allowedContentTypes_.end(), [&](const std::string& type) {
        // Each entry is compared with the extension as it stands, and the identifiers named here
        // are matched specially. Both "json" and "public.json" allow a.json.
        return type == extension || (type == "public.folder" && url.hasDirectoryPath()) || type == "public.item" ||
               (type == "public.json" && extension == "json") || (type == "public.zip-archive" && extension == "zip") ||
               (type == "com.apple.application-bundle" && extension == "app");
    });
}

bool NSSavePanel::accepts(const std::vector<Foundation::URL>& urls) const {
    return urls.size() == 1 && urls.front().isFileURL() && allowsType(urls.front());
}

bool NSSavePanel::respond(NSModalResponse response, std::vector<Foundation::URL> urls) {
    if (!presenting_) {
        return false;
    }
    if (response == NSModalResponseOK) {
        if (!accepts(urls)) {
            // A refused OK changes nothing, so the panel stays up and can be answered again.
            return false;
        }
        urls_ = std::move(urls);
    }
    NSDeliverAnswer(answer_, earlyAnswer_, response);
    return true;
}

Concurrency::Task<NSModalResponse> NSSavePanel::awaitResponse() {
    // The callback cancels through respond, so it has no effect once the panel has stopped
    // presenting.
    co_return co_await NSAwaitedAnswer<NSModalResponse>(
        *this, answer_, earlyAnswer_, "NSSavePanel answer", [](NSSavePanel& panel) { panel.respond(NSModalResponseCancel); });
}

std::shared_ptr<NSOpenPanel> NSOpenPanel::openPanel() { return std::make_shared<NSOpenPanel>(); }

NSOpenPanel::NSOpenPanel() { setPrompt("Open"); }

bool NSOpenPanel::accepts(const std::vector<Foundation::URL>& urls) const {
    if (urls.empty() || (urls.size() > 1 && !allowsMultipleSelection_)) {
        return false;
    }
    // One unsuitable location refuses the whole selection.
    return std::all_of(urls.begin(), urls.end(), [&](const Foundation::URL& url) {
        if (!url.isFileURL()) {
            return false;
        }
        std::error_code error;
        // With the error code, a path that cannot be examined counts as a file instead of
        // throwing.
        bool folder = url.hasDirectoryPath() || std::filesystem::is_directory(url.path(), error);
        // An application bundle is a folder that the panel offers as one file.
        if (folder && url.pathExtension() == "app" && canChooseFiles_ && allowsType(url)) {
            return true;
        }
        // The type list limits files, not ordinary folders. With the default settings a.txt passes
        // and the folder /tmp does not.
        return folder ? canChooseDirectories_ : (canChooseFiles_ && allowsType(url));
    });
}
