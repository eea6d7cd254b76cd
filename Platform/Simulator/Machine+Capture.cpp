#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/RecentLog.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Simulator {

namespace {

// Larger images are not drawn: the machine answers with the image's size only, as a capture nothing has drawn.
constexpr std::size_t maximumImageBytes = std::size_t{1} << 30;
// The title bar's height in points (less for a window lower than four of them).

struct WindowAnimation {
    CGRect from;
    CGRect to;
    Concurrency::Instant start;
    Concurrency::Duration duration{0};
};

// One window to draw: its frame in points and its colour.
struct DrawnWindow {
    CGRect frame;
    std::array<std::uint8_t, 3> colour;
};

// What an image shows: the windows back to front over a region of points, mapped onto pixels by `scaleX` and
// `scaleY`. Collected under the machine's lock, drawn after it.
struct Scene {
    CGRect region;
    double scaleX = 1;
    double scaleY = 1;
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<DrawnWindow> windows;
    // Without the screen-recording permission: the size, no pixels.
    bool withheld = false;
};

// Fills the pixels whose centres fall inside [x0, x1) × [y0, y1), in pixels from the top left.
void fill(std::vector<std::uint8_t>& bytes, std::size_t width, std::size_t height, double x0, double y0, double x1,
          double y1, const std::array<std::uint8_t, 3>& colour) {
    auto first = [](double edge, std::size_t limit) {
        return static_cast<std::size_t>(std::clamp(std::ceil(edge - 0.5), 0.0, static_cast<double>(limit)));
    };
    std::size_t left = first(x0, width), right = first(x1, width);
    std::size_t top = first(y0, height), bottom = first(y1, height);
    for (std::size_t y = top; y < bottom; ++y) {
        std::uint8_t* row = bytes.data() + y * width * 4;
        for (std::size_t x = left; x < right; ++x) {
            std::uint8_t* pixel = row + x * 4;
            pixel[0] = colour[2];
            pixel[1] = colour[1];
            pixel[2] = colour[0];
            pixel[3] = 255;
        }
    }
}

CGImageRef draw(const Scene& scene) {
    if (scene.width == 0 || scene.height == 0) {
        return nullptr;
    }
    if (scene.withheld || scene.width > maximumImageBytes / 4 / scene.height) {
        return std::make_shared<const CGImage>(scene.width, scene.height);
    }
    std::vector<std::uint8_t> bytes(scene.width * scene.height * 4, 0);
    for (const auto& window : scene.windows) {
        double x0 = (window.frame.origin.x - scene.region.origin.x) * scene.scaleX;
        double y0 = (window.frame.origin.y - scene.region.origin.y) * scene.scaleY;
        double x1 = x0 + window.frame.size.width * scene.scaleX;
        double y1 = y0 + window.frame.size.height * scene.scaleY;
        fill(bytes, scene.width, scene.height, x0, y0, x1, y1, window.colour);
        double band = Machine::titleBand(window.frame).size.height * scene.scaleY;
        auto title = window.colour;
        for (auto& component : title) {
            component = static_cast<std::uint8_t>(component * 3 / 5);
        }
        fill(bytes, scene.width, scene.height, x0, y0, x1, y0 + band, title);
    }
    CGImage::Layout layout;
    layout.width = scene.width;
    layout.height = scene.height;
    layout.bytesPerRow = scene.width * 4;
    layout.bitmapInfo = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;
    return std::make_shared<const CGImage>(layout, CGColorSpaceCreateWithName(kCGColorSpaceSRGB),
                                           std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)),
                                           std::nullopt, true, kCGRenderingIntentDefault);
}

// A whole number of pixels for a side; 0 when there is none to draw.
std::size_t pixels(double value) {
    if (!(value >= 1) || value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return 0;
    }
    return static_cast<std::size_t>(value);
}

