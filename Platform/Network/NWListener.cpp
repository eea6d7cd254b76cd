/*
 * Listens on a local stream socket and passes accepted connections to a handler, working on the
 * queue given to `start`. `start` hops to that queue to bind, listen and arm a read source, which
 * then drives `acceptPending` as peers arrive. Failure and cancellation after the start both go
 * through `endOnQueue`, which releases source and socket. The mutex guards what callers touch from
 * other threads: the queue, the early-cancel flag and the connection handler.
 */
#include "Platform/Network/NWListener.hpp"

#include "Platform/Foundation/Files/FileDescriptor.hpp"
#include "Platform/Network/LocalSocketRegistry.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <set>

using Network::detail::LocalSocketRegistry;

namespace {
struct HeldPaths {
    std::mutex mutex;
    std::set<std::string> paths;
};
// Allocated once and never deleted, so it stays usable while other statics are destroyed at exit.
HeldPaths& heldPaths() {
    static auto* held = new HeldPaths();
    return *held;
}
bool isHeldWaiting(const std::string& path) {
    auto& held = heldPaths();
    std::lock_guard lock(held.mutex);
    return held.paths.count(path) != 0;
}
} // namespace

// Consulted only when a listener starts on its queue, so a change affects later starts, not a
// listener already ready or waiting.
void NWListener::keepListenersWaiting(const std::string& path, bool keep) {
    auto& held = heldPaths();
    std::lock_guard lock(held.mutex);
    if (keep) {
        held.paths.insert(path);
    } else {
        held.paths.erase(path);
    }
}

NWListener::NWListener(NWParameters parameters) : parameters_(std::move(parameters)) {
}

std::shared_ptr<NWListener> NWListener::make(NWParameters parameters, NWEndpoint::Port port) {
    const auto& local = parameters.requiredLocalEndpoint;
    // Refusing a missing endpoint or empty path here lets `startOnQueue` dereference the endpoint
    // unchecked.
    if (!local || local->kind() != NWEndpoint::Kind::unix || local->path().empty() ||
        port != NWEndpoint::Port::any()) {
        throw NWError::posix(EINVAL);
    }
    return std::shared_ptr<NWListener>(new NWListener(std::move(parameters)));
}

// The accept source holds the listener only weakly, so dropping the last owner gets here without
// `cancel()`. After `endOnQueue` both members are null and nothing is released twice.
NWListener::~NWListener() {
    if (acceptSource_) {
        acceptSource_->cancel();
    }
    if (socket_) {
        LocalSocketRegistry::shared().leave(registryID_, socket_->get());
    }
}

NWListener::State NWListener::state() const {
    return states_.current();
}

void NWListener::setStateUpdateHandler(std::function<void(State)> handler) {
    states_.setHandler(std::move(handler));
}

void NWListener::setNewConnectionHandler(std::function<void(std::shared_ptr<NWConnection>)> handler) {
    std::lock_guard lock(mutex_);
    newConnectionHandler_ = std::move(handler);
}

void NWListener::start(std::shared_ptr<Foundation::DispatchQueue> queue) {
    {
        std::lock_guard lock(mutex_);
        // A second start, a start after an early cancel and a null queue are silently ignored.
        if (queue_ || cancelledBeforeStart_ || !queue) {
            return;
        }
        queue_ = queue;
    }
    queue->async([self = shared_from_this()] { self->startOnQueue(); });
}

void NWListener::cancel() {
    std::shared_ptr<Foundation::DispatchQueue> queue;
    {
        std::lock_guard lock(mutex_);
        if (!queue_) {
            // Without a queue there is nowhere to report, so the state is just recorded, and the
            // flag turns a later `start` into a no-op.
            cancelledBeforeStart_ = true;
            states_.record(State::cancelled());
            return;
        }
        queue = queue_;
    }
    queue->async([self = shared_from_this()] { self->endOnQueue(State::cancelled()); });
}

