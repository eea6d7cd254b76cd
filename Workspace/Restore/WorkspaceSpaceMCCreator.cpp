/*
 * Adds desktops to a display by driving Mission Control through Accessibility: it opens Mission
 * Control, presses the add button once per missing desktop, then closes it again. The public entry
 * checks its arguments and permission, fixes a target count and hands over to the pressing loop.
 * The caller's `currentCount` decides when a press has worked and when the loop ends, while the
 * Accessibility tree serves only to find the button and to tell whether Mission Control is
 * showing. Nothing found in the tree is kept between polls, so each wait searches it afresh.
 * Closing is attempted after success, failure and cancellation alike, and an error from the
 * pressing takes precedence over one from the closing.
 */
#include "Workspace/Restore/WorkspaceSpaceMCCreator.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Accessibility/AXTrust.hpp"
#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/CoreGraphics/CGEvent.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/Displays/ScreenGeometry.hpp"
#include "Workspace/Restore/WorkspaceApplicationOpening.hpp"
#include "Workspace/Restore/WorkspaceDesktopManager.hpp"
#include "Workspace/Restore/WorkspaceRestoreSpaceResolver.hpp"

#include <cmath>
#include <deque>
#include <exception>
#include <optional>
#include <utility>

namespace Workspace {

namespace {

using CreationError = WorkspaceDesktopManager::CreationError;
using Concurrency::ContinuousClock;

constexpr const char* windowManagerBundleIdentifier = "com.apple.WindowManager";
constexpr const char* dockBundleIdentifier = "com.apple.dock";
constexpr CGKeyCode escapeKeyCode = 53;

// A null element, a failed call and a missing value all give none, so a poll treats an element
// that has vanished or is not ready as absent and simply tries again.
std::optional<CFValue> missionControlAttribute(const AXUIElementRef& element, const std::string& attribute) {
    CFTypeRef value;
    if (!element || AXUIElementCopyAttributeValue(element, attribute, &value) != kAXErrorSuccess || !value) {
        return std::nullopt;
    }
    return *value;
}

// None also when the attribute is not a string; such an element then matches none of the
// identifiers compared below.
std::optional<std::string> missionControlIdentifier(const AXUIElementRef& element) {
    auto value = missionControlAttribute(element, "AXIdentifier");
    const auto* text = value ? value->getIf<std::string>() : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// The first running copy's application element, every call to it bounded by the messaging timeout.
AXUIElementRef missionControlProcessElement(const char* bundleIdentifier) {
    auto running = NSRunningApplication::runningApplicationsWithBundleIdentifier(bundleIdentifier);
    if (running.empty()) {
        return nullptr;
    }
    auto element = AXUIElementCreateApplication(running.front()->processIdentifier());
    AXUIElementSetMessagingTimeout(element, WorkspaceSpaceMCCreator::messagingTimeout);
    return element;
}

// The position arrives boxed in an AXValue, so it is unwrapped twice: first to the box, then to a
// point. A box holding another type gives none rather than a zero point, which could pass for a
// real screen origin.
std::optional<CGPoint> missionControlPosition(const AXUIElementRef& element) {
    auto value = missionControlAttribute(element, "AXPosition");
    auto container = value ? value->object<AXValue>() : nullptr;
    CGPoint point{};
    if (!container || !AXValueGetValue(container, kAXValueCGPointType, &point)) {
        return std::nullopt;
    }
    return point;
}

std::optional<CGSize> missionControlSize(const AXUIElementRef& element) {
    auto value = missionControlAttribute(element, "AXSize");
    auto container = value ? value->object<AXValue>() : nullptr;
    CGSize size{};
    if (!container || !AXValueGetValue(container, kAXValueCGSizeType, &size)) {
        return std::nullopt;
    }
    return size;
}

// Posts a full key press, down then up, at the HID level, as if typed. It is not directed at
// Mission Control, so the caller must know that Mission Control is showing.
void postEscapeKey() {
    auto down = CGEventCreateKeyboardEvent(nullptr, escapeKeyCode, true);
    auto up = CGEventCreateKeyboardEvent(nullptr, escapeKeyCode, false);
    CGEventPost(kCGHIDEventTap, down);
    CGEventPost(kCGHIDEventTap, up);
}

// Polls `condition` every 0.2 s for up to 10 s from now, testing for cancellation before each poll; `timedOut` with
// `awaited` at the deadline.
Concurrency::Task<void> missionControlWait(std::function<bool()> condition, std::string awaited) {
    auto deadline = ContinuousClock::now() + WorkspaceSpaceMCCreator::waitLimit;
    while (true) {
        Concurrency::checkCancellation();
        // The condition is tested before the deadline, so it gets at least one try, and one that
        // comes true during the last pause still counts as success.
        if (condition()) {
            co_return;
        }
        if (ContinuousClock::now() >= deadline) {
            throw CreationError::timedOut(awaited);
        }
        auto pause = Concurrency::sleep(WorkspaceSpaceMCCreator::pollInterval);
        co_await std::move(pause);
    }
}

// From the opening of Mission Control to the last press. Throws what went wrong; the caller closes Mission Control.
Concurrency::Task<void> pressAddDesktopButtons(std::shared_ptr<NSScreen> screen, std::string displayIdentifier,
                                               int target, WorkspaceSpaceMCCreator::CurrentCount currentCount) {
    if (!WorkspaceSpaceMCCreator::isMissionControlActive()) {
        auto opening = openApplicationInBackground(WorkspaceSpaceMCCreator::missionControlApplicationPath);
        co_await std::move(opening);
    }
    auto groups = missionControlWait([] { return !WorkspaceSpaceMCCreator::missionControlDisplayElements().empty(); },
                                     "Mission Control display controls to appear");
    co_await std::move(groups);
    auto settle = Concurrency::sleep(WorkspaceSpaceMCCreator::pauseAfterDisplayGroups);
    co_await std::move(settle);

    // The count is read again on each pass instead of pressing a fixed number of times. With 3
    // desktops and a target of 5, the passes go 3 to 4 and 4 to 5, then the loop ends; a desktop
    // added by other means in the meantime saves a press.
    while (currentCount() < target) {
        Concurrency::checkCancellation();
        AXUIElementRef button;
        auto looking = missionControlWait(
            [&button, &screen] {
                button = WorkspaceSpaceMCCreator::addDesktopButton(*screen);
                return button != nullptr;
            },
            "Add Desktop button on " + displayIdentifier);
        co_await std::move(looking);

        Concurrency::checkCancellation();
        // Finding the button may have taken several polls, so the count is read again right before
        // the press: it may have reached the target, and `before` must be the value that this
        // press is to raise.
        int before = currentCount();
        if (before >= target) {
            break;
        }
        // The result is only logged. Growth of the count is the proof, so a press without effect
        // ends in the timeout of the wait below.
        AXError pressed = AXUIElementPerformAction(button, "AXPress");
        CoreSupport::Logger::debug("Workspace Mission Control add desktop AXPress", WindowTools::displayID(*screen),
                                   static_cast<int>(pressed));
        auto growth = missionControlWait([&currentCount, before] { return currentCount() > before; },
                                         "Desktop count to increase on " + displayIdentifier);
        co_await std::move(growth);
        auto pause = Concurrency::sleep(WorkspaceSpaceMCCreator::pauseAfterGrowth);
        co_await std::move(pause);
    }
}

} // namespace

// Keeps the order of the list and skips items that are not elements. A missing or unreadable list
// gives an empty vector, the same as an element without children.
std::vector<AXUIElementRef> axChildren(const AXUIElementRef& element) {
    std::vector<AXUIElementRef> children;
    auto value = missionControlAttribute(element, "AXChildren");
    const auto* list = value ? value->getIf<CFValue::Array>() : nullptr;
    if (!list) {
        return children;
    }
    for (const auto& item : *list) {
        if (auto child = item.object<AXUIElement>()) {
            children.push_back(std::move(child));
        }
    }
    return children;
}

// Looks under both processes and at two depths, since a display group may sit directly under the
// application or inside an "mc" container. A process that is not running is skipped.
std::vector<AXUIElementRef> WorkspaceSpaceMCCreator::missionControlDisplayElements() {
    std::vector<AXUIElementRef> groups;
    for (const char* bundleIdentifier : {windowManagerBundleIdentifier, dockBundleIdentifier}) {
        auto application = missionControlProcessElement(bundleIdentifier);
        if (!application) {
            continue;
        }
        for (const auto& child : axChildren(application)) {
            auto identifier = missionControlIdentifier(child);
            if (identifier == "mc.display") {
                groups.push_back(child);
            } else if (identifier == "mc") {
                for (const auto& grandchild : axChildren(child)) {
                    if (missionControlIdentifier(grandchild) == "mc.display") {
                        groups.push_back(grandchild);
                    }
                }
            }
        }
    }
    return groups;
}

// Either a display group or the Dock's bare container counts as active, so the wait for closing
// ends only when both are gone.
bool WorkspaceSpaceMCCreator::isMissionControlActive() {
    if (!missionControlDisplayElements().empty()) {
        return true;
    }
    // The container alone. The Dock is asked under the same 1 s bound: a hung Dock must not hold the main thread
    // for the system's default at every poll.
    auto dock = missionControlProcessElement(dockBundleIdentifier);
    if (!dock) {
        return false;
    }
    for (const auto& child : axChildren(dock)) {
        if (missionControlIdentifier(child) == "mc") {
            return true;
        }
    }
    return false;
}

bool WorkspaceSpaceMCCreator::displayElementMatches(const AXUIElementRef& element, const NSScreen& screen,
                                                    CGRect flippedFrame) {
    // A numeric display ID settles the match alone, even when it differs; the frame is compared
    // only without one.
    if (auto displayID = missionControlAttribute(element, "AXDisplayID"); displayID && displayID->isNumber()) {
        auto number = displayID->int64Value();
        return number && static_cast<std::uint32_t>(*number) == WindowTools::displayID(screen);
    }
    auto position = missionControlPosition(element);
    auto size = missionControlSize(element);
    if (!position || !size) {
        return false;
    }
    // Each edge may differ by less than one point: a width of 1440.5 matches 1440, but 1441 does
    // not.
    return std::abs(position->x - CGRectGetMinX(flippedFrame)) < 1 &&
           std::abs(position->y - CGRectGetMinY(flippedFrame)) < 1 &&
           std::abs(size->width - CGRectGetWidth(flippedFrame)) < 1 &&
           std::abs(size->height - CGRectGetHeight(flippedFrame)) < 1;
}

// Searches the first group that matches the screen, breadth first, so the button's depth does not
// matter. A missing button and a disabled one both give null, which keeps the caller polling until
// the button can be pressed.
AXUIElementRef WorkspaceSpaceMCCreator::addDesktopButton(const NSScreen& screen) {
    auto frame = WindowTools::flippedFrame(screen);
    for (const auto& group : missionControlDisplayElements()) {
        if (!displayElementMatches(group, screen, frame)) {
            continue;
        }
        auto children = axChildren(group);
        std::deque<AXUIElementRef> queue(children.begin(), children.end());
        while (!queue.empty()) {
            auto element = queue.front();
            queue.pop_front();
            if (missionControlIdentifier(element) == "mc.spaces.add") {
                auto enabled = missionControlAttribute(element, "AXEnabled");
                auto flag = enabled ? enabled->boolValue() : std::nullopt;
                // An unreadable enabled state counts as disabled.
                return flag.value_or(false) ? element : nullptr;
            }
            for (auto& child : axChildren(element)) {
                queue.push_back(std::move(child));
            }
        }
        return nullptr;
    }
    return nullptr;
}

Concurrency::Task<void> WorkspaceSpaceMCCreator::closeMissionControlIfNeeded() {
    // Escape only right after a reading that shows Mission Control, with no suspension between.
    if (!isMissionControlActive()) {
        co_return;
    }
    // Escape goes to whatever has the keyboard focus, so a stale reading could send it to an
    // ordinary application.
    postEscapeKey();
    auto closing = missionControlWait([] { return !isMissionControlActive(); }, "Mission Control to close");
    co_await std::move(closing);
    auto pause = Concurrency::sleep(pauseAfterClosing);
    co_await std::move(pause);
}

Concurrency::Task<void> WorkspaceSpaceMCCreator::closeMissionControl() {
    // A task of its own, not a child: the caller's cancellation does not stop the closing.
    auto closing = Concurrency::spawn(Concurrency::MainActor::shared(), [] { return closeMissionControlIfNeeded(); });
    co_await closing.value();
}

// True when the display has at least `count` more desktops than at the start. Zero succeeds at
// once, without needing the permission or a known display; a negative count throws.
Concurrency::Task<bool> WorkspaceSpaceMCCreator::addDesktopSpace(int count, std::string displayIdentifier,
                                                                 CurrentCount currentCount) {
    Concurrency::checkCancellation();
    if (count < 0) {
        throw CreationError::invalidTargetCount(count);
    }
    if (count == 0) {
        co_return true;
    }
    if (!AXIsProcessTrusted()) {
        throw CreationError::accessibilityPermissionMissing();
    }
    auto screen = screenWithDisplayIdentifier(displayIdentifier);
    if (!screen) {
        throw CreationError::displayNotFound(displayIdentifier);
    }
    // Fixed before Mission Control opens, so every later reading is measured against the same
    // start: 3 desktops and a count of 2 give 5.
    int target = currentCount() + count;

    // C++ does not allow `co_await` inside a catch handler, so the error is stored and the closing
    // runs after the handler has ended.
    std::exception_ptr held;
    try {
        auto pressing = pressAddDesktopButtons(screen, displayIdentifier, target, currentCount);
        co_await std::move(pressing);
    } catch (...) {
        held = std::current_exception();
    }
    std::exception_ptr closingError;
    try {
        auto closing = closeMissionControl();
        co_await std::move(closing);
    } catch (...) {
        closingError = std::current_exception();
    }
    // The pressing error goes first because it tells why no desktop was added; a closing error
    // surfaces only when the pressing succeeded.
    if (held) {
        std::rethrow_exception(held);
    }
    if (closingError) {
        std::rethrow_exception(closingError);
    }
    // Catches a cancellation that arrived during the closing, which runs in its own task. The
    // count is then read once more, as a desktop may have gone since the last press.
    Concurrency::checkCancellation();
    co_return currentCount() >= target;
}

} // namespace Workspace
