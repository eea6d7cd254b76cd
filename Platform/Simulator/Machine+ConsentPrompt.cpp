#include "Platform/Simulator/Machine.hpp"

#include <cmath>

namespace Simulator {

namespace {

constexpr double promptWidth = 420;
constexpr double promptHeight = 170;
constexpr double promptMargin = 20;
constexpr double buttonWidth = 110;
constexpr double buttonHeight = 28;
constexpr double buttonGap = 12;

} // namespace

std::optional<Machine::ConsentPromptLayout> Machine::consentPrompt() const {
    auto target = automation_.shownPromptTarget();
    if (!target) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    // Where the person looks: the display with the active menu bar, else the primary one.
    const Display* shownOn = nullptr;
    for (const auto& display : displays_) {
        if (display.id == activeMenuBarDisplay_) {
            shownOn = &display;
        }
    }
    if (!shownOn) {
        auto primary = primaryDisplayLocked();
        if (!primary) {
            return std::nullopt;
        }
        shownOn = &displayLocked(*primary);
    }
    std::string requester = "Deskloom";
    if (const auto* host = findProcessLocked(hostPID_)) {
        requester = host->localizedName.value_or(host->name);
    }
    std::string targetName = *target;
    if (const auto* installed = installedLocked(*target)) {
        targetName = installed->spec.name;
    }
    ConsentPromptLayout layout;
    layout.message = "\u201C" + requester + "\u201D wants access to control \u201C" + targetName + "\u201D.";
    layout.detail = "Allowing control will provide access to documents and data in \u201C" + targetName +
                    "\u201D, and to perform actions within that app.";
    const auto& bounds = shownOn->bounds;
    layout.frame = CGRectMake(std::round(CGRectGetMidX(bounds) - promptWidth / 2),
                              std::round(bounds.origin.y + bounds.size.height / 4), promptWidth, promptHeight);
    double buttonTop = CGRectGetMaxY(layout.frame) - promptMargin - buttonHeight;
    layout.allowButton =
        CGRectMake(CGRectGetMaxX(layout.frame) - promptMargin - buttonWidth, buttonTop, buttonWidth, buttonHeight);
    layout.denyButton = CGRectMake(layout.allowButton.origin.x - buttonGap - buttonWidth, buttonTop, buttonWidth,
                                   buttonHeight);
    return layout;
}

} // namespace Simulator
