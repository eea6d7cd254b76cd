/*
 * Turns one window list dictionary into a typed record and gives such records equality and a hash.
 * Reading is tolerant: each key is checked for its kind on its own, so one bad entry does not
 * spoil the others. Equality and hash cover the same fields and must be changed together, or equal
 * records could land in different buckets of an unordered container.
 */
#include "WindowTools/WindowList/CGWindowInfo.hpp"

#include "Platform/CoreGraphics/Types/CGWindowListKeys.hpp"
#include "WindowTools/Support/Hasher.hpp"

namespace WindowTools {

CGWindowInfo CGWindowInfo::fromDictionary(const CFValue& dictionary) {
    CGWindowInfo info;
    // Gives null both for a missing key and for a value that is not a number, so callers need a
    // single test.
    auto number = [&](const std::string& key) -> const CFValue* {
        const CFValue* value = dictionary.valueForKey(key);
        return value && value->isNumber() ? value : nullptr;
    };
    if (const auto* value = number(kCGWindowNumber)) {
        info.windowNumber = static_cast<CGWindowID>(value->doubleValue().value_or(0));
        if (auto exact = value->uint32Value()) {
            info.windowNumber = *exact;
        }
    }
    if (const auto* value = dictionary.valueForKey(kCGWindowOwnerName)) {
        if (const auto* text = value->getIf<std::string>()) {
            info.ownerName = *text;
        }
    }
    if (const auto* value = number(kCGWindowOwnerPID)) {
        info.ownerPID = value->int32Value().value_or(0);
    }
    if (const auto* value = dictionary.valueForKey(kCGWindowName)) {
        if (const auto* text = value->getIf<std::string>()) {
            info.windowName = *text;
        }
    }
    if (const auto* value = number(kCGWindowLayer)) {
        info.layer = value->int64Value().value_or(0);
    }
    if (const auto* value = dictionary.valueForKey(kCGWindowBounds)) {
        // Parsed into a local first, so a failed conversion leaves the record's zero rectangle
        // untouched.
        CGRect bounds;
        if (CGRectMakeWithDictionaryRepresentation(*value, &bounds)) {
            info.bounds = bounds;
        }
    }
    if (const auto* value = number(kCGWindowIsOnscreen)) {
        info.isOnScreen = value->boolValue().value_or(false);
    }
    // Alpha and memory usage stay empty when missing, which keeps "not stated" apart from a real
    // 0.
    if (const auto* value = number(kCGWindowAlpha)) {
        info.alpha = value->doubleValue();
    }
    if (const auto* value = number(kCGWindowMemoryUsage)) {
        info.memoryUsage = value->int64Value();
    }
    return info;
}

bool operator==(const CGWindowInfo& a, const CGWindowInfo& b) {
    return a.windowNumber == b.windowNumber && a.ownerName == b.ownerName && a.ownerPID == b.ownerPID &&
           a.windowName == b.windowName && a.layer == b.layer && CGRectEqualToRect(a.bounds, b.bounds) &&
           a.isOnScreen == b.isOnScreen && a.alpha == b.alpha && a.memoryUsage == b.memoryUsage;
}

} // namespace WindowTools

std::size_t std::hash<WindowTools::CGWindowInfo>::operator()(const WindowTools::CGWindowInfo& info) const noexcept {
    // Negative zero hashes as zero, as it compares equal.
    auto folded = [](double value) { return value == 0 ? 0.0 : value; };
    WindowTools::Hasher hasher;
    hasher.combine(info.windowNumber);
    hasher.combine(info.ownerName);
    hasher.combine(info.ownerPID);
    // Whether a name exists is hashed before the name itself, so a missing name and an empty one
    // feed different sequences.
    hasher.combine(info.windowName.has_value());
    if (info.windowName) {
        hasher.combine(*info.windowName);
    }
    hasher.combine(info.layer);
    // Rectangles written differently but covering the same area must hash alike: (10, 0, -10, 5)
    // standardizes to (0, 0, 10, 5).
    auto bounds = CGRectStandardize(info.bounds);
    for (double part : {bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height}) {
        hasher.combine(folded(part));
    }
    hasher.combine(info.isOnScreen);
    hasher.combine(info.alpha.has_value());
    if (info.alpha) {
        hasher.combine(folded(*info.alpha));
    }
    hasher.combine(info.memoryUsage.has_value());
    if (info.memoryUsage) {
        hasher.combine(*info.memoryUsage);
    }
    return hasher.finalize();
}