CGRect interpolated(const WindowAnimation& animation, Concurrency::Instant now) {
    double progress = animation.duration.count() <= 0
                          ? 1
                          : std::clamp(Concurrency::toSeconds(now - animation.start) /
                                           Concurrency::toSeconds(animation.duration),
                                       0.0, 1.0);
    auto mix = [progress](double a, double b) { return a + (b - a) * progress; };
    return CGRectMake(mix(animation.from.origin.x, animation.to.origin.x),
                      mix(animation.from.origin.y, animation.to.origin.y),
                      mix(animation.from.size.width, animation.to.size.width),
                      mix(animation.from.size.height, animation.to.size.height));
}

} // namespace

struct Machine::CaptureState {
    CaptureBehaviour behaviour;
    RecentLog<CaptureRequest, 1024> requests;
    std::optional<CaptureFailure> nextContentFailure;
    std::optional<CaptureFailure> contentFailure;
    std::optional<ScreenshotFault> nextScreenshotFault;
    std::map<WindowID, WindowAnimation> animations;

    // The frame a window is drawn at; an animation whose target is no longer the window's bounds is over.
    CGRect renderedBounds(const Window& window) {
        auto found = animations.find(window.id);
        if (found == animations.end()) {
            return window.bounds;
        }
        auto now = Concurrency::ContinuousClock::now();
        if (found->second.to != window.bounds || now >= found->second.start + found->second.duration) {
            animations.erase(found);
            return window.bounds;
        }
        return interpolated(found->second, now);
    }
};

Machine::CaptureState& Machine::captureLocked() const {
    if (!capture_) {
        capture_ = std::make_shared<CaptureState>();
    }
    return *capture_;
}

void Machine::logCaptureRequestLocked(const CaptureRequest& request) {
    captureLocked().requests.append(request);
}

CaptureBehaviour Machine::captureBehaviour() const {
    std::lock_guard lock(mutex_);
    return captureLocked().behaviour;
}

void Machine::setCaptureBehaviour(const CaptureBehaviour& behaviour) {
    std::lock_guard lock(mutex_);
    captureLocked().behaviour = behaviour;
}

std::array<std::uint8_t, 3> Machine::windowColour(WindowID window) {
    std::uint32_t hash = window * 2654435761u;
    hash ^= hash >> 15;
    return {static_cast<std::uint8_t>(64 + (hash & 0x9f)), static_cast<std::uint8_t>(64 + ((hash >> 8) & 0x9f)),
            static_cast<std::uint8_t>(64 + ((hash >> 16) & 0x9f))};
}

// MARK: - The capture service

void Machine::requestShareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                                      ShareableContentCompletion completion) {
    std::lock_guard lock(mutex_);
    auto& state = captureLocked();
    logCaptureRequestLocked(CaptureRequest{CaptureRequest::Kind::shareableContent});
    std::optional<CaptureFailure> failure = std::exchange(state.nextContentFailure, std::nullopt);
    if (!failure) {
        failure = state.contentFailure;
    }
    effects_.after(state.behaviour.shareableContentDelay, [weak = weak_from_this(), excludeDesktopWindows,
                                                           onScreenWindowsOnly, failure,
                                                           completion = std::move(completion)] {
        auto machine = weak.lock();
        if (!machine) {
            return;
        }
        std::optional<ShareableContentList> list;
        std::optional<CaptureFailure> refusal = failure;
        {
            std::lock_guard lock(machine->mutex_);
            if (!refusal && !machine->settings_.screenCaptureAllowed) {
                refusal = CaptureFailure::userDeclined;
            }
            if (!refusal) {
                list.emplace();
                std::set<PID> owners;
                for (const Window* window : machine->orderedWindowsLocked()) {
                    bool onScreen = machine->isWindowOnScreenLocked(*window);
                    if ((excludeDesktopWindows && window->level <= kCGDesktopIconWindowLevel) ||
                        (onScreenWindowsOnly && !onScreen)) {
                        continue;
                    }
                    list->windows.push_back(
                        ShareableWindow{window->id, window->bounds, window->title, window->level, onScreen,
                                        window->owner});
                    owners.insert(window->owner);
                }
                for (PID owner : owners) {
                    if (const auto* process = machine->findProcessLocked(owner)) {
                        list->applications.push_back(ShareableApplication{
                            owner, process->bundleIdentifier.value_or(""),
                            process->localizedName.value_or(process->name)});
                    }
                }
                for (const auto& display : machine->displays_) {
                    if (!display.mirrorOf) {
                        list->displays.push_back(ShareableDisplay{display.id, display.bounds});
                    }
                }
            }
        }
        completion(std::move(list), refusal);
    });
}

