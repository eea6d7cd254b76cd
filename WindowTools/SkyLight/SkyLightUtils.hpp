#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/CoreGraphics/Types/CGImage.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "WindowTools/SkyLight/SkyLightPrivateTypes.hpp"
#include "WindowTools/SkyLight/SkyLightWindowShadow.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace WindowTools {

// The entry to the window server's private functions. None is linked: each is looked up by name in the private
// framework the first time an operation needs it, the current SLS name first and the older CGS name second. An
// operation whose function, connection or framework is missing gives its fallback answer (nothing, false, an empty
// list or the failure code 1000) and never fails the program. Callable from any thread.
class SkyLightUtils {
public:
    static constexpr const char* frameworkPath = "/System/Library/PrivateFrameworks/SkyLight.framework/SkyLight";
    static constexpr const char* frameworkImagePath =
        "/System/Library/PrivateFrameworks/SkyLight.framework/Versions/A/SkyLight";
    static constexpr CGError failureCode = kCGErrorFailure;

    // MARK: Resolution

    // The address of the first candidate the framework exports, opening the framework first; nothing (with a line
    // on standard output when the framework cannot be opened) otherwise.
    static void* resolveSymbol(const std::vector<std::string>& candidates);
    // This program's window-server connection, from the framework's "CGSMainConnectionID"; found once, and absent
    // for the life of the process when it cannot be.
    static std::optional<CGSConnectionID> connectionID();
    // The connection from the linked CoreGraphics function, for the linked calls.
    static CGSConnectionID coreGraphicsConnectionID();
    // A symbol the loader cannot see, from the symbol table of the first loaded image with exactly this path.
    static std::optional<std::uintptr_t> findSymbol(const std::string& imagePath, const std::string& name);
    // The same, over one 64-bit Mach-O header in memory and its load slide.
    static std::optional<std::uintptr_t> findSymbol(const void* header, std::intptr_t slide, const std::string& name);

    // MARK: Window-server queries

    // The window server's record of one window and the rules that tell an ordinary user window.
    struct SkyLightWindowState {
        CGWindowID windowID = 0;
        CGWindowID parentID = 0;
        CGWindowLevel level = 0;
        std::uint64_t attributes = 0;
        std::uint64_t tags = 0;

        bool passesTagTest() const;
        bool matchesAttributeRule() const;
        bool matchesTagRule() const;
        // How the process window list keeps a window.
        bool userWindowHint() const;
        // Whether a user window counts as minimised; `strict` (the application is hidden) asks for tag bit 60.
        bool classifyUserWindow(bool strict) const;

        friend bool operator==(const SkyLightWindowState&, const SkyLightWindowState&) = default;
    };

    static std::optional<std::int32_t> ownerPID(CGWindowID window);
    // The process's ordinary windows on every desktop (all of them when unfiltered); nothing when the window server
    // gave no answer, an empty set when the process has no window.
    static std::optional<std::set<CGWindowID>> processWindowIDs(std::int32_t pid, bool unfiltered);
    static std::optional<std::vector<std::uint64_t>> spacesForWindows(const std::vector<CGWindowID>& windows,
                                                                      int mask);
    // Every desktop of every display, display by display; empty on any failure.
    static std::vector<std::uint64_t> allSpaceIDs();
    static std::optional<std::vector<CGWindowID>> windowIDs(const std::vector<std::uint64_t>& spaces,
                                                            CGSConnectionID owner, CGSCopyWindowsOptions options,
                                                            std::uint64_t setTags, std::uint64_t clearTags);
    static std::optional<std::unordered_map<CGWindowID, SkyLightWindowState>>
    windowStates(const std::vector<CGWindowID>& windows);
    static std::optional<bool> isWindowOrderedIn(CGWindowID window);
    static std::optional<CGRect> windowBounds(CGWindowID window);
    static std::optional<CGWindowLevel> windowLevel(CGWindowID window);
    static std::uint64_t activeSpaceID();
    static std::optional<std::string> activeMenuBarDisplayIdentifier();
    // Writes a fault line to the system log when the function or the connection is missing.
    static std::optional<bool> isManagedDisplayAnimating(const std::string& displayIdentifier);
    static CGImageRef captureWindow(CGWindowID window, CGSWindowCaptureOptions options);
    static CGImageRef captureSpace(std::uint64_t space, CGSWindowCaptureOptions options);

