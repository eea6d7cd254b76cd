#include "Platform/AppKit/NSColorSampler.hpp"

#include "Platform/AppKit/NSModalPresenter.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <utility>

struct NSColorSampler::Session {
    SelectionHandler handler;
    std::shared_ptr<Simulator::Machine> machine;
    std::uint64_t token = 0;
    // Set on the main thread when the sampler goes before the answer was handled.
    bool withdrawn = false;
};

NSColorSampler::~NSColorSampler() {
    if (session_) {
        session_->withdrawn = true;
        session_->machine->colorSampling().close(session_->token);
    }
}

void NSColorSampler::showSamplerWithSelectionHandler(SelectionHandler handler) {
    auto session = std::make_shared<Session>();
    session->handler = std::move(handler);
    session->machine = Simulator::Machine::current();
    // An earlier session stays until the machine has ended it, so its handler hears none.
    auto previous = std::exchange(session_, session);
    if (previous && previous->machine != session->machine) {
        previous->withdrawn = true;
        previous->machine->colorSampling().close(previous->token);
    }
    // The machine answers on whichever thread the user acts; the handler belongs on the main queue.
    session->token = session->machine->colorSampling().open(
        [weak =
             std::weak_ptr<Session>(session)](std::optional<Simulator::ScreenColorSampling::Sample> sample) {
            auto answered = weak.lock();
            if (!answered) {
                return;
            }
            Foundation::DispatchQueue::main().async([session = std::move(answered), sample] {
                if (session->withdrawn || !session->handler) {
                    return;
                }
                std::optional<NSColor> color;
                if (sample) {
                    color =
                        NSColor::colorWithSRGBRed(sample->red, sample->green, sample->blue, sample->alpha);
                }
                std::exchange(session->handler, nullptr)(color);
            });
        });
}

Concurrency::Task<std::optional<NSColor>> NSColorSampler::sample() {
    co_await Concurrency::MainActor::hop();
    co_return co_await NSModalPresenter::current()->presentColorSampler();
}
