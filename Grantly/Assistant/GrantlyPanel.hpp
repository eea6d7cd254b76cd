#pragma once

#include "Platform/Foundation/Values/URL.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Grantly {

// A privacy pane of System Settings the assistant can open; the raw value is the pane's identifier.
enum class GrantlyPanel { accessibility, screenRecording };

inline constexpr GrantlyPanel allGrantlyPanels[] = {GrantlyPanel::accessibility, GrantlyPanel::screenRecording};

inline constexpr std::string_view settingsURLPrefix = "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?";

std::string rawValue(GrantlyPanel panel);
// Accepts exactly the two raw values.
std::optional<GrantlyPanel> grantlyPanelFromRawValue(std::string_view rawValue);
// The pane's name, localised from the main bundle.
std::string title(GrantlyPanel panel);
// The deep link that opens the pane.
Foundation::URL settingsURL(GrantlyPanel panel);
// Whether the permission is granted now; neither check prompts.
bool isGranted(GrantlyPanel panel);

} // namespace Grantly

template <> struct std::hash<Grantly::GrantlyPanel> {
    std::size_t operator()(Grantly::GrantlyPanel panel) const noexcept {
        return std::hash<std::string>()(Grantly::rawValue(panel));
    }
};