    // MARK: Shadows and tags

    static std::optional<SkyLightWindowShadowParameters> windowShadowParameters(CGWindowID window);
    static CGError setWindowShadowParameters(CGWindowID window, CGFloat standardDeviation, CGFloat density,
                                             std::int32_t offsetX, std::int32_t offsetY);
    static CGError setWindowShadowAndRimParameters(CGWindowID window, const SkyLightWindowShadowParameters& parameters);
    static CGError setWindowShadowAndRimParameters(CGWindowID window, const SkyLightWindowShadowParameters& parameters,
                                                   bool invalidate);
    static CGError invalidateWindowShadow(CGWindowID window);
    static CGError setWindowShadowProperties(CGWindowID window,
                                             const std::map<SkyLightWindowShadowPropertyKey, CFValue>& properties);
    static CGError windowSetShadowProperties(CGWindowID window, const CFValue::Dictionary& properties);
    static CGError disableWindowShadow(CGWindowID window, bool invalidate);
    static CGError setWindowShadowEnabled(CGWindowID window, bool enabled, bool invalidate, CGFloat density,
                                          CGFloat inactiveDensity);
    static CGError setShadowOffTag(CGWindowID window);
    static CGError clearShadowOffTag(CGWindowID window);
    static CGError setWindowTag32(CGWindowID window);
    static std::optional<std::uint64_t> windowTags(CGWindowID window);
    static std::optional<bool> windowHasShadow(CGWindowID window);
    static CFTypeRef copyWindowShape(CGWindowID window);
    static CFTypeRef copySpecifiedWindowShape(CGWindowID window, std::uint32_t kind);
    static std::optional<std::vector<CGFloat>> windowCornerRadii(CGWindowID window, bool resolved);
    static std::optional<std::uint32_t> windowCornerMaskFlags(CGWindowID window);

    // MARK: Window moves, overlay desktop and focus (SkyLightUtils+WindowMoves.cpp)

    static constexpr std::uint32_t windowMoveTag = 0x79616265;

    // True when the move was handed to the window server (the bridged operation, else the workspace tags); it
    // takes effect later, so callers ask where the windows are afterwards.
    static bool moveWindows(const std::vector<CGWindowID>& windows, std::uint64_t space);
    static bool moveWindowsBridged(const std::vector<CGWindowID>& windows, std::uint64_t space);
    static bool moveWindowsByWorkspace(const std::vector<CGWindowID>& windows, std::uint64_t space);
    // Puts the window into a private desktop shown above the others, made on first use and made again when the
    // window server no longer knows it; true when the window is verified there.
    static bool addWindowToOverlaySpace(CGWindowID window);
    static CGError setFrontProcess(const ProcessSerialNumber& psn, CGWindowID window, std::uint32_t mode);
    static CGError postEventRecord(const ProcessSerialNumber& psn, const std::uint8_t* bytes);
    static void makeKeyWindow(const ProcessSerialNumber& psn, CGWindowID window);
    // The 248-byte record of a key-window request of `kind` (1, then 2).
    static std::vector<std::uint8_t> keyWindowRecord(CGWindowID window, std::uint8_t kind);
    static bool setActiveMenuBarDisplay(const std::string& displayIdentifier);
    static CGError registerNotifyProc(void* procedure, std::uint32_t event, void* context);
    static CGError removeNotifyProc(void* procedure, std::uint32_t event, void* context);
    static CGError requestNotifications(const std::vector<CGWindowID>& windows);

    // Forgets the framework handle, every looked-up function, both connection numbers and the saved shadows, as a
    // fresh process would start; for tests, which run many machines in one process.
    static void resetForTesting();

private:
    friend class SkyLightFunctionEntry;
    struct Entries;
    static Entries& entries();
    static CGError suppressShadowParameters(CGWindowID window);
    static CGError restoreShadowParameters(CGWindowID window, CGFloat minimumDensity);
    static CGError setShadowDensities(CGWindowID window, CGFloat density, CGFloat inactiveDensity);
    static CGError changeTag(CGWindowID window, std::uint64_t tag, bool set);
    static void resetSavedShadowParameters();
    static void resetWindowMoves();
};

} // namespace WindowTools
