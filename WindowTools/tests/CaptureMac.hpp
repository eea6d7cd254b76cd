/*
 * Gives capture tests a small fixed world, helpers to change it, and a view of the capture
 * requests the machine has received. Filtering those requests by kind lets a test tell a cached
 * answer from a new fetch by its count. Access state and content cache are kept outside the
 * machine, so they are reset on both sides of a test.
 */
#pragma once

#include "AccessibleMac.hpp"

#include "CoreSupport/tests/LogFiles.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "WindowTools/Capture/SCShareableContentManager.hpp"
#include "WindowTools/Support/ScreenCaptureAccess.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace WindowToolsTesting {

// One 2x display with two desktops and the editor's 800 × 600 point "Main" window on the first. Screen-capture
// access is read afresh and the shared shareable-content cache starts empty in every test.
class CaptureMac : public AccessibleMac {
protected:
    // At scale 2 the display measures 2880 × 1800 pixels and the window 1600 × 1200.
    static constexpr const char* captureWorld = R"({
      "displays": [
        {"id": 1, "uuid": "DISPLAY-A", "frame": [[0, 0], [1440, 900]], "scale": 2,
         "desktops": [{"uuid": "SPACE-A1"}, {"uuid": "SPACE-A2"}]}
      ],
      "applications": [
        {"bundleIdentifier": "com.example.editor", "name": "Editor",
         "windows": [{"title": "Main", "frame": [[100, 100], [800, 600]], "display": 1, "desktop": 1}]}
      ]
    })";

    CaptureMac() : AccessibleMac(world(captureWorld)) { reset(); }
    // Runs before the base destructor, so the capture state is cleared before the worker threads
    // are ended.
    ~CaptureMac() override { reset(); }

    static void reset() {
        WindowTools::resetScreenCaptureAccessForTesting();
        WindowTools::SCShareableContentManager::shared()->resetForTesting();
    }

    void allowScreenCapture(bool allowed) {
        auto settings = machine->settings();
        settings.screenCaptureAllowed = allowed;
        machine->setSettings(settings);
    }

    // The default frame spans 200 to 500 across and 200 to 400 down, wholly inside "Main". The
    // editor has to be running, as it becomes the owner.
    Simulator::WindowID addWindow(const std::string& title, CGRect frame = CGRectMake(200, 200, 300, 200)) {
        return machine->createWindow(pidOf("com.example.editor"), Simulator::WindowSpec::titled(title, frame));
    }

    std::vector<Simulator::CaptureRequest> requests(Simulator::CaptureRequest::Kind kind) const {
        std::vector<Simulator::CaptureRequest> matching;
        for (const auto& request : machine->captureRequests()) {
            if (request.kind == kind) {
                matching.push_back(request);
            }
        }
        return matching;
    }
    // Covers the machine's whole request log, so a test compares it with an earlier count.
    std::size_t fetchCount() const { return requests(Simulator::CaptureRequest::Kind::shareableContent).size(); }

    // Lines of the log so far that contain `text`.
    static long logged(const std::string& text) { return LogFiles::loggedCount(text); }
};

} // namespace WindowToolsTesting
