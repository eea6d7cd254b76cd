/*
 * Gives names and distinct types to the raw numbers exchanged with the window server. The option
 * structs each wrap one integer, so bits of different sets cannot be combined by mistake, and
 * rawValue is what a call finally receives. The enums hold single choices, and their conversion
 * functions return nothing for an unknown number.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace WindowTools {

// Option sets: bits combined with `|`.

// Options of the hardware captures.
struct CGSWindowCaptureOptions {
    std::uint32_t rawValue = 0;
    friend constexpr CGSWindowCaptureOptions operator|(CGSWindowCaptureOptions a, CGSWindowCaptureOptions b) {
        return {a.rawValue | b.rawValue};
    }
    friend constexpr bool operator==(CGSWindowCaptureOptions, CGSWindowCaptureOptions) = default;
};
// Each constant is named after its bit, and they combine into one value: 0x100 | 0x800 gives
// 0x900.
inline constexpr CGSWindowCaptureOptions captureOption0x100{0x100};
inline constexpr CGSWindowCaptureOptions captureOption0x200{0x200};
inline constexpr CGSWindowCaptureOptions captureOption0x800{0x800};
inline constexpr CGSWindowCaptureOptions captureOption0x80000{0x80000};

// Options of the window lists of desktops; callers pass 1 | 2 | 4 or 2.
struct CGSCopyWindowsOptions {
    std::int64_t rawValue = 0;
    // Only declared here, because the struct is still incomplete inside its own body; the values
    // follow below it.
    static const CGSCopyWindowsOptions flag1;
    static const CGSCopyWindowsOptions flag2;
    static const CGSCopyWindowsOptions flag4;
    friend constexpr CGSCopyWindowsOptions operator|(CGSCopyWindowsOptions a, CGSCopyWindowsOptions b) {
        return {a.rawValue | b.rawValue};
    }
    friend constexpr bool operator==(CGSCopyWindowsOptions, CGSCopyWindowsOptions) = default;
};
// Being inline, these definitions may appear in every source file that includes the header without
// clashing at link time.
inline const CGSCopyWindowsOptions CGSCopyWindowsOptions::flag1{1};
inline const CGSCopyWindowsOptions CGSCopyWindowsOptions::flag2{2};
inline const CGSCopyWindowsOptions CGSCopyWindowsOptions::flag4{4};

// Same form as the options but a type of its own, so tags cannot be passed where options are
// expected.
struct CGSCopyWindowsTags {
    std::int64_t rawValue = 0;
    friend constexpr CGSCopyWindowsTags operator|(CGSCopyWindowsTags a, CGSCopyWindowsTags b) {
        return {a.rawValue | b.rawValue};
    }
    friend constexpr bool operator==(CGSCopyWindowsTags, CGSCopyWindowsTags) = default;
};

// How a process comes to the front.
enum class SLPSMode : std::uint32_t { allWindows = 0x100, userGenerated = 0x200, noWindows = 0x400 };
std::optional<SLPSMode> slpsModeFromRawValue(std::uint32_t rawValue);

// The system's symbolic hot keys the product reads.
enum class CGSSymbolicHotKey : std::int64_t { commandTab = 1, commandShiftTab = 2, commandKeyAboveTab = 6 };
std::optional<CGSSymbolicHotKey> symbolicHotKeyFromRawValue(std::int64_t rawValue);
// The list is built on first use and lives until the process ends, so the reference may be kept.
const std::vector<CGSSymbolicHotKey>& allSymbolicHotKeys();

} // namespace WindowTools
