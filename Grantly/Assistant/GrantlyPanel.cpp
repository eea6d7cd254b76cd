/*
 * Ties each privacy pane to its identifier, title, deep link and a live permission check. The
 * identifier from rawValue is the base for the others: the reverse lookup compares against it, and
 * the link ends with it.
 */
#include "Grantly/Assistant/GrantlyPanel.hpp"

#include "Platform/Accessibility/AXTrust.hpp"
#include "Platform/CoreGraphics/CGScreenCaptureAccess.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"

namespace Grantly {

std::string rawValue(GrantlyPanel panel) {
    switch (panel) {
    case GrantlyPanel::accessibility: return "Privacy_Accessibility";
    case GrantlyPanel::screenRecording: return "Privacy_ScreenCapture";
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers can warn
    // when a new pane is not handled.
    return {};
}

std::optional<GrantlyPanel> grantlyPanelFromRawValue(std::string_view value) {
    // Searching through rawValue keeps both directions in step, but a new pane is found only once
    // it is listed in allGrantlyPanels.
    for (auto panel : allGrantlyPanels) {
        if (rawValue(panel) == value) {
            return panel;
        }
    }
    return std::nullopt;
}

std::string title(GrantlyPanel panel) {
    switch (panel) {
    case GrantlyPanel::accessibility: return Foundation::localizedString("Accessibility");
    case GrantlyPanel::screenRecording: return Foundation::localizedString("Screen Recording");
    }
    return {};
}

Foundation::URL settingsURL(GrantlyPanel panel) {
    // Built from constants, so it always forms.
    return *Foundation::URL::string(std::string(settingsURLPrefix) + rawValue(panel));
}

bool isGranted(GrantlyPanel panel) {
    switch (panel) {
    case GrantlyPanel::accessibility: return AXIsProcessTrusted();
    case GrantlyPanel::screenRecording: return CGPreflightScreenCaptureAccess();
    }
    // A value outside the enumerators counts as not granted.
    return false;
}

} // namespace Grantly
