/*
 * Decides, from a bundle identifier, a window's accessibility attributes and the window server's
 * lists, whether a window may be managed. The two shorter overloads only fill in the identifier
 * and the desktop lookups; the longest one runs the tests in a fixed order: identifier and role,
 * modality, size, visibility, minimised state, desktop. The first decisive test ends the run, so
 * the window list is copied only for windows that passed the attribute tests, and desktops are
 * looked up only for windows that are neither visible nor minimised. A separate test classifies
 * windows by resizability, title-bar buttons and application.
 */
#include "WindowTools/Accessibility/AXUIElement+Manageable.hpp"

#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/CoreGraphics/CGWindowList.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Formatting/NSRegularExpression.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"
#include "WindowTools/Accessibility/AXUIElement+WindowID.hpp"
#include "WindowTools/Applications/ApplicationInfo.hpp"
#include "WindowTools/Geometry/AXUIElement+Geometry.hpp"
#include "accessibility-element/AXElementAttributes.hpp"

namespace WindowTools {

namespace {

constexpr CGFloat minimumSide = 52;
constexpr CGFloat closeButtonTopTolerance = 8;
const std::string compatibilityHelperPrefix = "com.codeweavers.CrossOverHelper";

bool endsWith(const std::string& text, std::string_view suffix) {
    // The length test must come first: for a shorter text the subtraction would wrap around to a
    // huge position and compare would throw.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A match of `pattern` anywhere in the text.
bool contains(const std::string& text, const char* pattern) {
    NSRegularExpression expression(pattern);
    // NSRange counts UTF-16 units, not the bytes of the string: "é" is two bytes in UTF-8 but one
    // unit, so size() could reach past the end.
    return expression.firstMatch(text, {}, NSRange{0, Foundation::utf16Count(text)}).has_value();
}

// The stable identifier of the element's application; nothing without a process or an application.
std::optional<std::string> applicationIdentifier(const AXUIElementRef& element) {
    auto pid = AccessibilityElement::pid(element);
    auto application = pid ? NSRunningApplication::runningApplicationWithProcessIdentifier(*pid) : nullptr;
    return application ? std::optional<std::string>(stableBundleIdentifier(*application)) : std::nullopt;
}

// A button that is there and enabled.
bool isUsable(const AXUIElementRef& button) {
    // An enabled state that cannot be read counts as disabled.
    return button && AccessibilityElement::isEnabled(button).value_or(false);
}

} // namespace

const std::set<std::string>& excludedBundleIdentifiers() {
    static const std::set<std::string> identifiers = {
        Foundation::Bundle::main().bundleIdentifier().value_or(""),
        "com.apple.loginwindow",
        "com.apple.WindowManager",
        "com.apple.notificationcenterui",
        "com.apple.controlcenter",
        "com.apple.UserNotificationCenter",
        "com.apple.Spotlight",
        "com.apple.systemuiserver",
        "com.apple.SecurityAgent",
        "com.apple.OSDUIHelper",
        "com.apple.ScreenSaver.Engine",
        "com.apple.dock",
        "com.apple.dock.helper",
        "com.apple.wallpaper.agent",
        "com.apple.TextInputSwitcher",
        "com.apple.TextInputMenuAgent",
        "com.apple.TextInputUI.xpc.CursorUIViewService",
        "com.apple.AccessibilityVisualsAgent",
        "com.apple.CampoRemoteService",
        "com.apple.coreservices.uiagent",
        "com.apple.MenuBarAgent",
        "com.apple.wifi.WiFiAgent",
        "com.apple.appkit.xpc.ThemeWidgetControlViewService",
        "com.apple.appkit.xpc.openAndSavePanelService",
        "com.apple.SafariPlatformSupport.Helper",
        "com.apple.SiriNCService",
        "com.openai.sky.CUAService.cli",
        "com.tencent.inputmethod.wetype",
        "iordv.Droppy",
    };
    return identifiers;
}

bool isExcludedBundleIdentifier(const std::string& bundleIdentifier) {
    // The suffix must end the identifier: "com.example.extension" is excluded,
    // "com.example.extension.helper" is not.
    return excludedBundleIdentifiers().count(bundleIdentifier) != 0 || endsWith(bundleIdentifier, ".extension");
}

bool isStandardWindowElement(const AXUIElementRef& element) {
    auto role = AccessibilityElement::role(element);
    if (!role) {
        return false;
    }
    if (*role == "AXLayoutArea") {
        return true;
    }
    if (*role != "AXWindow") {
        return false;
    }
    auto subrole = AccessibilityElement::subrole(element);
    // A window whose subrole cannot be read is accepted here, whereas an unreadable role is
    // rejected above.
    if (!subrole || *subrole == "AXStandardWindow") {
        return true;
    }
    if (*subrole != "AXDialog") {
        return false;
    }
    // The optional is compared with true, so an unreadable minimised state rejects the dialog just
    // as false does.
    if (AccessibilityElement::isMinimized(element) != true) {
        return false;
    }
    auto parent = AccessibilityElement::parent(element);
    // A dialog whose parent is another window, such as one attached to a document, fails here.
    return parent && AccessibilityElement::role(parent) == "AXApplication";
}

std::set<CGWindowID> visibleOnScreenWindowIDs() {
    std::set<CGWindowID> result;
    auto list = CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements,
                                           kCGNullWindowID);
    const auto* array = list ? list->getIf<CFValue::Array>() : nullptr;
    if (!array) {
        return result;
    }
    for (const auto& entry : *array) {
        // Checked for the whole list before any entry is used, so one malformed entry gives an
        // empty set and not a partial one.
        if (!entry.getIf<CFValue::Dictionary>()) {
            return {};
        }
    }
    for (const auto& entry : *array) {
        const auto* alpha = entry.valueForKey(kCGWindowAlpha);
        // Only an alpha of exactly 0 hides a window; 0.01 or a missing alpha keeps it.
        if (alpha && alpha->isNumber() && alpha->doubleValue() == 0.0) {
            continue;
        }
        const auto* layer = entry.valueForKey(kCGWindowLayer);
        auto layerValue = layer ? layer->int64Value() : std::nullopt;
        // A missing or unreadable layer counts as the ordinary layer 0. Negative layers are
        // skipped as well as positive ones.
        if (layerValue && *layerValue != 0) {
            continue;
        }
        const auto* number = entry.valueForKey(kCGWindowNumber);
        if (auto window = number ? number->uint32Value() : std::nullopt) {
            result.insert(*window);
        }
    }
    return result;
}

bool isManageableWindow(const std::string& bundleIdentifier, const AXUIElementRef& window,
                        const std::function<std::optional<std::uint64_t>()>& spaceIDLookup,
                        const std::function<std::vector<DisplaySpaces>()>& displaySpaces) {
    // The identifier test is a plain string lookup, so an excluded application costs no
    // Accessibility call.
    if (isExcludedBundleIdentifier(bundleIdentifier) || !isStandardWindowElement(window)) {
        return false;
    }
    auto modal = AccessibilityElement::attributeValue(window, "AXModal");
    auto modalObject = modal ? modal->object() : nullptr;
    const auto* modalFlag = modalObject ? modalObject->getIf<bool>() : nullptr;
    // Only a readable true rejects; a window that does not offer the attribute, or gives another
    // type, goes on to the next test.
    if (modalFlag && *modalFlag) {
        return false;
    }
    auto size = AccessibilityElement::size(window);
    // Both sides must reach the minimum: 52 by 52 passes, 800 by 51 does not.
    if (!size || size->width < minimumSide || size->height < minimumSide) {
        return false;
    }
    if (visibleOnScreenWindowIDs().count(cachedWindowID(window))) {
        return true;
    }
    // Tested before the desktop, because a minimised window is off screen even when its desktop is
    // the one shown now and would otherwise be rejected below.
    if (AccessibilityElement::isMinimized(window) == true) {
        return true;
    }
    auto space = spaceIDLookup();
    if (!space) {
        return false;
    }
    for (const auto& display : displaySpaces()) {
        // With displays showing desktops 3 and 7, a hidden window on 7 is decided here, while one
        // on 5 matches neither and is accepted after the loop.
        if (display.currentSpace.id64 == *space) {
            // A hidden window on a desktop shown now is left alone, except for the compatibility helper's.
            return bundleIdentifier.rfind(compatibilityHelperPrefix, 0) == 0;
        }
    }
    // On a desktop that no display shows.
    return true;
}

bool isManageableWindow(const std::string& bundleIdentifier, const AXUIElementRef& window) {
    return isManageableWindow(
        bundleIdentifier, window, [&] { return spaceID(window); },
        [] {
            // A failed decode becomes an empty list, so the loop over displays matches nothing and
            // a hidden window with a known desktop is accepted.
            try {
                return decodeManagedDisplaySpaces();
            } catch (const std::exception&) {
                return std::vector<DisplaySpaces>{};
            }
        });
}

bool isManageableWindow(const AXUIElementRef& window) {
    auto identifier = applicationIdentifier(window);
    return identifier && isManageableWindow(*identifier, window);
}

bool isSpecialCaseWindow(const AXUIElementRef& window) {
    auto identifier = applicationIdentifier(window);
    if (!identifier) {
        return false;
    }
    auto position = AccessibilityElement::position(window);
    auto size = AccessibilityElement::size(window);
    if (!position || !size) {
        return false;
    }
    // From here the order decides the verdict: a window of fixed size is a special case even when
    // its application or full-screen state would rule it out in the next two steps.
    if (!AccessibilityElement::isAttributeSettable(window, "AXSize")) {
        return true;
    }
    // The text is a pattern searched for anywhere in the identifier, so its dots match any
    // character.
    if (contains(*identifier, "com.adobe.*")) {
        return false;
    }
    // Ruled out before the buttons are examined, so their state in full screen has no influence.
    if (AccessibilityElement::isFullScreen(window) == true) {
        return false;
    }
    auto close = AccessibilityElement::closeButton(window);
    if (!isUsable(close) || !isUsable(AccessibilityElement::minimizeButton(window))) {
        return true;
    }
    auto fullScreen = AccessibilityElement::fullScreenButton(window);
    // A missing full-screen button is accepted; only one that is present but disabled makes a
    // special case, unlike the close and minimise buttons, which must exist.
    if (fullScreen && !isUsable(fullScreen)) {
        return true;
    }
    auto closeFrame = AccessibilityElement::frame(close);
    if (!closeFrame) {
        return true;
    }
    // Measures how far the close button lies below the window's top edge. For a window at y 100, a
    // button at 112 gives 12 and ends with false; one at 106 gives 6 and leaves the verdict to the
    // application.
    if (CGRectGetMinY(*closeFrame) - position->y > closeButtonTopTolerance) {
        return false;
    }
    return contains(*identifier, "com.google.Chrome") || contains(*identifier, "com.apple.finder");
}

} // namespace WindowTools
