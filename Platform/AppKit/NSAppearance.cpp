#include "Platform/AppKit/NSAppearance.hpp"

#include "Platform/AppKit/NSApplication.hpp"

#include <algorithm>
#include <map>

namespace {

thread_local const NSAppearance* currentAppearance = nullptr;

const std::map<NSAppearanceName, std::shared_ptr<NSAppearance>>& appearances() {
    static const auto table = [] {
        std::map<NSAppearanceName, std::shared_ptr<NSAppearance>> made;
        auto add = [&made](const NSAppearanceName& name, std::vector<NSAppearanceName> fallbacks) {
            made.emplace(name, std::make_shared<NSAppearance>(name, std::move(fallbacks)));
        };
        add(NSAppearanceNameAqua, {});
        add(NSAppearanceNameDarkAqua, {});
        add(NSAppearanceNameVibrantLight, {NSAppearanceNameAqua});
        add(NSAppearanceNameVibrantDark, {NSAppearanceNameDarkAqua});
        add(NSAppearanceNameAccessibilityHighContrastAqua, {NSAppearanceNameAqua});
        add(NSAppearanceNameAccessibilityHighContrastDarkAqua, {NSAppearanceNameDarkAqua});
        add(NSAppearanceNameAccessibilityHighContrastVibrantLight,
            {NSAppearanceNameVibrantLight, NSAppearanceNameAqua});
        add(NSAppearanceNameAccessibilityHighContrastVibrantDark,
            {NSAppearanceNameVibrantDark, NSAppearanceNameDarkAqua});
        return made;
    }();
    return table;
}

} // namespace

NSAppearance::NSAppearance(NSAppearanceName name, std::vector<NSAppearanceName> fallbacks) : name_(std::move(name)) {
    matchOrder_.push_back(name_);
    matchOrder_.insert(matchOrder_.end(), fallbacks.begin(), fallbacks.end());
}

std::shared_ptr<NSAppearance> NSAppearance::appearanceNamed(const NSAppearanceName& name) {
    const auto& table = appearances();
    auto found = table.find(name);
    return found == table.end() ? nullptr : found->second;
}

std::optional<NSAppearanceName>
NSAppearance::bestMatchFromAppearancesWithNames(const std::vector<NSAppearanceName>& names) const {
    for (const auto& candidate : matchOrder_) {
        if (std::find(names.begin(), names.end(), candidate) != names.end()) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::shared_ptr<NSAppearance> NSAppearance::currentDrawingAppearance() {
    if (currentAppearance) {
        return appearanceNamed(currentAppearance->name());
    }
    return NSApplication::shared().effectiveAppearance();
}

void NSAppearance::performAsCurrentDrawingAppearance(const std::function<void()>& body) const {
    struct Restore {
        const NSAppearance* previous;
        ~Restore() { currentAppearance = previous; }
    } restore{currentAppearance};
    currentAppearance = this;
    body();
}
