#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Simulator/Model/Identifiers.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Simulator {

struct ShadowParameters {
    double standardDeviation = 20;
    double density = 0.45;
    std::int32_t offsetX = 0;
    std::int32_t offsetY = -12;
    std::int32_t flags = 0;

    friend bool operator==(const ShadowParameters&, const ShadowParameters&) = default;
};

// Window-server tag and attribute bits the machine derives from a window's state.
namespace WindowBits {
inline constexpr std::uint64_t onScreenTag = 1ull << 0;
inline constexpr std::uint64_t offScreenTag = (1ull << 1) | (1ull << 31);
inline constexpr std::uint64_t shadowOffTag = 1ull << 3;
inline constexpr std::uint64_t hiddenApplicationTag = 1ull << 57;
inline constexpr std::uint64_t documentTag = 1ull << 60;
inline constexpr std::uint64_t visibleAttribute = 1ull << 1;
} // namespace WindowBits

// One window as the machine keeps it; bounds in window-server coordinates.
struct Window {
    WindowID id = 0;
    PID owner = 0;
    std::string title;
    CGWindowLevel level = kCGNormalWindowLevel;
    CGRect bounds;
    double alpha = 1;
    bool orderedIn = true;
    bool minimized = false;
    WindowID parent = 0;
    std::int64_t memoryUsage = 2 * 1024 * 1024;
    // Desktops it is on; every desktop when `onAllSpaces`.
    std::set<SpaceID> spaces;
    bool onAllSpaces = false;
    // Bits that private calls set and clear, and bits a test forces in place of the derived ones.
    std::uint64_t customTags = 0;
    std::optional<std::uint64_t> tagsOverride;
    std::optional<std::uint64_t> attributesOverride;
    std::vector<double> cornerRadii{10, 10, 10, 10};
    std::uint32_t cornerMaskFlags = 0xF;
    ShadowParameters shadow;
    std::map<std::string, double> shadowProperties;
    int shadowInvalidations = 0;
    std::optional<std::int32_t> workspaceTag;
    // Whether Accessibility lists it among its application's windows.
    bool accessible = true;
    // AppKit's collection behaviour bits, for windows whose program set them (see Machine+Views.cpp); nothing
    // keeps the machine's own rules.
    std::optional<std::uint64_t> collectionBehavior;
    // Pointer events pass through it to what is behind.
    bool ignoresMouseEvents = false;
    // The address (a file URL) of the document or folder it shows, as "AXDocument"; nothing for other windows.
    std::optional<std::string> document;
};

// A window to create.
struct WindowSpec {
    std::string title;
    CGRect bounds = CGRectMake(100, 100, 800, 600);
    CGWindowLevel level = kCGNormalWindowLevel;
    double alpha = 1;
    bool minimized = false;
    bool orderedIn = true;
    WindowID parent = 0;
    // Nothing: the current desktop of the display that holds most of the window.
    std::optional<SpaceID> space;
    bool onAllSpaces = false;
    // A number of its own (a reused number, say); it must be free.
    std::optional<WindowID> id;
    // Behind every other window rather than in front.
    bool atBack = false;
    // False for a system overlay that Accessibility does not list as a window.
    bool accessible = true;
    // The address (a file URL) of the document or folder it shows.
    std::optional<std::string> document;

    static WindowSpec titled(std::string title, CGRect bounds) {
        WindowSpec spec;
        spec.title = std::move(title);
        spec.bounds = bounds;
        return spec;
    }
};

} // namespace Simulator
