#pragma once

#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Foundation/Threading/DispatchSource.hpp"
#include "Platform/Network/NWConnection.hpp"
#include "Platform/Network/NWEndpoint.hpp"
#include "Platform/Network/NWError.hpp"
#include "Platform/Network/NWParameters.hpp"
#include "Platform/Network/StateReporter.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Foundation {
class FileDescriptor;
}

// Listens on a local socket path (the parameters' `requiredLocalEndpoint`) and hands each accepted
// connection, not yet started, to its new-connection handler on its queue; without a handler the connection
// is cancelled. A pending connection is accepted on the thread that saw it when the queue is idle, so the
// handler must be short and never block. The path must be free: a file left there makes the listener fail
// with `EADDRINUSE`. Cancelling closes the socket and leaves the file at the path to whoever owns it.
class NWListener : public std::enable_shared_from_this<NWListener> {
public:
    struct State {
        enum class Kind { setup, waiting, ready, failed, cancelled };

        Kind kind = Kind::setup;
        std::optional<NWError> error;

        static State setup() { return {Kind::setup, std::nullopt}; }
        static State waiting(NWError error) { return {Kind::waiting, std::move(error)}; }
        static State ready() { return {Kind::ready, std::nullopt}; }
        static State failed(NWError error) { return {Kind::failed, std::move(error)}; }
        static State cancelled() { return {Kind::cancelled, std::nullopt}; }

        friend bool operator==(const State&, const State&) = default;
    };

    // Throws `NWError` (EINVAL) when the parameters name no local socket path to listen on.
    static std::shared_ptr<NWListener> make(NWParameters parameters,
                                            NWEndpoint::Port port = NWEndpoint::Port::any());
    ~NWListener();
    NWListener(const NWListener&) = delete;
    NWListener& operator=(const NWListener&) = delete;

    const NWParameters& parameters() const noexcept { return parameters_; }
    State state() const;

    // Set or clear from any thread; an event already on its way may still arrive.
    void setStateUpdateHandler(std::function<void(State)> handler);
    void setNewConnectionHandler(std::function<void(std::shared_ptr<NWConnection>)> handler);

    void start(std::shared_ptr<Foundation::DispatchQueue> queue);
    void cancel();

    // Test control: listeners started on `path` while this is set stay waiting and never listen.
    static void keepListenersWaiting(const std::string& path, bool keep);

private:
    explicit NWListener(NWParameters parameters);

    // On the queue only.
    void startOnQueue();
    void acceptPending();
    void endOnQueue(State final);

    const NWParameters parameters_;

    Network::detail::StateReporter<State> states_;
    mutable std::mutex mutex_;
    std::function<void(State)> stateUpdateHandler_;
    std::function<void(std::shared_ptr<NWConnection>)> newConnectionHandler_;
    State state_;
    std::shared_ptr<Foundation::DispatchQueue> queue_;
    bool cancelledBeforeStart_ = false;

    // Confined to the queue.
    std::shared_ptr<Foundation::FileDescriptor> socket_;
    std::uint64_t registryID_ = 0;
    std::shared_ptr<Foundation::DispatchSourceRead> acceptSource_;
    bool ended_ = false;
};
