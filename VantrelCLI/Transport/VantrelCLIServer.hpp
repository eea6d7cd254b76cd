#pragma once

#include "VantrelCLI/Connection/CLIConnection.hpp"
#include "VantrelCLI/Reply/CLIResponse.hpp"
#include "VantrelCLI/Request/CLIRequest.hpp"
#include "VantrelCLI/Transport/CLISocketLease.hpp"
#include "VantrelCLI/VantrelCommandService/VantrelCommandService.hpp"

#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/Network/NWListener.hpp"

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace VantrelCLI {

// The serving end of the command socket, on the main actor: it holds the socket path through a lease,
// accepts up to 32 connections of processes of its own user, reads one request from each, answers it through
// the command service on the same connection and, for "watch", streams change events until the client goes.
// An answered connection is closed 30 s after its answer, so that idle clients cannot hold every place; a
// watcher that does not read its events is sent no more until it does.
class VantrelCLIServer : public std::enable_shared_from_this<VantrelCLIServer> {
public:
    // The request, the service's reply (before any watch event is added) and the seconds it took.
    using RequestHandled = std::function<void(const CLIRequest&, const CLIResponse&, double)>;

    struct Peer {
        Foundation::UUID id;
        std::shared_ptr<CLIConnection> connection;
        // The task serving the connection's one request; set once.
        Concurrency::TaskHandle<void> work;
        Concurrency::TaskHandle<void> firstRequestTimer;
        Concurrency::TaskHandle<void> answeredTimer;
    };

    static constexpr std::size_t maximumPeers = 32;
    static constexpr Concurrency::Duration startTimeout = std::chrono::seconds(10);
    // How long a connection may wait to send its request, and stay open once answered.
    static constexpr Concurrency::Duration idleTimeout = std::chrono::seconds(30);
    static constexpr Concurrency::Duration watchInterval = std::chrono::milliseconds(300);
    // Events waiting for a watcher that does not take them; beyond this the changes meanwhile are gathered
    // into the next event it takes.
    static constexpr std::size_t maximumUnsentEventBytes = 262'144;

    static std::shared_ptr<VantrelCLIServer> make(std::shared_ptr<VantrelCommandService> service,
                                                  std::string socketPath,
                                                  RequestHandled onRequestHandled = {});
    // Stops, on the main actor (later, when the last reference goes elsewhere).
    ~VantrelCLIServer();
    VantrelCLIServer(const VantrelCLIServer&) = delete;
    VantrelCLIServer& operator=(const VantrelCLIServer&) = delete;

    // Returns once listening (at once while a listener exists). Throws the lease's refusal, the listener's
    // creation error, or "app_not_running" when it gives up before ready (listener failed or cancelled, 10 s
    // passed, its caller was cancelled, `stop()`); the server is then stopped.
    Concurrency::Task<void> start();
    // Idempotent: stops listening, fails a pending `start()`, closes every peer and gives the path back.
    void stop();

    const std::string& socketPath() const noexcept { return socketPath_; }
    bool isListening() const noexcept { return listener_ != nullptr; }
    std::size_t peerCount() const noexcept { return peers_.size(); }

private:
    VantrelCLIServer(std::shared_ptr<VantrelCommandService> service, std::string socketPath,
                     RequestHandled onRequestHandled);

    // Runs `event` on the main actor if the server still exists and `listener` is still its listener.
    template <class Event>
    static void onListenerEvent(const std::weak_ptr<VantrelCLIServer>& server,
                                const std::weak_ptr<NWListener>& listener, Event event,
                                std::shared_ptr<NWConnection> dropped = nullptr);

    void handleListenerState(const NWListener::State& state);
    void accept(std::shared_ptr<NWConnection> connection);
    void handleMessage(const Foundation::Data& body, const std::shared_ptr<Peer>& peer);
    void handleClose(const std::shared_ptr<Peer>& peer);
    // Answers `request` through the service, or with `reply` when it is already known.
    void serve(const std::shared_ptr<Peer>& peer, CLIRequest request, std::optional<CLIResponse> reply);
    static Concurrency::Task<void> serveRequest(std::weak_ptr<VantrelCLIServer> server,
                                                std::weak_ptr<Peer> peer, CLIRequest request,
                                                std::optional<CLIResponse> reply);
    Concurrency::Task<void> streamChanges(std::shared_ptr<Peer> peer, CLIRequest request, CLIResponse first);
    // Sends a reply; a failure closes the connection. False when the connection is closed.
    static bool sendReply(Peer& peer, const CLIResponse& reply);
    // Closes the peer's connection after `delay`, unless `whileIdle` and its request came first.
    static Concurrency::TaskHandle<void> closeLater(const std::shared_ptr<Peer>& peer, bool whileIdle);

    const std::shared_ptr<VantrelCommandService> service_;
    const std::string socketPath_;
    const RequestHandled onRequestHandled_;
    std::shared_ptr<NWListener> listener_;
    std::unique_ptr<CLISocketLease> lease_;
    std::optional<Concurrency::CheckedContinuation<void>> startup_;
    std::unordered_map<Foundation::UUID, std::shared_ptr<Peer>> peers_;
    // Only processes of this user are served.
    const uid_t trustedUser_;
};

} // namespace VantrelCLI
