/*
 * Runs the listening side of the layout link on a Unix socket: start() takes the socket lease,
 * opens the listener and waits until it is ready, fails or times out. Accepted connections become
 * peers; handleMessage() decodes and queues their requests, and drain() hands each peer's queue to
 * one worker, which dispatches in order and sends the replies. Listener callbacks reach the server
 * through onListenerEvent(), which moves them to the main queue. stop() and the destructor give up
 * the same resources through letGo(), and peerDidClose() ends a restore session the closed peer
 * still owned.
 */
#include "VantrelIPC/Server/VantrelServer.hpp"

#include "VantrelIPC/Protocol/EnvelopeText.hpp"
#include "VantrelIPC/Protocol/IPCProtocol.hpp"
#include "VantrelIPC/Protocol/IPCResponse.hpp"

#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace VantrelIPC {

using Concurrency::CancellationError;
using Concurrency::MainActor;
using Concurrency::Task;

// The effective user id is read once here; accept() compares every connection with it.
VantrelServer::VantrelServer(std::shared_ptr<VantrelLayoutService> handler, std::string socketPath,
                             Concurrency::Duration idleTimeout)
    : handler_(std::move(handler)), socketPath_(std::move(socketPath)), idleTimeout_(idleTimeout),
      trustedUser_(::geteuid()) {
}

// The server must be owned by a shared_ptr from the start, because start() and the peer callbacks
// rely on shared_from_this() and weak_from_this().
std::shared_ptr<VantrelServer> VantrelServer::make(std::shared_ptr<VantrelLayoutService> handler,
                                                   std::string socketPath,
                                                   Concurrency::Duration idleTimeout) {
    return std::shared_ptr<VantrelServer>(
        new VantrelServer(std::move(handler), std::move(socketPath), idleTimeout));
}

namespace {
// What a stopped server lets go of, in the order it lets go.
struct Holdings {
    std::shared_ptr<NWListener> listener;
    std::optional<Concurrency::CheckedContinuation<void>> startContinuation;
    std::vector<std::shared_ptr<VantrelServer::Peer>> peers;
};

// The handlers are removed before the cancel, so the listener does not report its own shutdown
// back. A caller still waiting in start() is then woken with `unavailable`, and the peers are
// closed last.
void letGo(Holdings holdings) {
    if (holdings.listener) {
        holdings.listener->setStateUpdateHandler(nullptr);
        holdings.listener->setNewConnectionHandler(nullptr);
        holdings.listener->cancel();
    }
    if (holdings.startContinuation) {
        holdings.startContinuation->resumeThrowing(VantrelIPCError::unavailable());
    }
    for (const auto& peer : holdings.peers) {
        if (!peer->connection->isClosed()) {
            peer->connection->close(VantrelIPCError::disconnected());
        }
    }
}
} // namespace

// Weak pointers to the server have expired by now, so closing the peers here no longer runs
// peerDidClose(). The resources are moved out of the members because the teardown may run after
// the object is gone.
VantrelServer::~VantrelServer() {
    // Behind one pointer: moved into the main queue's job, the holdings (an optional continuation among them) made
    // the optimiser warn that the moved-from payload may be read uninitialised.
    auto holdings = std::make_shared<Holdings>(Holdings{std::move(listener_), std::move(startContinuation_), {}});
    for (auto& [id, peer] : peers_) {
        holdings->peers.push_back(peer);
    }
    auto lease = std::move(lease_);
    auto tearDown = [holdings = std::move(holdings), lease = std::move(lease)]() mutable {
        letGo(std::move(*holdings));
        if (lease) {
            lease->release();
        }
    };
    // The teardown belongs on the main actor. Destroyed there, the server cleans up at once;
    // destroyed elsewhere, it queues the work, and the lambda owns all it needs.
    if (MainActor::isIsolated()) {
        tearDown();
    } else {
        Foundation::DispatchQueue::main().async(std::move(tearDown));
    }
}

void VantrelServer::stop() {
    // The members are emptied before anything is cancelled, so a second stop() finds nothing left
    // to resume or cancel. The peers are copied into a separate list because peerDidClose() erases
    // from peers_, which would upset a loop running over the map itself.
    Holdings holdings{std::exchange(listener_, nullptr), std::exchange(startContinuation_, std::nullopt), {}};
    for (auto& [id, peer] : peers_) {
        holdings.peers.push_back(peer);
    }
    letGo(std::move(holdings));
    // Released after the listener has been cancelled, so the socket path is not given up while
    // this server still listens on it.
    if (lease_) {
        lease_->release();
        lease_ = nullptr;
    }
}

