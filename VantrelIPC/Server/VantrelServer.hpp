#pragma once

#include "VantrelIPC/Protocol/IPCReply.hpp"
#include "VantrelIPC/Protocol/IPCRequest.hpp"
#include "VantrelIPC/Server/VantrelLayoutService.hpp"
#include "VantrelIPC/Transport/IPCConnection.hpp"
#include "VantrelIPC/Transport/IPCSocketLease.hpp"

#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/Network/NWListener.hpp"

#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace VantrelIPC {

// The serving side of the layout protocol, on the main actor: it holds the socket path through a lease,
// accepts up to 16 peers of processes of its own user, runs each peer's requests one after another through
// its service and answers each with one response; a peer that lets its answers pile up unread is neither read
// nor served until it takes them (and idles out if it never does). At
// most one restore session exists at a time, driven only by the peer that opened it; when that peer goes,
// the session is ended in the service after its last request has finished.
class VantrelServer : public std::enable_shared_from_this<VantrelServer> {
public:
    struct Peer {
        Foundation::UUID id;
        std::shared_ptr<IPCConnection> connection;
        std::deque<IPCRequest> requests;
        Concurrency::TaskHandle<void> work;
        // Closes the peer once the deadline passes; a request only moves the deadline.
        Concurrency::TaskHandle<void> expiry;
        Concurrency::Instant idleDeadline;
    };

    struct RestoreOwner {
        Foundation::UUID peerID;
        Foundation::UUID sessionID;
        friend bool operator==(const RestoreOwner&, const RestoreOwner&) = default;
    };

    static constexpr std::size_t maximumPeers = 16;
    // Waiting besides the one being dispatched.
    static constexpr std::size_t maximumWaitingRequests = 128;
    // Replies waiting for a peer that does not take them; beyond this its requests are neither read nor
    // dispatched until it takes them.
    static constexpr std::size_t maximumUnsentReplyBytes = 262'144;
    static constexpr Concurrency::Duration startTimeout = std::chrono::seconds(10);

    static std::shared_ptr<VantrelServer> make(std::shared_ptr<VantrelLayoutService> handler,
                                               std::string socketPath, Concurrency::Duration idleTimeout);
    // Stops, on the main actor (later, when the last reference goes elsewhere).
    ~VantrelServer();
    VantrelServer(const VantrelServer&) = delete;
    VantrelServer& operator=(const VantrelServer&) = delete;

    // Returns once listening. Fails with `alreadyListening` while a listener exists, with the lease's
    // refusal, with the cancellation error when called from a cancelled task, and with `unavailable` whenever
    // it gives up before ready (listener failed, 10 s passed, its caller was cancelled, `stop()`); the server
    // is then stopped.
    Concurrency::Task<void> start();
    // Idempotent: stops listening, fails a pending `start()`, closes every peer and gives the path back.
    void stop();

    const std::string& socketPath() const noexcept { return socketPath_; }
    bool isListening() const noexcept { return listener_ != nullptr; }
    std::size_t peerCount() const noexcept { return peers_.size(); }
    const std::optional<RestoreOwner>& restoreOwner() const noexcept { return restoreOwner_; }
    // What is held for the peers: replies not yet taken and input not yet cut into requests.
    std::size_t heldBytes() const noexcept;

    // One request of one peer turned into its reply (never a failure reply); fails with `restoreInProgress`,
    // `invalidSession`, the service's error or the cancellation error.
    Concurrency::Task<IPCReply> dispatch(IPCRequest request, std::shared_ptr<Peer> peer);

private:
    VantrelServer(std::shared_ptr<VantrelLayoutService> handler, std::string socketPath,
                  Concurrency::Duration idleTimeout);

    // Runs `event` on the main actor if the server still exists and `listener` is still its listener.
    template <class Event>
    static void onListenerEvent(const std::weak_ptr<VantrelServer>& server,
                                const std::weak_ptr<NWListener>& listener, Event event,
                                std::shared_ptr<NWConnection> dropped = nullptr);

    void handleListenerState(const NWListener::State& state);
    void accept(std::shared_ptr<NWConnection> connection);
    void handleMessage(const Foundation::Data& body, const std::shared_ptr<Peer>& peer);
    void scheduleExpiry(const std::shared_ptr<Peer>& peer);
    // Starts the peer's worker unless it has one.
    void drain(const std::shared_ptr<Peer>& peer);
    static Concurrency::Task<void> drainRequests(std::weak_ptr<VantrelServer> server,
                                                 std::weak_ptr<Peer> peer);
    void peerDidClose(const std::shared_ptr<Peer>& peer);
    Concurrency::Task<IPCReply> callService(const IPCCommand& command, const std::shared_ptr<Peer>& peer);
    Concurrency::Task<void> endSessionInService(Foundation::UUID sessionID);

    const std::shared_ptr<VantrelLayoutService> handler_;
    const std::string socketPath_;
    const Concurrency::Duration idleTimeout_;
    std::shared_ptr<NWListener> listener_;
    std::unique_ptr<IPCSocketLease> lease_;
    std::optional<Concurrency::CheckedContinuation<void>> startContinuation_;
    std::unordered_map<Foundation::UUID, std::shared_ptr<Peer>> peers_;
    std::optional<RestoreOwner> restoreOwner_;
    // Only processes of this user are served.
    const uid_t trustedUser_;
};

} // namespace VantrelIPC
