/*
 * Switches a display to another desktop by posting synthetic input: a Dock swipe when the trackpad
 * settings allow it, otherwise the keyboard shortcut bound to the desktop's number. The
 * switchToSpace forms accept a UUID, a number or an id and end in performSwitch, which picks the
 * route, posts the events and then pauses. The swipe route is relative, so it needs a signed step
 * count from the current desktop and a screen; the shortcut route needs the number. Settings and
 * display lists are read again at each use, and the code does not check afterwards that the
 * desktop changed.
 */
#include "WindowTools/SkyLight/SpaceSwitching.hpp"

#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/CoreGraphics/CFPreferences.hpp"
#include "Platform/CoreGraphics/CGSConnection.hpp"
#include "Platform/CoreGraphics/CGWindowList.hpp"
#include "Platform/Darwin/MachTime.hpp"
#include "Platform/Darwin/sysctl.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "WindowTools/Displays/ScreenGeometry.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace WindowTools {

using Concurrency::Task;

namespace {

// Gesture fields of the window server's event record.
constexpr CGEventField eventTypeField = 55;
constexpr CGEventField gestureTypeField = 110;
constexpr CGEventField swipeMaskField = 115;
constexpr CGEventField swipeMotionField = 123;
constexpr CGEventField swipeProgressField = 124;
constexpr CGEventField swipePositionXField = 125;
constexpr CGEventField swipePositionYField = 126;
constexpr CGEventField swipeVelocityXField = 129;
constexpr CGEventField swipeVelocityYField = 130;
constexpr CGEventField gesturePhaseField = 132;
constexpr CGEventField gesturePhaseCopyField = 134;
constexpr CGEventField eventTagField = 42;
constexpr std::int64_t gestureEvent = 29;
constexpr std::int64_t dockControlEvent = 30;
constexpr std::int64_t dockSwipe = 23;
// Each desktop step sends one event per phase, in this order.
constexpr std::array<std::int64_t, 3> phases{1, 2, 4};

// Builds on which postNewerGesture reverses the swipe without asking for the scroll direction
// preference. The whole build string must match.
constexpr std::array<const char*, 6> fixedDirectionBuilds{"26A5353q", "26A5368g", "26A5378j",
                                                          "26A5378n", "26A5388g", "26A5406e"};

// A failed decode becomes an empty list, which callers then treat as "desktop not found".
std::vector<DisplaySpaces> readDisplays() {
    try {
        return decodeManagedDisplaySpaces();
    } catch (...) {
        return {};
    }
}

int majorVersion() { return Foundation::ProcessInfo::processInfo().operatingSystemVersion().majorVersion; }

// A stored boolean counts as no value, false as well as true, because getIf gives a pointer. When
// there is no integer form, a real is cut toward zero, so 2.9 gives 2.
std::optional<std::int64_t> integerPreference(const CFTypeRef& value) {
    if (!value || !value->isNumber() || value->getIf<bool>()) {
        return std::nullopt;
    }
    if (auto integer = value->int64Value()) {
        return integer;
    }
    auto real = value->doubleValue();
    return real ? std::optional<std::int64_t>(static_cast<std::int64_t>(*real)) : std::nullopt;
}

// Synchronizing first makes a change written by another process, such as the system settings,
// visible to the read.
std::optional<std::int64_t> globalHostValue(const std::string& key) {
    CFPreferencesSynchronize(kCFPreferencesAnyApplication, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost);
    return integerPreference(
        CFPreferencesCopyValue(key, kCFPreferencesAnyApplication, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost));
}

std::optional<std::int64_t> appValue(const std::string& domain, const std::string& key) {
    CFPreferencesAppSynchronize(domain);
    return integerPreference(CFPreferencesCopyAppValue(key, domain));
}

std::optional<NumberedDisplaySpace> numberedEntry(const std::function<bool(const NumberedDisplaySpace&)>& matches) {
    for (auto& entry : screenCurrentSpaces(readDisplays())) {
        if (matches(entry)) {
            return entry;
        }
    }
    return std::nullopt;
}

// Converts to signed 16.16 fixed point, cutting toward zero: 0.1 * 65536 = 6553.6 gives 6553.
// Values outside the 32-bit range stick at its ends, so 40000 gives 2147483647 and does not
// overflow the cast.
std::int32_t fixedPoint(double value) {
    double scaled = std::trunc(value * 65536.0);
    if (scaled < static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (scaled > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    auto result = static_cast<std::int32_t>(scaled);
    // A swipe's direction is carried by the sign, so a non-zero value too small for the format
    // becomes 1 or -1 and is not lost as 0.
    if (result == 0 && value != 0) {
        return value > 0 ? 1 : -1;
    }
    return result;
}

// Writes the value low byte first. There is no bounds check, so the caller must have sized `bytes`
// to at least `offset + sizeof(T)`.
template <class T> void put(std::vector<std::uint8_t>& bytes, std::size_t offset, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    }
}

// Asks for the length first and then for the text. The reported length includes the terminating
// zero, so the string is cut there; otherwise comparing it with a plain build name would fail.
std::optional<std::string> osBuild() {
    std::size_t length = 0;
    if (sysctlbyname("kern.osversion", nullptr, &length, nullptr, 0) != 0 || length == 0) {
        return std::nullopt;
    }
    std::string buffer(length, '\0');
    if (sysctlbyname("kern.osversion", buffer.data(), &length, nullptr, 0) != 0) {
        return std::nullopt;
    }
    buffer.resize(std::min(length, buffer.size()));
    if (auto zero = buffer.find('\0'); zero != std::string::npos) {
        buffer.resize(zero);
    }
    return buffer;
}

CGPoint centre(const NSScreen& screen) {
    auto frame = flippedFrame(screen);
    return CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
}

} // namespace

const std::vector<std::string>& SpaceSwitching::swipeSettingNotificationNames() {
    static const std::vector<std::string> names{"3FHorizSwipeDidChangeNotification",
                                                "4FHorizSwipeDidChangeNotification"};
    return names;
}

// The current-host values are asked first, and a value of 2 for either finger count means on. If
// at least one of them is readable but neither is 2, the answer is off and the older trackpad
// domains are not consulted.
bool SpaceSwitching::isSwipeGestureEnabled() {
    int major = majorVersion();
    auto three = globalHostValue("com.apple.trackpad.threeFingerHorizSwipeGesture");
    auto four = globalHostValue("com.apple.trackpad.fourFingerHorizSwipeGesture");
    if (three == 2 || four == 2) {
        return true;
    }
    if (three || four) {
        return false;
    }
    // From version 27 on, missing host values mean off; earlier versions fall through to the
    // per-trackpad settings.
    if (major >= 27) {
        return false;
    }
    std::array<std::optional<std::int64_t>, 4> older{
        appValue("com.apple.AppleMultitouchTrackpad", "TrackpadThreeFingerHorizSwipeGesture"),
        appValue("com.apple.AppleMultitouchTrackpad", "TrackpadFourFingerHorizSwipeGesture"),
        appValue("com.apple.driver.AppleBluetoothMultitouch.trackpad", "TrackpadThreeFingerHorizSwipeGesture"),
        appValue("com.apple.driver.AppleBluetoothMultitouch.trackpad", "TrackpadFourFingerHorizSwipeGesture")};
    if (std::any_of(older.begin(), older.end(), [](const auto& value) { return value == 2; })) {
        return true;
    }
    // With none of the four values set the gesture counts as on. A single 0 beside three missing
    // values is enough to make it off.
    return std::none_of(older.begin(), older.end(), [](const auto& value) { return value.has_value(); });
}

// Gives the signed distance from the current desktop to the wanted one within a single display.
// With desktops 5, 8 and 9 in that order, 9 current and 5 wanted, the result is 0 - 2 = -2. Zero
// means already there, and nullopt means that either desktop is not in the list.
std::optional<std::int64_t> SpaceSwitching::desktopStepCount(std::uint64_t spaceID, const NSScreen& screen) {
    auto displays = readDisplays();
    auto identifier = displayIdentifier(screen);
    auto holds = [&](const DisplaySpaces& entry) {
        return std::any_of(entry.spaces.begin(), entry.spaces.end(),
                           [&](const auto& space) { return space.id64 == spaceID; });
    };
    const DisplaySpaces* chosen = nullptr;
    // The screen's own display is tried before the others. Merging the two loops would let an
    // earlier display that holds the same desktop win over it.
    for (const auto& entry : displays) {
        if (!chosen && entry.displayIdentifier == identifier && holds(entry)) {
            chosen = &entry;
        }
    }
    for (const auto& entry : displays) {
        if (!chosen && holds(entry)) {
            chosen = &entry;
        }
    }
    if (!chosen) {
        return std::nullopt;
    }
    auto position = [&](std::uint64_t id) -> std::optional<std::int64_t> {
        for (std::size_t i = 0; i < chosen->spaces.size(); ++i) {
            if (chosen->spaces[i].id64 == id) {
                return static_cast<std::int64_t>(i);
            }
        }
        return std::nullopt;
    };
    auto current = position(chosen->currentSpace.id64);
    auto target = position(spaceID);
    if (!current || !target) {
        return std::nullopt;
    }
    return *target - *current;
}

// Builds the key-down half of the shortcut for desktop 1 to 16, whose hot key ids are 118 to 133.
// Nothing is posted here, so canSwitchToSpace can call it as a test. A disabled shortcut gives
// null.
CGEventRef SpaceSwitching::hotKeyEvent(std::int64_t number) {
    if (number < 1 || number > 16) {
        return nullptr;
    }
    int hotKey = static_cast<int>(number) + 117;
    if (!CGSIsSymbolicHotKeyEnabled(hotKey)) {
        return nullptr;
    }
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;
    // CGKeyCode is 16 bits wide, so a larger code is refused, as the cast below would cut it to a
    // different key.
    if (CGSGetSymbolicHotKeyValue(hotKey, nullptr, &keyCode, &modifiers) != kCGErrorSuccess || keyCode > 0xFFFF) {
        return nullptr;
    }
    auto event = CGEventCreateKeyboardEvent(nullptr, static_cast<CGKeyCode>(keyCode), true);
    if (!event) {
        return nullptr;
    }
    CGEventSetFlags(event, modifiers);
    return event;
}

// Follows the same choice of route as performSwitch without posting anything. An entry without a
// screen is refused before the route is chosen, and a step count of 0 still answers true.
bool SpaceSwitching::canSwitchToSpace(const std::string& spaceUUID) {
    auto entry = numberedEntry([&](const auto& candidate) { return candidate.uuid == spaceUUID; });
    if (!entry || !entry->screen) {
        return false;
    }
    if (isSwipeGestureEnabled()) {
        return desktopStepCount(entry->id64, *entry->screen).has_value();
    }
    return hotKeyEvent(entry->spaceIndex) != nullptr;
}

// The text is taken by value so that the coroutine frame owns it, however late the body runs.
Task<void> SpaceSwitching::switchToSpace(std::string spaceUUID) {
    auto entry = numberedEntry([&](const auto& candidate) { return candidate.uuid == spaceUUID; });
    if (!entry) {
        co_return;
    }
    co_await performSwitch(entry->id64, entry->screen, entry->spaceIndex);
}

Task<void> SpaceSwitching::switchToSpace(std::int64_t number) {
    auto entry = numberedEntry([&](const auto& candidate) { return candidate.spaceIndex == number; });
    if (!entry) {
        co_return;
    }
    co_await performSwitch(entry->id64, entry->screen, entry->spaceIndex);
}

Task<void> SpaceSwitching::switchToSpace(std::uint64_t spaceID, std::shared_ptr<NSScreen> screen) {
    if (isSwipeGestureEnabled()) {
        // The swipe route ignores the number, so no lookup is made and 0 is passed. Should the
        // setting turn off before performSwitch reads it again, 0 is below hotKeyEvent's range and
        // nothing is posted.
        co_await performSwitch(spaceID, std::move(screen), 0);
        co_return;
    }
    auto entry = numberedEntry([&](const auto& candidate) { return candidate.id64 == spaceID; });
    if (!entry) {
        co_return;
    }
    co_await performSwitch(spaceID, std::move(screen), entry->spaceIndex);
}

// Swallowing the cancellation lets performSwitch finish normally after its events have already
// gone out.
Task<void> SpaceSwitching::pause(Concurrency::Duration duration) {
    try {
        co_await Concurrency::sleep(duration);
    } catch (const Concurrency::CancellationError&) {
        // A cancelled caller only ends the pause early.
    }
}

Task<void> SpaceSwitching::performSwitch(std::uint64_t spaceID, std::shared_ptr<NSScreen> screen,
                                         std::int64_t number) {
    if (isSwipeGestureEnabled()) {
        if (!screen) {
            co_return;
        }
        auto steps = desktopStepCount(spaceID, *screen);
        if (!steps) {
            co_return;
        }
        // With zero steps no event is posted, but the pause still follows. A gesture that could
        // not be posted completely returns at once without pausing.
        if (*steps != 0) {
            bool posted = majorVersion() <= 26 ? postOlderGesture(*steps, *screen) : postNewerGesture(*steps, *screen);
            if (!posted) {
                co_return;
            }
        }
        co_await pause(gesturePause);
        co_return;
    }
    auto down = hotKeyEvent(number);
    if (!down) {
        co_return;
    }
    // The key-up event takes its key code from the key-down event, so both halves name the same
    // key.
    auto up = CGEventCreateKeyboardEvent(nullptr, static_cast<CGKeyCode>(CGEventGetIntegerValueField(down, kCGKeyboardEventKeycode)),
                                         false);
    // Both halves are posted or neither is: a key-down without its key-up would leave the key
    // held. The pause comes in either case.
    if (up) {
        CGEventSetIntegerValueField(down, eventTagField, eventTag);
        CGEventSetIntegerValueField(up, eventTagField, eventTag);
        // Clearing the flags makes the release carry no modifiers, so they do not appear to be
        // still held after the shortcut.
        CGEventSetFlags(up, 0);
        CGEventPost(kCGHIDEventTap, down);
        CGEventPost(kCGHIDEventTap, up);
    }
    co_await pause(hotKeyPause);
}

// These events are given no location, so the pointer itself is moved to the middle of the target
// screen before posting and put back afterwards. If its position could not be read, it stays
// there.
bool SpaceSwitching::postOlderGesture(std::int64_t steps, const NSScreen& screen) {
    std::optional<CGPoint> remembered;
    if (auto probe = CGEventCreate(nullptr)) {
        remembered = CGEventGetLocation(probe);
    }
    CGWarpMouseCursorPosition(centre(screen));
    double sign = steps > 0 ? 1.0 : -1.0;
    bool complete = true;
    // Events go out as they are made, so a failure stops further steps but does not take back the
    // phases already posted. The loop is left, not the method, so that the pointer is still
    // restored.
    for (std::int64_t step = 0; complete && step < std::llabs(steps); ++step) {
        for (auto phase : phases) {
            auto event = CGEventCreate(nullptr);
            if (!event) {
                complete = false;
                break;
            }
            CGEventSetIntegerValueField(event, eventTypeField, dockControlEvent);
            CGEventSetIntegerValueField(event, gestureTypeField, dockSwipe);
            CGEventSetIntegerValueField(event, gesturePhaseField, phase);
            // 2^-149 is the smallest positive single-precision number: the progress is practically
            // nothing, yet its sign still gives the direction.
            CGEventSetDoubleValueField(event, swipeProgressField, sign * std::ldexp(1.0, -149));
            CGEventSetIntegerValueField(event, swipeMotionField, 1);
            CGEventSetDoubleValueField(event, swipeVelocityXField, sign * 2000.0);
            CGEventSetDoubleValueField(event, swipeVelocityYField, sign * 2000.0);
            CGEventPost(kCGSessionEventTap, event);
        }
    }
    if (remembered) {
        CGWarpMouseCursorPosition(*remembered);
    }
    return complete;
}

// Returns a new event made from the serialized swipe with an extra binary record appended. The
// record copies phase, position, mask, motion, progress and velocity out of the event, so those
// fields must be set before the call. Null means that the event could not be serialized in the
// expected form or rebuilt.
CGEventRef SpaceSwitching::attachingHIDData(const CGEventRef& swipe) {
    auto phase = CGEventGetIntegerValueField(swipe, gesturePhaseField);
    // Phase 4 takes the longer form even at zero velocity, and so does any other phase with a
    // velocity. The velocity part adds 28 bytes, from 68 to 96.
    bool extended = phase == 4 || CGEventGetDoubleValueField(swipe, swipeVelocityXField) != 0 ||
                    CGEventGetDoubleValueField(swipe, swipeVelocityYField) != 0;
    std::vector<std::uint8_t> payload(extended ? 96 : 68, 0);
    auto timestamp = CGEventGetTimestamp(swipe);
    // An event without a timestamp gets the current machine time.
    put<std::uint64_t>(payload, 0, timestamp != 0 ? timestamp : mach_absolute_time());
    put<std::uint32_t>(payload, 24, extended ? 2 : 1);
    put<std::uint32_t>(payload, 28, 40);
    put<std::uint32_t>(payload, 32, 23);
    // The phase sits in the top byte of this word, and since `put` writes the low byte first,
    // phase 4 ends up in byte 39.
    put<std::uint32_t>(payload, 36, static_cast<std::uint32_t>(phase) << 24);
    put<std::int32_t>(payload, 44, fixedPoint(CGEventGetDoubleValueField(swipe, swipePositionXField)));
    put<std::int32_t>(payload, 48, fixedPoint(CGEventGetDoubleValueField(swipe, swipePositionYField)));
    put<std::uint32_t>(payload, 56, static_cast<std::uint32_t>(CGEventGetIntegerValueField(swipe, swipeMaskField)));
    put<std::uint16_t>(payload, 60, static_cast<std::uint16_t>(CGEventGetIntegerValueField(swipe, swipeMotionField)));
    put<std::uint16_t>(payload, 62, 3);
    put<std::int32_t>(payload, 64, fixedPoint(CGEventGetDoubleValueField(swipe, swipeProgressField)));
    if (extended) {
        put<std::uint32_t>(payload, 68, 28);
        put<std::uint32_t>(payload, 72, 9);
        payload[80] = 1;
        put<std::int32_t>(payload, 84, fixedPoint(CGEventGetDoubleValueField(swipe, swipeVelocityXField)));
        put<std::int32_t>(payload, 88, fixedPoint(CGEventGetDoubleValueField(swipe, swipeVelocityYField)));
    }
    auto data = CGEventCreateData(nullptr, swipe);
    // The record is appended only to data that begins with the bytes 0, 0, 0, 2; for another start
    // the layout is not assumed and null is returned. The size must also fit the two length bytes
    // below.
    if (!data || data->size() < 4 || (*data)[0] != 0 || (*data)[1] != 0 || (*data)[2] != 0 || (*data)[3] != 2 ||
        payload.size() > 0xFFFF) {
        return nullptr;
    }
    auto bytes = *data;
    // This length is written high byte first, unlike the fields inside the payload: 96 bytes give
    // 0x00 0x60.
    bytes.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    bytes.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
    bytes.push_back(0x10);
    bytes.push_back(0x6D);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return CGEventCreateFromData(nullptr, std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
}

// Posts each swipe together with a companion event and places both on the target screen by their
// location, so the pointer is not moved. A false result means nothing was posted.
bool SpaceSwitching::postNewerGesture(std::int64_t steps, const NSScreen& screen) {
    if (auto windows = CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenOnly, kCGNullWindowID)) {
        if (const auto* list = windows->getIf<CFValue::Array>()) {
            for (const auto& window : *list) {
                const auto* layer = window.valueForKey(kCGWindowLayer);
                const auto* owner = window.valueForKey(kCGWindowOwnerName);
                // An on-screen Dock window at layer 18 stops the gesture. If the window list
                // cannot be read, the gesture goes ahead.
                if (layer && layer->int64Value() == 18 && owner && owner->getIf<std::string>() &&
                    *owner->getIf<std::string>() == "Dock") {
                    return false;
                }
            }
        }
    }
    CGPoint target = centre(screen);
    double sign = steps > 0 ? 1.0 : -1.0;
    auto build = majorVersion() == 27 ? osBuild() : std::nullopt;
    // On a listed build the sign is reversed outright. Elsewhere it is kept just when the scroll
    // direction preference is a stored false; a missing or non-boolean value reverses it like
    // true. Two steps forward with no preference set thus give a sign of -1.
    if (build && std::any_of(fixedDirectionBuilds.begin(), fixedDirectionBuilds.end(),
                             [&](const char* candidate) { return *build == candidate; })) {
        sign = -sign;
    } else {
        CFPreferencesSynchronize(kCFPreferencesAnyApplication, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost);
        auto natural = CFPreferencesCopyAppValue("com.apple.swipescrolldirection", kCFPreferencesAnyApplication);
        bool keeps = natural && natural->getIf<bool>() && !*natural->getIf<bool>();
        if (!keeps) {
            sign = -sign;
        }
    }
    // All events are built before the first is posted, so a failure halfway leaves no partial
    // swipe behind. Two steps make 2 * 3 = 6 pairs, or 12 events.
    std::vector<std::pair<CGEventRef, CGEventRef>> pairs;
    for (std::int64_t step = 0; step < std::llabs(steps); ++step) {
        for (auto phase : phases) {
            auto swipe = CGEventCreate(nullptr);
            auto companion = CGEventCreate(nullptr);
            if (!swipe || !companion) {
                return false;
            }
            CGEventSetIntegerValueField(swipe, eventTypeField, dockControlEvent);
            CGEventSetIntegerValueField(swipe, gestureTypeField, dockSwipe);
            CGEventSetIntegerValueField(swipe, gesturePhaseField, phase);
            // In the attached record this becomes 0.000016 * 65536 = 1.05, cut to 1, the smallest
            // non-zero step of that format.
            CGEventSetDoubleValueField(swipe, swipeProgressField, sign * 0.000016);
            CGEventSetIntegerValueField(swipe, swipeMotionField, 1);
            CGEventSetIntegerValueField(swipe, gesturePhaseCopyField, phase);
            CGEventSetDoubleValueField(swipe, 138, 3.0);
            CGEventSetDoubleValueField(swipe, 169, static_cast<double>(mach_absolute_time()));
            CGEventSetDoubleValueField(swipe, swipePositionXField, 0.1);
            if (phase == 4) {
                CGEventSetDoubleValueField(swipe, swipeVelocityXField, sign * 9999.0);
            }
            // This must follow the field settings above, which the record copies, and precede the
            // location below, which has to be set on the replacement event.
            swipe = attachingHIDData(swipe);
            if (!swipe) {
                return false;
            }
            CGEventSetIntegerValueField(companion, eventTypeField, gestureEvent);
            CGEventSetLocation(swipe, target);
            CGEventSetLocation(companion, target);
            pairs.emplace_back(swipe, companion);
        }
    }
    // Each swipe goes out directly before its companion, and the pairs keep the order of steps and
    // phases.
    for (const auto& pair : pairs) {
        CGEventPost(kCGSessionEventTap, pair.first);
        CGEventPost(kCGSessionEventTap, pair.second);
    }
    return true;
}

} // namespace WindowTools
