#pragma once

#include "Platform/Combine/Combine.hpp"
#include "Platform/Concurrency/Task.hpp"

#include <functional>

namespace Deskloom {

// What onboarding reads and asks of the shell's permission model: the three observed flags, the refresh and the
// two requests. Main thread.
class OnboardingPermissions {
public:
    virtual ~OnboardingPermissions() = default;

    virtual bool accessibilityGranted() const = 0;
    virtual bool automationGranted() const = 0;
    virtual bool isRequestingAutomation() const = 0;
    // Calls `onChange` after any of the three flags changed, until the cancellable goes.
    virtual Combine::AnyCancellable observeChanges(std::function<void()> onChange) = 0;

    virtual Concurrency::Task<void> refresh() = 0;
    virtual void requestAccessibility() = 0;
    virtual Concurrency::Task<void> requestAutomation() = 0;
};

} // namespace Deskloom
