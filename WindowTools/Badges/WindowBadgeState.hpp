#pragma once

#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "WindowTools/Badges/WindowBadgeRegistration.hpp"

#include <optional>
#include <string>

namespace WindowTools {

// The live badge of one observed window: the status label on its application's Dock item. Its label and loaded
// flag are observable; a write that leaves a value unchanged notifies nobody. Main thread only.
class WindowBadgeState {
public:
    explicit WindowBadgeState(CGWindowID windowID) : windowID_(windowID) {}
    WindowBadgeState(const WindowBadgeState&) = delete;
    WindowBadgeState& operator=(const WindowBadgeState&) = delete;

    CGWindowID windowID() const { return windowID_; }
    const WindowBadgeRegistration& registration() const { return registration_; }

    // Absent when the Dock item shows none, or nothing was read yet.
    const std::optional<std::string>& statusLabel() const { return statusLabel_.get(); }
    // True from the first reading for this window on.
    bool hasLoaded() const { return hasLoaded_.get(); }
    // A label that is there and not empty; reads `statusLabel`.
    bool hasBadge() const {
        const auto& label = statusLabel();
        return label && !label->empty();
    }

    // The monitor's writes.
    void setStatusLabel(const std::optional<std::string>& label) {
        if (statusLabel_.get() != label) {
            statusLabel_.set(label);
        }
    }
    void markLoaded() {
        if (!hasLoaded_.get()) {
            hasLoaded_.set(true);
        }
    }

private:
    const CGWindowID windowID_;
    const WindowBadgeRegistration registration_;
    Observation::ObservationRegistrar registrar_;
    Observation::Observed<std::optional<std::string>> statusLabel_{registrar_, std::nullopt};
    Observation::Observed<bool> hasLoaded_{registrar_, false};
};

} // namespace WindowTools