void Machine::requestScreenshot(WindowID window, const ScreenshotOptions& options, ScreenshotCompletion completion) {
    std::lock_guard lock(mutex_);
    auto& state = captureLocked();
    logCaptureRequestLocked(
        CaptureRequest{CaptureRequest::Kind::screenshot, window, options.width, options.height});
    auto fault = std::exchange(state.nextScreenshotFault, std::nullopt);
    effects_.after(state.behaviour.screenshotDelay, [weak = weak_from_this(), window, options, fault,
                                                     completion = std::move(completion)] {
        auto machine = weak.lock();
        if (!machine) {
            return;
        }
        if (fault) {
            completion(nullptr, *fault == ScreenshotFault::error ? std::optional(CaptureFailure::internalError)
                                                                 : std::nullopt);
            return;
        }
        Scene scene;
        std::optional<CaptureFailure> failure;
        {
            std::lock_guard lock(machine->mutex_);
            auto found = machine->windows_.find(window);
            if (!machine->settings_.screenCaptureAllowed) {
                failure = CaptureFailure::userDeclined;
            } else if (found == machine->windows_.end()) {
                failure = CaptureFailure::noCaptureSource;
            } else {
                CGRect frame = machine->captureLocked().renderedBounds(found->second);
                auto display = machine->displayOfWindowLocked(found->second);
                double scale = display ? machine->displayLocked(*display).mode.backingScaleFactor : 1;
                if (!(frame.size.width > 0) || !(frame.size.height > 0)) {
                    failure = CaptureFailure::noCaptureSource;
                } else {
                    scene.region = frame;
                    scene.windows.push_back(DrawnWindow{frame, windowColour(window)});
                    if (options.width == 0 || options.height == 0) {
                        scene.width = pixels(frame.size.width * scale);
                        scene.height = pixels(frame.size.height * scale);
                        scene.scaleX = scene.scaleY = scale;
                    } else if (options.scalesToFit) {
                        // The whole window within the size asked for, keeping its proportions.
                        double scale = std::min(static_cast<double>(options.width) / frame.size.width,
                                                static_cast<double>(options.height) / frame.size.height);
                        scene.width = std::max<std::size_t>(1, pixels(std::floor(frame.size.width * scale)));
                        scene.height = std::max<std::size_t>(1, pixels(std::floor(frame.size.height * scale)));
                        scene.scaleX = static_cast<double>(scene.width) / frame.size.width;
                        scene.scaleY = static_cast<double>(scene.height) / frame.size.height;
                    } else {
                        scene.width = options.width;
                        scene.height = options.height;
                        scene.scaleX = scene.scaleY = scale;
                    }
                }
            }
        }
        auto image = failure ? nullptr : draw(scene);
        if (!failure && !image) {
            failure = CaptureFailure::internalError;
        }
        completion(image, failure);
    });
}

// MARK: - The window server's images

CGImageRef Machine::windowListImage(WindowID window, bool nominalResolution) {
    return windowImage(window, nominalResolution, CaptureRequest::Kind::windowListImage);
}

CGImageRef Machine::hardwareWindowImage(WindowID window) {
    return windowImage(window, false, CaptureRequest::Kind::hardwareWindowImage);
}

