#include "Platform/AppKit/NSColorSampler.hpp"

#include "Platform/AppKit/NSModalPresenter.hpp"
#include "Platform/Concurrency/MainActor.hpp"

Concurrency::Task<std::optional<NSColor>> NSColorSampler::sample() {
    co_await Concurrency::MainActor::hop();
    co_return co_await NSModalPresenter::current()->presentColorSampler();
}

void NSColorSampler::showSamplerWithSelectionHandler(std::function<void(std::optional<NSColor>)> handler) {
    Concurrency::spawn(Concurrency::MainActor::shared(), [handler = std::move(handler)]() -> Concurrency::Task<void> {
        auto colour = co_await NSModalPresenter::current()->presentColorSampler();
        if (handler) {
            handler(std::move(colour));
        }
    });
}
