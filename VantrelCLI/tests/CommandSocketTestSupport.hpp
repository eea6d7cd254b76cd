#pragma once

#include "VantrelCLI/Reply/CLIJSON.hpp"
#include "VantrelCLI/Transport/VantrelCLIServer.hpp"
#include "VantrelCLI/tests/FrameTestSupport.hpp"
#include "VantrelCLI/tests/ServiceTestSupport.hpp"

#include "Platform/Network/tests/SocketFolder.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CommandSocketTesting {

using Concurrency::Task;
using VantrelCLI::CLIRequest;
using VantrelCLI::CLIResponse;

// A raw client of the command socket that frames requests itself and reads replies as they come.
class CommandEnd : public FrameTesting::RawEnd {
public:
    using FrameTesting::RawEnd::RawEnd;

    Task<void> sendRequest(const CLIRequest& request) {
        co_await sendFrame(VantrelCLI::CLIJSON::encoder(false).encodeToString(request));
    }
    // The next reply, or none when the connection ends first.
    Task<std::optional<CLIResponse>> nextResponse() {
        auto body = co_await nextFrame();
        if (!body) {
            co_return std::nullopt;
        }
        co_return VantrelCLI::CLIJSON::decodeMessage<CLIResponse>(*body);
    }
};

inline CommandEnd commandClient(const std::string& path) {
    return CommandEnd(NetworkTesting::connect(path));
}

// A server over a scripted environment on a socket in a private folder of the test, recording every request
// it reports as handled. Made and finished inside the test's run, on the main actor.
struct ServerWorld {
    explicit ServerWorld(const SocketFolder& folder)
        : path(folder / "cli/command.sock"), environment(std::make_shared<ScriptedEnvironment>()) {
        environment->state = ServiceTesting::serviceState();
        service = VantrelCLI::VantrelCommandService::make(environment);
        server = VantrelCLI::VantrelCLIServer::make(
            service, path,
            [handled = handled](const CLIRequest& request, const CLIResponse& response, double) {
                handled->push_back({request, response});
            });
    }

    struct Handled {
        CLIRequest request;
        CLIResponse response;
    };

    std::string path;
    std::shared_ptr<ScriptedEnvironment> environment;
    std::shared_ptr<VantrelCLI::VantrelCommandService> service;
    std::shared_ptr<std::vector<Handled>> handled = std::make_shared<std::vector<Handled>>();
    std::shared_ptr<VantrelCLI::VantrelCLIServer> server;

    CommandEnd client() const { return commandClient(path); }

    // Lets held calls go and stops the server, so that nothing of the test outlives its run.
    Task<void> finish() {
        environment->releaseAll();
        co_await FrameTesting::settle();
        server->stop();
        co_await FrameTesting::settle();
    }
};

} // namespace CommandSocketTesting
