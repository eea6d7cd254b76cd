#include "Platform/AppKit/NSSharingServicePicker.hpp"

#include "Platform/AppKit/NSModalPresenter.hpp"
#include "Platform/Concurrency/MainActor.hpp"

Concurrency::Task<std::optional<std::string>> NSSharingServicePicker::show(CGRect rect,
                                                                           std::shared_ptr<NSWindow> window) {
    co_await Concurrency::MainActor::hop();
    auto self = shared_from_this();
    CGRect onScreen = window ? window->convertRectToScreen(rect) : rect;
    auto chosen = co_await NSModalPresenter::current()->presentSharingServicePicker(items_, onScreen);
    if (didChooseSharingService) {
        didChooseSharingService(chosen);
    }
    co_return chosen;
}

void NSSharingServicePicker::showRelativeToRect(CGRect rect, std::shared_ptr<NSWindow> window) {
    Concurrency::spawn(Concurrency::MainActor::shared(),
                       [self = shared_from_this(), rect, window = std::move(window)]() -> Concurrency::Task<void> {
                           co_await self->show(rect, window);
                       });
}
