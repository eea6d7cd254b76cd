/*
 * Answers questions about a recorded window from its stored fields, falling back to the bundle on
 * disk or to the app templates where the record is silent. The template questions go through
 * appTemplate(), which may in turn need bundleIdentifier(). The placement tests build on one
 * another, from a resolved placement to regular or full screen and then to visible.
 */
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Workspace/Store/AXWindowSnapshot.hpp"
#include "Workspace/Templates/AppAdapter.hpp"

#include <cmath>

namespace Workspace {

bool isValidWindowFrame(const CGRect& frame) {
    if (CGRectIsNull(frame) || CGRectIsEmpty(frame)) {
        return false;
    }
    // Magnitudes let a frame of -300 by 200 pass, while an infinite or NaN size fails the
    // finiteness test.
    double width = std::fabs(frame.size.width);
    double height = std::fabs(frame.size.height);
    return std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0;
}

const std::set<std::string>& excludedBundleIdentifiers() {
    // Built once on the first call and kept until the program ends, so callers may hold the
    // reference.
    static const std::set<std::string> identifiers{"com.quorvane.Vantrel", "com.quorvane.Deskloom"};
    return identifiers;
}

std::string AXWindowSnapshot::bundleIdentifier() const {
    if (!appInfo.bundleIdentifier.empty()) {
        return appInfo.bundleIdentifier;
    }
    if (appInfo.bundleURL) {
        if (auto bundle = Foundation::Bundle::atURL(*appInfo.bundleURL)) {
            if (auto identifier = bundle->bundleIdentifier()) {
                return *identifier;
            }
        }
    }
    return {};
}

// The result refers either to this record or to `derived`, so both must outlive it and stay
// unchanged while it is used. `derived` is written only when the record has no identifier.
const std::string& AXWindowSnapshot::bundleIdentifier(std::string& derived) const {
    if (!appInfo.bundleIdentifier.empty()) {
        return appInfo.bundleIdentifier;
    }
    derived = bundleIdentifier();
    return derived;
}

std::string AXWindowSnapshot::appName() const {
    if (!appInfo.localizedName.empty()) {
        return appInfo.localizedName;
    }
    if (appInfo.bundleURL) {
        return Foundation::FileManager::defaultManager().displayName(appInfo.bundleURL->path());
    }
    // This text is localised, so it suits display but not comparison.
    return Foundation::localizedString("Unknown application");
}

std::optional<AppTemplate> AXWindowSnapshot::appTemplate() const {
    // A template path that yields no template falls through to the lookup by bundle identifier.
    if (auto byPath = openArgs.pathTemplate()) {
        return byPath;
    }
    return AppAdapter::shared().templateForBundleIdentifier(bundleIdentifier());
}

WLLaunchApplication AXWindowSnapshot::launchApplicationOperation() const {
    return TemplateFacts::launchApplicationOperation(appTemplate());
}

WLOpenNewWindow AXWindowSnapshot::openNewWindowOperation() const {
    return TemplateFacts::openNewWindowOperation(appTemplate());
}

bool AXWindowSnapshot::acceptsMultipleArguments() const { return TemplateFacts::acceptsMultipleArguments(appTemplate()); }

// Without a placement the regular and full-screen tests below are both false; with one, exactly
// one of them is true.
bool AXWindowSnapshot::hasResolvedPlacement() const {
    return !display.displayIdentifier.empty() && isValidWindowFrame(frame);
}

bool AXWindowSnapshot::isResolvedRegularWindow() const { return hasResolvedPlacement() && !isFullScreen; }
bool AXWindowSnapshot::isResolvedFullScreenWindow() const { return hasResolvedPlacement() && isFullScreen; }
bool AXWindowSnapshot::isVisibleResolvedRegularWindow() const {
    return isResolvedRegularWindow() && !isMinimized && !appHidden;
}
bool AXWindowSnapshot::isVisibleResolvedFullScreenWindow() const {
    return isResolvedFullScreenWindow() && !isMinimized && !appHidden;
}

} // namespace Workspace