void NWListener::startOnQueue() {
    if (ended_) {
        return;
    }
    const auto& path = parameters_.requiredLocalEndpoint->path();
    // Returns with no socket and `ended_` still false, so a later `cancel()` still reports
    // `cancelled`.
    if (isHeldWaiting(path)) {
        states_.report(State::waiting(NWError::posix(ENETDOWN)));
        return;
    }
    sockaddr_un address{};
    socklen_t length = 0;
    if (!Network::detail::socketAddress(path, address, length)) {
        endOnQueue(State::failed(NWError::posix(ENAMETOOLONG)));
        return;
    }
    auto socket = std::make_shared<Foundation::FileDescriptor>(
        ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // The chain stops at the first failing call, before a later one can overwrite `errno`; a path
    // that already exists, for example, makes `bind` fail with `EADDRINUSE`.
    if (!socket->isValid() ||
        ::bind(socket->get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(socket->get(), SOMAXCONN) != 0) {
        endOnQueue(State::failed(NWError::posix(errno)));
        return;
    }
    socket_ = std::move(socket);
    registryID_ = LocalSocketRegistry::shared().enrollListener(socket_->get());
    acceptSource_ = Foundation::DispatchSource::makeReadSource(socket_->get(), *queue_);
    acceptSource_->runShortHandlersWhereSeen();
    // A strong capture would form a cycle: listener, source, handler, listener.
    acceptSource_->setEventHandler([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->acceptPending();
        }
    });
    // The body is empty because the captures matter: they keep the descriptor open and the queue
    // alive while the source still holds this handler, even after `socket_` is reset.
    acceptSource_->setCancelHandler([socket = socket_, queue = queue_] {});
    acceptSource_->resume();
    states_.report(State::ready());
}

void NWListener::acceptPending() {
    if (ended_) {
        return;
    }
    auto& registry = LocalSocketRegistry::shared();
    while (true) {
        std::uint64_t id = 0;
        LocalSocketRegistry::AcceptedNames names;
        bool moreOfOurs = false;
        int accepted = registry.accept(registryID_, socket_->get(), id, names, moreOfOurs);
        if (accepted < 0) {
            int error = errno;
            // These concern a single attempt, so the loop tries again.
            if (error == EINTR || error == ECONNABORTED) {
                continue;
            }
            // Anything but "nothing pending" would wake the listener again at once: it fails instead.
            if (error != EAGAIN && error != EWOULDBLOCK) {
                endOnQueue(State::failed(NWError::posix(error)));
            }
            return;
        }
        auto connection =
            NWConnection::accepted(accepted, id, NWEndpoint::unix(std::move(names.peer)), names.local);
        std::function<void(std::shared_ptr<NWConnection>)> handler;
        {
            // Copied under the lock but called outside it, so the handler may itself call
            // `setNewConnectionHandler` without deadlocking.
            std::lock_guard lock(mutex_);
            handler = newConnectionHandler_;
        }
        if (handler) {
            handler(std::move(connection));
        } else {
            connection->cancel();
        }
        // The source watches again once this returns, and reports any connection still waiting: asking
        // now would mostly find none.
        if (!moreOfOurs) {
            return;
        }
    }
}

// `cancelled` is final, while `failed` may still be followed by it: a failure and then a cancel
// report both, but a second failure is dropped.
void NWListener::endOnQueue(State final) {
    if (state().kind == State::Kind::cancelled) {
        return;
    }
    bool wasEnded = std::exchange(ended_, true);
    if (acceptSource_) {
        acceptSource_->cancel();
        acceptSource_ = nullptr;
    }
    if (socket_) {
        // The registry needs the descriptor's number, so this comes before the socket is let go.
        LocalSocketRegistry::shared().leave(registryID_, socket_->get());
        socket_ = nullptr;
    }
    if (!wasEnded || final.kind == State::Kind::cancelled) {
        states_.report(std::move(final));
    }
}
