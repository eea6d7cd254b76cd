#pragma once

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/Concurrency/Task.hpp"

#include <functional>
#include <optional>

// The screen colour sampler: the user clicks anywhere on the screens and gets the colour shown there, or
// cancels with Escape. Answered by the process's presenter; main thread only.
class NSColorSampler {
public:
    // The sampled colour, or nothing when cancelled.
    Concurrency::Task<std::optional<NSColor>> sample();
    // `showSamplerWithSelectionHandler:`: the handler runs on the main thread with the colour or nothing.
    void showSamplerWithSelectionHandler(std::function<void(std::optional<NSColor>)> handler);
};