// Runs an event on the main queue, and only if the reporting listener is still the current one. An
// event from a listener that was stopped or replaced in the meantime is ignored, and a connection
// it brought along is cancelled so that it does not stay open with nobody serving it.
template <class Event>
void VantrelServer::onListenerEvent(const std::weak_ptr<VantrelServer>& server,
                                    const std::weak_ptr<NWListener>& listener, Event event,
                                    std::shared_ptr<NWConnection> dropped) {
    Foundation::DispatchQueue::main().async(
        [server, listener, event = std::move(event), dropped = std::move(dropped)]() mutable {
            auto self = server.lock();
            auto reporting = listener.lock();
            if (self && reporting && self->listener_ == reporting) {
                event(*self);
            } else if (dropped) {
                dropped->cancel();
            }
        });
}

Task<void> VantrelServer::start() {
    // Checked before the lease is touched, so a second start() leaves the running listener and its
    // lease alone.
    if (listener_) {
        throw VantrelIPCError::alreadyListening();
    }
    if (Concurrency::isCancelled()) {
        throw CancellationError();
    }
    // Holds the server until start() returns, even if the caller lets go of it during the wait.
    auto self = shared_from_this();
    lease_ = std::make_unique<IPCSocketLease>(socketPath_);
    auto parameters = NWParameters::tcp();
    parameters.requiredLocalEndpoint = NWEndpoint::unix(socketPath_);
    std::shared_ptr<NWListener> listener;
    try {
        listener = NWListener::make(parameters, NWEndpoint::Port::any());
    } catch (...) {
        // stop() is not involved yet, as listener_ is still unset, so the lease has to be given
        // back here before the error goes on.
        lease_->release();
        lease_ = nullptr;
        throw;
    }
    // Set before the handlers are installed, because onListenerEvent() drops events from any
    // listener that is not this one.
    listener_ = listener;
    std::weak_ptr<VantrelServer> weakServer = self;
    std::weak_ptr<NWListener> weakListener = listener;
    // The connection is passed twice: once for accept(), and once to be cancelled if the event
    // comes too late.
    listener->setNewConnectionHandler([weakServer, weakListener](std::shared_ptr<NWConnection> connection) {
        onListenerEvent(
            weakServer, weakListener, [connection](VantrelServer& server) { server.accept(connection); },
            connection);
    });
    listener->setStateUpdateHandler([weakServer, weakListener](NWListener::State state) {
        onListenerEvent(weakServer, weakListener, [state = std::move(state)](VantrelServer& server) {
            server.handleListenerState(state);
        });
    });

    // Gives the listener startTimeout to become ready. The waiting continuation marks a start
    // still in progress: once handleListenerState() has taken it, a late timeout finds none and
    // leaves the server running.
    auto timeout = Concurrency::spawn(MainActor::shared(), [weakServer, weakListener]() -> Task<void> {
        try {
            co_await Concurrency::sleep(startTimeout);
        } catch (const CancellationError&) {
            co_return;
        }
        onListenerEvent(weakServer, weakListener, [](VantrelServer& server) {
            if (server.startContinuation_) {
                server.stop();
            }
        });
    });

    std::exception_ptr failure;
    try {
        auto waitForReady = [&]() -> Task<void> {
            // Made apart from the await: temporaries inside an awaited expression trip the compiler.
            auto ready = Concurrency::withCheckedThrowingContinuation<void>(
                [&](Concurrency::CheckedContinuation<void> continuation) {
                    // Stored before the listener starts, so a very early ready or failed state
                    // finds a caller to wake.
                    startContinuation_ = continuation;
                    listener->start(std::make_shared<Foundation::DispatchQueue>(
                        "VantrelIPC.listener", Foundation::QualityOfService::userInitiated));
                },
                "start()");
            co_await std::move(ready);
        };
        // Giving up always goes through stop(), so a cancelled caller sees `unavailable` like every other.
        auto onCancel = [weakServer, weakListener] {
            onListenerEvent(weakServer, weakListener, [](VantrelServer& server) { server.stop(); });
        };
        co_await Concurrency::withTaskCancellationHandler(waitForReady, onCancel);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached on success and failure alike, so the timer does not sleep on after start() is over.
    timeout.cancel();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void VantrelServer::handleListenerState(const NWListener::State& state) {
    switch (state.kind) {
    case NWListener::State::Kind::ready:
        ::chmod(socketPath_.c_str(), 0600);
        // Taken out as it is resumed: a continuation may be resumed only once, and a repeated
        // ready state then finds nothing to do.
        if (auto continuation = std::exchange(startContinuation_, std::nullopt)) {
            continuation->resume();
        }
        break;
    case NWListener::State::Kind::failed:
    case NWListener::State::Kind::cancelled:
        // Also wakes a caller still waiting in start(), with `unavailable`; after a successful
        // start it closes the peers and frees the lease.
        stop();
        break;
    case NWListener::State::Kind::setup:
    case NWListener::State::Kind::waiting:
        // A listener that keeps waiting is ended by the start timeout.
        break;
    }
}

void VantrelServer::accept(std::shared_ptr<NWConnection> connection) {
    // Another user's process is not served, even once the socket's folder has been opened to others: a
    // session moves this user's windows.
    if (peers_.size() >= maximumPeers || connection->peerUserID() != std::optional<uid_t>(trustedUser_)) {
        // A connection whose user id is unknown ends here too, since an empty optional does not
        // equal one that holds a value.
        connection->cancel();
        return;
    }
    auto peer = std::make_shared<Peer>();
    peer->connection = IPCConnection::make(std::move(connection));
    // A peer that asks and never reads must not make us read on and hold its answers without end.
    peer->connection->holdInputBeyondUnsentBytes(maximumUnsentReplyBytes);
    peers_.emplace(peer->id, peer);
    // The peer owns the connection and the connection owns these callbacks, so strong pointers
    // would form a cycle and keep the peer alive for good.
    std::weak_ptr<VantrelServer> weakServer = weak_from_this();
    std::weak_ptr<Peer> weakPeer = peer;
    peer->connection->onMessage = [weakServer, weakPeer](Foundation::Data body) {
        auto server = weakServer.lock();
        auto current = weakPeer.lock();
        if (server && current) {
            server->handleMessage(body, current);
        }
    };
    // Restarts the worker that stopped while the connection was backed up; without this, requests
    // already queued would wait for the next message.
    peer->connection->onDrained = [weakServer, weakPeer] {
        auto server = weakServer.lock();
        auto current = weakPeer.lock();
        if (server && current) {
            server->drain(current);
        }
    };
    peer->connection->onClose = [weakServer, weakPeer](VantrelIPCError) {
        auto server = weakServer.lock();
        auto current = weakPeer.lock();
        if (server && current) {
            server->peerDidClose(current);
        }
    };
    // Armed before any message arrives, so a peer that connects and stays silent is closed as
    // well. The connection starts last, when all its callbacks are in place.
    scheduleExpiry(peer);
    peer->connection->start();
}

void VantrelServer::handleMessage(const Foundation::Data& body, const std::shared_ptr<Peer>& peer) {
    // Not made before it is read: a default request draws a fresh random id only to lose it.
    // A request of the writer's shape is read straight from its text.
    std::optional<IPCRequest> decoded = EnvelopeText::readRequest(body.view());
    try {
        // The general decoder runs only when the quick reader did not recognise the text; it
        // accepts other spellings of the same JSON and throws on input that is no request.
        if (!decoded) {
            decoded = Foundation::JSONDecoder().decode<IPCRequest>(body);
        }
    } catch (const std::exception&) {
        // The request id cannot be read, so there is nobody to answer.
        peer->connection->close(VantrelIPCError::invalidMessage());
        return;
    }
    auto& request = *decoded;
    if (request.version != IPCProtocol::version) {
        // Answered at once, ahead of the queue; the idle timer is not re-armed.
        try {
            peer->connection->send(IPCResponse{IPCProtocol::version, request.id,
                                               IPCReply::failure(VantrelIPCError::incompatibleVersion())});
        } catch (const std::exception&) {
            peer->connection->close(VantrelIPCError::invalidMessage());
        }
        return;
    }
    // Bounds the requests that wait. The one being dispatched has already left the queue and is
    // not counted.
    if (peer->requests.size() >= maximumWaitingRequests) {
        peer->connection->close(VantrelIPCError::invalidMessage());
        return;
    }
    // Only a request that is accepted moves the deadline; sending a reply does not.
    scheduleExpiry(peer);
    peer->requests.push_back(std::move(request));
    drain(peer);
}

// Allows one worker per peer, which is what keeps the replies in the order of the requests.
// Calling it while a worker runs is harmless, since that worker takes new requests from the same
// queue.
void VantrelServer::drain(const std::shared_ptr<Peer>& peer) {
    if (peer->work || peer->requests.empty()) {
        return;
    }
    peer->work = Concurrency::spawn(
        MainActor::shared(),
        [weakServer = weak_from_this(), weakPeer = std::weak_ptr<Peer>(peer)]() -> Task<void> {
            co_await drainRequests(weakServer, weakPeer);
        });
}

// Adds up, over all peers, the reply bytes not yet sent and the input bytes still buffered.
std::size_t VantrelServer::heldBytes() const noexcept {
    std::size_t held = 0;
    for (const auto& [id, peer] : peers_) {
        held += peer->connection->unsentByteCount() + peer->connection->bufferedByteCount();
    }
    return held;
}

void VantrelServer::scheduleExpiry(const std::shared_ptr<Peer>& peer) {
    // Suppose idleTimeout_ is 30 seconds: a request after 10 seconds moves the deadline to 40. The
    // sleeper wakes at 30, sees the new deadline and sleeps 10 seconds more.
    peer->idleDeadline = Concurrency::ContinuousClock::now() + idleTimeout_;
    if (peer->expiry) {
        return;
    }
    // One sleeper per peer, which sleeps again while requests have moved the deadline: a timer made and
    // cancelled for every request cost more than the request's own dispatch.
    peer->expiry =
        Concurrency::spawn(MainActor::shared(), [weakPeer = std::weak_ptr<Peer>(peer)]() -> Task<void> {
            while (true) {
                auto peer = weakPeer.lock();
                if (!peer) {
                    co_return;
                }
                auto deadline = peer->idleDeadline;
                if (Concurrency::ContinuousClock::now() >= deadline) {
                    peer->connection->close(VantrelIPCError::timedOut());
                    co_return;
                }
                // Let go before sleeping, so the timer does not keep a closed peer in memory until
                // the deadline.
                peer.reset();
                if (!co_await Concurrency::trySleepUntil(deadline)) {
                    co_return;
                }
            }
        });
}

Task<void> VantrelServer::drainRequests(std::weak_ptr<VantrelServer> weakServer,
                                        std::weak_ptr<Peer> weakPeer) {
    while (true) {
        // Locked afresh for each request, so between requests the worker does not keep the server
        // or the peer alive.
        auto server = weakServer.lock();
        auto peer = weakPeer.lock();
        if (!server || !peer) {
            co_return;
        }
        // A peer whose answers wait untaken is served again once they are out.
        if (peer->connection->isClosed() || Concurrency::isCancelled() || peer->requests.empty() ||
            peer->connection->isBackedUp()) {
            // An empty handle is what lets drain() start a new worker. No suspension lies between
            // the check and this line, so on the main actor no request can slip in unseen. When
            // the connection is backed up, the requests stay queued for that next worker.
            peer->work = {};
            co_return;
        }
        // Moved out of the queue before the wait, because peerDidClose() may clear the queue while
        // the service is still working. dispatch() gets a copy, as the id is needed again for the
        // reply.
        auto request = std::move(peer->requests.front());
        peer->requests.pop_front();
        std::optional<IPCReply> reply;
        std::exception_ptr failure;
        try {
            reply = co_await server->dispatch(request, peer);
        } catch (...) {
            failure = std::current_exception();
        }
        // The peer may have gone during the wait; its reply is then dropped and the worker ends.
        if (peer->connection->isClosed() || Concurrency::isCancelled()) {
            peer->work = {};
            co_return;
        }
        // A link error reaches the peer as it is. Anything else is reported only as
        // operationFailed, so its details stay in the log.
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const VantrelIPCError& error) {
                reply = IPCReply::failure(error);
            } catch (...) {
                reply = IPCReply::failure(VantrelIPCError::operationFailed());
            }
        }
        try {
            peer->connection->send(IPCResponse{IPCProtocol::version, request.id, std::move(*reply)});
        } catch (const std::exception&) {
            peer->connection->close(VantrelIPCError::invalidMessage());
        }
    }
}

void VantrelServer::peerDidClose(const std::shared_ptr<Peer>& peer) {
    // Removed at once, which frees a place for a new connection while the rest of the cleanup goes
    // on.
    peers_.erase(peer->id);
    peer->expiry.cancel();
    peer->requests.clear();
    // A copy of the handle, because drainRequests() empties peer->work when it ends and there
    // would be nothing left to wait for.
    auto work = peer->work;
    work.cancel();
    // Holds the server and the peer until the session has ended, so the service is told even if
    // the server is released meanwhile.
    Concurrency::spawn(MainActor::shared(), [self = shared_from_this(), peer, work]() -> Task<void> {
        // The owner's last request finishes before its session ends.
        if (work) {
            try {
                co_await work.value();
            } catch (...) {
            }
        }
        // Tested after the wait, since the last request may itself have begun or ended a session.
        if (self->restoreOwner_ && self->restoreOwner_->peerID == peer->id) {
            auto owner = *self->restoreOwner_;
            co_await self->endSessionInService(owner.sessionID);
            // Compared again after the wait with the copy taken before it, so an owner recorded in
            // between is not wiped out.
            if (self->restoreOwner_ == owner) {
                self->restoreOwner_.reset();
            }
        }
    });
}

} // namespace VantrelIPC
