#include "Platform/AppKit/NSWindow.hpp"

#include <algorithm>
#include <mutex>

namespace {

const NSColor& defaultWindowBackground() {
    static const NSColor color = NSColor::windowBackgroundColor();
    return color;
}

struct MissingWindowSelectors {
    std::mutex mutex;
    std::vector<std::string> names;

    static MissingWindowSelectors& shared() {
        static MissingWindowSelectors missing;
        return missing;
    }
};

std::string loggedValue(const std::any& value) {
    if (const auto* flag = std::any_cast<bool>(&value)) {
        return *flag ? "1" : "0";
    }
    return value.has_value() ? "?" : "nil";
}

} // namespace

std::any NSWindow::valueForKey(const std::string& key) const {
    auto found = privateSettings_.find(key);
    if (found != privateSettings_.end()) {
        return found->second;
    }
    if (key == "shouldAutoFlattenLayerTree" || key == "canHostLayersInWindowServer") {
        return true;
    }
    return {};
}

void NSWindow::setValueForKey(const std::string& key, std::any value) {
    privateSettingsLog_.push_back(key + "=" + loggedValue(value));
    privateSettings_[key] = std::move(value);
}

bool NSWindow::respondsToSelector(const std::string& selectorName) const {
    auto& missing = MissingWindowSelectors::shared();
    std::lock_guard lock(missing.mutex);
    if (std::find(missing.names.begin(), missing.names.end(), selectorName) != missing.names.end()) {
        return false;
    }
    return selectorName == "_registerBackdropView:" || selectorName == "_unregisterBackdropView:";
}

void NSWindow::setMissingPrivateSelectors(std::vector<std::string> selectorNames) {
    auto& missing = MissingWindowSelectors::shared();
    std::lock_guard lock(missing.mutex);
    missing.names = std::move(selectorNames);
}

void NSWindow::_registerBackdropView(const void* view) {
    backdropRegistrationLog_.push_back("register");
    if (std::find(backdropViews_.begin(), backdropViews_.end(), view) == backdropViews_.end()) {
        backdropViews_.push_back(view);
    }
}

void NSWindow::_unregisterBackdropView(const void* view) {
    backdropRegistrationLog_.push_back("unregister");
    std::erase(backdropViews_, view);
}

std::optional<NSColor> NSWindow::backgroundColorOrDefault() const {
    if (usesDefaultBackground_) {
        return std::nullopt;
    }
    return backgroundColor_;
}

void NSWindow::setBackgroundColorOrDefault(std::optional<NSColor> color) {
    if (color) {
        setBackgroundColor(*color);
        return;
    }
    setBackgroundColor(defaultWindowBackground());
    usesDefaultBackground_ = true;
}
