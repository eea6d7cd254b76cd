#pragma once

#include "VantrelCLI/VantrelCommandService/VantrelCommandService.hpp"
#include "VantrelCLI/tests/CLIStateFixtures.hpp"
#include "VantrelCLI/tests/ScriptedEnvironment.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/Task.hpp"

#include <functional>
#include <memory>
#include <string>

namespace ServiceTesting {

using Concurrency::Task;
using Concurrency::TaskHandle;
using VantrelCLI::CLIOperation;
using VantrelCLI::CLIRequest;
using VantrelCLI::CLIResponse;

// The reference state with room to work: displays with frames, every window ordinary and tiled, desktop2
// (color-lcd) and desktop10 (studio) active, desktop1 not.
inline VantrelCLI::CLIState serviceState() {
    auto state = VantrelCLITest::referenceState();
    state.displays[0].frame = VantrelCLI::CLIRect::make(0, 0, 1440, 900);
    state.displays[1].frame = VantrelCLI::CLIRect::make(1440, 0, 2560, 1440);
    for (auto& window : state.windows) {
        window.frame = VantrelCLI::CLIRect::make(10, 10, 400, 300);
        window.placement = VantrelCLI::CLIPlacement::tiled;
        window.bundleId = "com.example." + window.id;
        window.title = window.id + " window";
    }
    return state;
}

// A request of `operation` with a fresh id, its arguments set by `configure`.
inline CLIRequest request(CLIOperation operation,
                          const std::function<void(VantrelCLI::CLIArguments&)>& configure = nullptr) {
    CLIRequest request;
    request.operation = operation;
    if (configure) {
        configure(request.arguments);
    }
    return request;
}

// Setting the frame of one window, on screen.
inline CLIRequest setFrame(const std::string& window) {
    return request(CLIOperation::setFrame, [&](VantrelCLI::CLIArguments& arguments) {
        arguments.window = window;
        arguments.frame = VantrelCLI::CLIRect::make(20, 20, 300, 200);
    });
}

// A mutation under the shared key.
inline CLIRequest minimize(const std::string& window) {
    return request(CLIOperation::minimize, [&](VantrelCLI::CLIArguments& arguments) {
        arguments.window = window;
        arguments.enabled = true;
    });
}

// Lets everything already on its way finish: virtual time only moves once nothing is in flight.
inline Task<void> settle() {
    co_await Concurrency::sleep(std::chrono::milliseconds(1));
}

// A service over a scripted environment holding `serviceState()`.
struct ServiceWorld {
    std::shared_ptr<ScriptedEnvironment> environment = std::make_shared<ScriptedEnvironment>();
    std::shared_ptr<VantrelCLI::VantrelCommandService> service;

    ServiceWorld() {
        environment->state = serviceState();
        service = VantrelCLI::VantrelCommandService::make(environment);
    }

    // Submits now; the reply is awaited later.
    TaskHandle<CLIResponse> submit(CLIRequest request) const {
        return Concurrency::spawn(Concurrency::MainActor::shared(),
                                  [service = service, request = std::move(request)]() -> Task<CLIResponse> {
                                      co_return co_await service->submit(request);
                                  });
    }

    // The status of a request's operation record, or "none".
    std::string status(const CLIRequest& request) const {
        auto record = service->record(request.id);
        return record ? record->status : "none";
    }
};

} // namespace ServiceTesting
