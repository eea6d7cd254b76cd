#include "Platform/AppKit/NSColorSampler.hpp"

#include "Platform/AppKit/NSColorSpace.hpp"
#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/AppKit/NSKeyCodes.hpp"
#include "Platform/AppKit/NSModalPresenter.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <utility>
#include <vector>

namespace {

using Sample = Simulator::ScreenColorSampling::Sample;

// The colour under a point of the screens: what the viewer draws there when one runs, else the front window's
// colour (ours: its background), else the black of an empty desktop.
Sample sampledColourAt(Simulator::Machine& machine, CGPoint point) {
    if (auto shown = machine.colorSampling().colorShownAt(point.x, point.y)) {
        return *shown;
    }
    for (const auto& window : machine.windowsFrontToBack()) {
        if (!CGRectContainsPoint(window.bounds, point) || !machine.isWindowOnScreen(window.id) || window.alpha <= 0) {
            continue;
        }
        if (auto ours = NSWindow::windowWithWindowNumber(window.id)) {
            auto colour = ours->backgroundColor().colorUsingColorSpace(NSColorSpace::sRGBColorSpace());
            if (!colour) {
                return Sample{};
            }
            return Sample{colour->redComponent(), colour->greenComponent(), colour->blueComponent(),
                          colour->alphaComponent()};
        }
        auto colour = Simulator::Machine::windowColour(window.id);
        return Sample{colour[0] / 255.0, colour[1] / 255.0, colour[2] / 255.0, 1};
    }
    return Sample{};
}

} // namespace

struct NSColorSampler::Session {
    SelectionHandler handler;
    std::shared_ptr<Simulator::Machine> machine;
    std::uint64_t token = 0;
    // Set on the main thread when the sampler goes before the answer was handled.
    bool withdrawn = false;
    // The user's click or Escape, while the session is open.
    std::vector<std::shared_ptr<NSObject>> monitors;

    void removeMonitors() {
        for (const auto& monitor : std::exchange(monitors, {})) {
            NSEvent::removeMonitor(monitor);
        }
    }
    void withdraw() {
        withdrawn = true;
        removeMonitors();
        machine->colorSampling().close(token);
    }
};

NSColorSampler::~NSColorSampler() {
    if (session_) {
        session_->withdraw();
    }
}

void NSColorSampler::showSamplerWithSelectionHandler(SelectionHandler handler) {
    auto session = std::make_shared<Session>();
    session->handler = std::move(handler);
    session->machine = Simulator::Machine::current();
    // An earlier session on the same machine stays until the machine has ended it, so its handler hears none.
    auto previous = std::exchange(session_, session);
    if (previous) {
        previous->removeMonitors();
        if (previous->machine != session->machine) {
            previous->withdraw();
        }
    }
    // The machine answers on whichever thread the user acts; the handler belongs on the main queue.
    session->token = session->machine->colorSampling().open(
        [weak = std::weak_ptr<Session>(session)](std::optional<Sample> sample) {
            auto answered = weak.lock();
            if (!answered) {
                return;
            }
            Foundation::DispatchQueue::main().async([session = std::move(answered), sample] {
                session->removeMonitors();
                if (session->withdrawn || !session->handler) {
                    return;
                }
                std::optional<NSColor> color;
                if (sample) {
                    color = NSColor::colorWithSRGBRed(sample->red, sample->green, sample->blue, sample->alpha);
                }
                std::exchange(session->handler, nullptr)(color);
            });
        });

    // The user answers with a click on the screens (the colour there) or Escape, in this program or another.
    std::weak_ptr<Session> weak = session;
    auto onEvent = [weak](const std::shared_ptr<NSEvent>& event) {
        auto open = weak.lock();
        if (!open || open->withdrawn) {
            return;
        }
        auto& sampling = open->machine->colorSampling();
        if (event->type() == NSEventTypeKeyDown && event->keyCode() == NSKeyCode::escape) {
            sampling.cancel();
        } else if (event->type() == NSEventTypeLeftMouseDown) {
            auto point = open->machine->windowServerRect(CGRect{event->locationOnScreen(), CGSizeZero}).origin;
            sampling.pick(sampledColourAt(*open->machine, point));
        }
    };
    NSEventMask mask = NSEventMaskLeftMouseDown | NSEventMaskKeyDown;
    session->monitors.push_back(NSEvent::addGlobalMonitorForEventsMatchingMask(mask, onEvent));
    session->monitors.push_back(NSEvent::addLocalMonitorForEventsMatchingMask(
        mask, [onEvent](const std::shared_ptr<NSEvent>& event) -> std::shared_ptr<NSEvent> {
            onEvent(event);
            // The sampler takes the click: the window under it does not see it.
            return event->type() == NSEventTypeLeftMouseDown ? nullptr : event;
        }));
}

Concurrency::Task<std::optional<NSColor>> NSColorSampler::sample() {
    co_await Concurrency::MainActor::hop();
    co_return co_await NSModalPresenter::current()->presentColorSampler();
}
