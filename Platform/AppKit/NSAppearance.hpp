#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using NSAppearanceName = std::string;

inline const NSAppearanceName NSAppearanceNameAqua = "NSAppearanceNameAqua";
inline const NSAppearanceName NSAppearanceNameDarkAqua = "NSAppearanceNameDarkAqua";
inline const NSAppearanceName NSAppearanceNameVibrantLight = "NSAppearanceNameVibrantLight";
inline const NSAppearanceName NSAppearanceNameVibrantDark = "NSAppearanceNameVibrantDark";
inline const NSAppearanceName NSAppearanceNameAccessibilityHighContrastAqua =
    "NSAppearanceNameAccessibilityAqua";
inline const NSAppearanceName NSAppearanceNameAccessibilityHighContrastDarkAqua =
    "NSAppearanceNameAccessibilityDarkAqua";
inline const NSAppearanceName NSAppearanceNameAccessibilityHighContrastVibrantLight =
    "NSAppearanceNameAccessibilityVibrantLight";
inline const NSAppearanceName NSAppearanceNameAccessibilityHighContrastVibrantDark =
    "NSAppearanceNameAccessibilityVibrantDark";

// A named look (light, dark, vibrant, high contrast). Each named appearance exists once.
class NSAppearance {
public:
    // Null for a name that is not one of the appearances above.
    static std::shared_ptr<NSAppearance> appearanceNamed(const NSAppearanceName& name);

    const NSAppearanceName& name() const { return name_; }

    // The name among `names` this appearance is closest to: its own name, else the appearance it is a variant of
    // (a high-contrast or vibrant dark appearance falls back to dark aqua, a light one to aqua). Nothing when
    // neither is listed.
    std::optional<NSAppearanceName> bestMatchFromAppearancesWithNames(const std::vector<NSAppearanceName>& names) const;

    // The appearance drawing and colour resolution use on this thread: the one a surrounding
    // `performAsCurrentDrawingAppearance` set, else the application's effective appearance.
    static std::shared_ptr<NSAppearance> currentDrawingAppearance();
    // Runs `body` with this appearance current on the calling thread.
    void performAsCurrentDrawingAppearance(const std::function<void()>& body) const;

    NSAppearance(NSAppearanceName name, std::vector<NSAppearanceName> fallbacks);

private:
    NSAppearanceName name_;
    // Own name first, then the appearances it derives from, closest first.
    std::vector<NSAppearanceName> matchOrder_;
};