CGImageRef Machine::windowImage(WindowID window, bool nominalResolution, CaptureRequest::Kind kind) {
    Scene scene;
    {
        std::lock_guard lock(mutex_);
        logCaptureRequestLocked(CaptureRequest{kind, window});
        auto found = windows_.find(window);
        if (found == windows_.end()) {
            return nullptr;
        }
        CGRect frame = captureLocked().renderedBounds(found->second);
        double scale = 1;
        if (!nominalResolution) {
            auto display = displayOfWindowLocked(found->second);
            scale = display ? displayLocked(*display).mode.backingScaleFactor : 1;
        }
        scene.region = frame;
        scene.scaleX = scene.scaleY = scale;
        scene.width = pixels(frame.size.width * scale);
        scene.height = pixels(frame.size.height * scale);
        scene.windows.push_back(DrawnWindow{frame, windowColour(window)});
        scene.withheld = !settings_.screenCaptureAllowed && found->second.owner != hostPID_;
    }
    return draw(scene);
}

CGImageRef Machine::hardwareSpaceImage(SpaceID space) {
    Scene scene;
    {
        std::lock_guard lock(mutex_);
        logCaptureRequestLocked(CaptureRequest{CaptureRequest::Kind::hardwareSpaceImage, space});
        auto found = spaces_.find(space);
        if (found == spaces_.end() || found->second.display == 0) {
            return nullptr;
        }
        auto owner = std::find_if(displays_.begin(), displays_.end(),
                                  [&](const Display& display) { return display.id == found->second.display; });
        if (owner == displays_.end()) {
            return nullptr;
        }
        const Display& display = *owner;
        double scale = display.mode.backingScaleFactor;
        scene.region = display.bounds;
        scene.scaleX = scene.scaleY = scale;
        scene.width = pixels(display.bounds.size.width * scale);
        scene.height = pixels(display.bounds.size.height * scale);
        auto& capture = captureLocked();
        auto ordered = orderedWindowsLocked();
        for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
            const Window& window = **it;
            bool onSpace = window.onAllSpaces || window.spaces.count(space) != 0;
            if (!onSpace || !window.orderedIn || window.minimized || window.alpha <= 0) {
                continue;
            }
            if (const auto* process = findProcessLocked(window.owner); process && process->hidden) {
                continue;
            }
            scene.windows.push_back(DrawnWindow{capture.renderedBounds(window), windowColour(window.id)});
        }
        scene.withheld = !settings_.screenCaptureAllowed;
    }
    return draw(scene);
}

// MARK: - Control

void Machine::failNextShareableContentRequest(CaptureFailure failure) {
    std::lock_guard lock(mutex_);
    captureLocked().nextContentFailure = failure;
}

void Machine::setShareableContentRequestsFail(std::optional<CaptureFailure> failure) {
    std::lock_guard lock(mutex_);
    captureLocked().contentFailure = failure;
}

void Machine::failNextScreenshot(ScreenshotFault fault) {
    std::lock_guard lock(mutex_);
    captureLocked().nextScreenshotFault = fault;
}

std::vector<CaptureRequest> Machine::captureRequests() const {
    std::lock_guard lock(mutex_);
    return captureLocked().requests.entries();
}

void Machine::clearCaptureRequests() {
    std::lock_guard lock(mutex_);
    captureLocked().requests.clear();
}

void Machine::animateWindowBounds(WindowID window, const CGRect& target, Concurrency::Duration duration) {
    std::lock_guard lock(mutex_);
    auto& found = windowLocked(window);
    auto& capture = captureLocked();
    CGRect from = capture.renderedBounds(found);
    CGRect before = found.bounds;
    found.bounds = CGRectStandardize(target);
    noteWindowBoundsChangeLocked(found, before);
    capture.animations[window] = WindowAnimation{from, found.bounds, Concurrency::ContinuousClock::now(), duration};
}

CGRect Machine::renderedWindowBounds(WindowID window) const {
    std::lock_guard lock(mutex_);
    return captureLocked().renderedBounds(windowLocked(window));
}

} // namespace Simulator
