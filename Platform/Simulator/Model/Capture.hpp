#pragma once

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Simulator/Model/Identifiers.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Simulator {

// Why the capture service refused a request, numbered as the platform's stream errors are.
enum class CaptureFailure : std::int32_t {
    userDeclined = -3801,
    internalError = -3811,
    noCaptureSource = -3815,
};

// How long the capture service takes to answer, as on a Mac where neither answer is immediate.
struct CaptureBehaviour {
    Concurrency::Duration shareableContentDelay = Concurrency::milliseconds(20);
    Concurrency::Duration screenshotDelay = Concurrency::milliseconds(10);
};

// The capture service's list of what may be captured, as it was when the answer was made.
struct ShareableWindow {
    WindowID id = 0;
    // Window-server coordinates.
    CGRect frame;
    std::string title;
    CGWindowLevel level = kCGNormalWindowLevel;
    bool onScreen = false;
    PID owner = 0;
};

struct ShareableApplication {
    PID pid = 0;
    std::string bundleIdentifier;
    std::string name;
};

struct ShareableDisplay {
    DisplayID id = 0;
    CGRect frame;
};

struct ShareableContentList {
    std::vector<ShareableWindow> windows;
    std::vector<ShareableDisplay> displays;
    std::vector<ShareableApplication> applications;
};

// A screenshot of one window: the pixel size asked for and whether the window is scaled to fit it (keeping its
// proportions) or drawn at its own resolution from the top-left corner.
struct ScreenshotOptions {
    std::size_t width = 0;
    std::size_t height = 0;
    bool scalesToFit = false;
};

// What the next screenshot answers instead of an image.
enum class ScreenshotFault {
    // A failure (`CaptureFailure::internalError`).
    error,
    // Neither an image nor a failure.
    nothing,
};

// One request that reached the capture service or the window server's image calls, as tests read them back.
struct CaptureRequest {
    enum class Kind { shareableContent, screenshot, windowListImage, hardwareWindowImage, hardwareSpaceImage };
    Kind kind = Kind::shareableContent;
    // The window or desktop asked for; 0 for the shareable-content list.
    std::uint64_t target = 0;
    // The pixel size a screenshot was asked for.
    std::size_t width = 0;
    std::size_t height = 0;
};

} // namespace Simulator
