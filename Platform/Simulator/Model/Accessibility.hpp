#pragma once

#include "Platform/Accessibility/Types/AXError.hpp"
#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Simulator/Model/Identifiers.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Simulator {

// An element's number inside its application, as remote element tokens carry it.
using ElementID = std::uint64_t;

// How an application answers Accessibility requests. Set per process; a new launch starts from the defaults.
struct AccessibilityBehaviour {
    // Every request takes this long to answer; a request whose messaging timeout is shorter fails with
    // "cannot complete" once the timeout has passed.
    Concurrency::Duration responseTime{};
    // Never answers: every request costs its whole messaging timeout, then fails with "cannot complete".
    bool hung = false;

    // A clamping application holds its windows to these sizes and inside the visible frame of their display.
    std::optional<CGSize> minimumWindowSize;
    std::optional<CGSize> maximumWindowSize;
    bool keepsWindowsOnScreen = false;

    // Moves (and resizes) a window again a little after each accepted frame write, on its own.
    struct LateMove {
        Concurrency::Duration delay = Concurrency::milliseconds(150);
        CGPoint offset;
        CGSize resize;
    };
    std::optional<LateMove> lateMove;

    // Writes of these attributes are answered with success and change nothing.
    std::set<std::string> ignoredAttributes;
    // The answer to a request for several attributes at once; nothing: the request is served.
    std::optional<AXError> multipleAttributeRequestError;
    // "AXWindows" lists every window twice.
    bool repeatsWindowsInList = false;

    // How long minimising, restoring a minimised window and entering or leaving full screen take.
    Concurrency::Duration minimizeDuration = Concurrency::milliseconds(300);
    Concurrency::Duration fullScreenDuration = Concurrency::milliseconds(700);
};

// What a screen reader calls a title-bar button of a subrole ("AXCloseButton" …), as the system names each kind.
inline const char* titleBarButtonName(const std::string& subrole) {
    if (subrole == "AXCloseButton") {
        return "close button";
    }
    if (subrole == "AXMinimizeButton") {
        return "minimize button";
    }
    if (subrole == "AXFullScreenButton") {
        return "full screen button";
    }
    return "zoom button";
}

// What Accessibility tells about one window, beyond what the window itself says.
struct WindowAccessibility {
    std::string subrole = "AXStandardWindow";
    // `_AXUIElementGetWindow` reads the window's number.
    bool windowNumberReadable = true;
    bool sizeSettable = true;
    bool hasCloseButton = true;
    bool hasMinimizeButton = true;
    bool hasFullScreenButton = true;
    bool buttonsEnabled = true;
};

// One attribute write as the application received it.
struct AccessibilityWrite {
    PID pid = 0;
    ElementID element = 0;
    std::string attribute;
    CFTypeRef value;
    AXError result = kAXErrorSuccess;
};

// One request to an application (or to the system), as the Accessibility calls send it. `name` is the
// attribute, action or notification; the outputs are filled by the answer.
struct AccessibilityMessage {
    enum class Kind {
        copyAttributeValue,
        copyAttributeNames,
        isAttributeSettable,
        setAttributeValue,
        copyMultipleAttributeValues,
        copyParameterizedAttributeValue,
        copyActionNames,
        copyActionDescription,
        performAction,
        elementAtPosition,
        windowNumber,
        addNotification,
        removeNotification,
    };

    Kind kind = Kind::copyAttributeValue;
    std::string name;
    std::vector<std::string> names;
    std::uint32_t options = 0;
    CGPoint position;
    // In: the value to write, or the parameter. Out: the value copied.
    CFTypeRef value;
    bool settable = false;
    CGWindowID windowNumber = 0;
    // Notifications: who hears them, and under which registration (numbered by the observer).
    std::shared_ptr<class AccessibilityNotificationSink> sink;
    std::uint64_t registration = 0;
};

// Where an observer hears the notifications it registered for. `post` is called with the machine's lock held: it
// must only queue the notification (under locks of its own that it never holds while calling the machine).
class AccessibilityNotificationSink {
public:
    virtual ~AccessibilityNotificationSink() = default;
    virtual void post(std::uint64_t registration, AXUIElementRef element, const std::string& notification) = 0;
};

// The notifications the machine posts.
namespace AccessibilityNotifications {
inline constexpr const char* windowCreated = "AXWindowCreated";
inline constexpr const char* elementDestroyed = "AXUIElementDestroyed";
inline constexpr const char* windowMoved = "AXWindowMoved";
inline constexpr const char* windowResized = "AXWindowResized";
inline constexpr const char* windowMiniaturized = "AXWindowMiniaturized";
inline constexpr const char* windowDeminiaturized = "AXWindowDeminiaturized";
} // namespace AccessibilityNotifications

// Performs an action on an element a program published (its views): called on the thread that asked, once the
// machine's lock is free.
using AccessibilityActionHandler = std::function<void(ElementID element, const std::string& action)>;

} // namespace Simulator
