#pragma once

#include "Platform/AppKit/NSColor.hpp"

#include "Platform/Concurrency/Task.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Simulator {
class Machine;
}

// The screen colour sampler. Showing it opens the machine's sampler; the handler runs on the main queue with
// the picked colour (sRGB) or none when the user pressed Escape. Main thread only. A sampler that goes away
// while open closes it, and its handler never runs.
class NSColorSampler {
public:
    using SelectionHandler = std::function<void(std::optional<NSColor>)>;

    NSColorSampler() = default;
    ~NSColorSampler();
    NSColorSampler(const NSColorSampler&) = delete;
    NSColorSampler& operator=(const NSColorSampler&) = delete;

    // `showSamplerWithSelectionHandler:`. Showing it again while open ends the earlier session with none.
    void showSamplerWithSelectionHandler(SelectionHandler handler);

    // The sampled colour, or nothing when cancelled, through the process's presenter: a click on the screens or
    // Escape, or what a test's scripted presenter answers.
    Concurrency::Task<std::optional<NSColor>> sample();

private:
    struct Session;
    std::shared_ptr<Session> session_;
};
