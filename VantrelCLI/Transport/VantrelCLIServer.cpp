/*
 * Serves command requests arriving on a unix-domain socket, with its state kept on the main actor.
 * start() takes the lease on the path, creates the listener and waits for it to report ready;
 * listener callbacks reach the server through onListenerEvent, which drops those of a listener no
 * longer in use. A connection then goes through accept, handleMessage, serve and serveRequest,
 * which sends one reply or, for a watch, hands over to streamChanges to poll the service and send
 * the differences. Callbacks and timers hold weak references, and both stop() and the destructor
 * tear down through letGo before giving up the lease.
 */
#include "VantrelCLI/Transport/VantrelCLIServer.hpp"

#include "VantrelCLI/Model/WireCoding.hpp"
#include "VantrelCLI/Reply/CLIJSON.hpp"
#include "VantrelCLI/Reply/CLIProtocol.hpp"

#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <vector>

namespace VantrelCLI {

using Concurrency::CancellationError;
using Concurrency::MainActor;
using Concurrency::Task;

namespace {

// What a stopped server lets go of, in the order it lets go.
struct ServerHoldings {
    std::shared_ptr<NWListener> listener;
    std::optional<Concurrency::CheckedContinuation<void>> startup;
    std::vector<std::shared_ptr<VantrelCLIServer::Peer>> peers;
};

void letGo(ServerHoldings holdings) {
    // The handlers go before cancel(), so that the cancellation is not reported back to a server
    // that is already letting go.
    if (holdings.listener) {
        holdings.listener->setStateUpdateHandler(nullptr);
        holdings.listener->setNewConnectionHandler(nullptr);
        holdings.listener->cancel();
    }
    if (holdings.startup) {
        holdings.startup->resumeThrowing(CLITransport::unavailable());
    }
    // Closing a peer can lead through onClose to handleClose, which erases from peers_. Walking
    // this separate vector keeps that erasure from disturbing the loop, and its shared pointers
    // keep each peer alive meanwhile.
    for (const auto& peer : holdings.peers) {
        peer->work.cancel();
        peer->connection->close(CLITransport::disconnected());
    }
}

// The reply to a message that is not a request: nobody's id can be read from it.
CLIResponse unreadableMessageReply() {
    // With no request there is no client version to take a minimum with, so the server's own
    // version is used.
    CLIResponse reply;
    reply.protocolVersion = CLIProtocol::version;
    reply.requestId = Foundation::UUID(Foundation::UUID::Bytes{});
    reply.error = CLITransport::invalidMessage();
    return reply;
}

// The `operation` text of a request when it names no operation; a missing one reads as "status".
std::optional<std::string> unknownOperation(const nlohmann::json& request) {
    // Returns nothing for a known or missing operation, so a value means the request must be
    // refused. A value that is not a string is given back as its JSON text: {"operation": 7}
    // yields "7".
    auto operation = request.find("operation");
    if (operation == request.end()) {
        return std::nullopt;
    }
    if (operation->is_string()) {
        const auto& text = operation->get_ref<const std::string&>();
        if (fromRawValue<CLIOperation>(text)) {
            return std::nullopt;
        }
        return text;
    }
    return operation->dump();
}

// Lets differs() choose at compile time whether a field has an absence of its own to look at,
// besides that of the whole state.
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

// One field of two states differs; an absent state's field counts as absent, like an absent optional field.
template <class Get>
bool differs(const std::optional<CLIState>& before, const std::optional<CLIState>& after, Get get) {
    using Field = std::remove_cvref_t<decltype(get(std::declval<const CLIState&>()))>;
    auto absent = [&get](const std::optional<CLIState>& state) {
        if constexpr (IsOptional<Field>::value) {
            return !state || !get(*state).has_value();
        } else {
            return !state.has_value();
        }
    };
    // Two absent fields are equal, and one absent against one present is a difference. This must
    // come before the comparison below, which dereferences both states.
    if (absent(before) || absent(after)) {
        return absent(before) != absent(after);
    }
    return !wire::sameValue(get(*before), get(*after));
}

// The kinds of change between two watched states, in ascending order.
std::set<std::string> changedKinds(const std::optional<CLIState>& before,
                                   const std::optional<CLIState>& after) {
    // The set both removes duplicates and sorts, which fixes the order of the names in an event.
    // It can come back empty when two states differ only in something not compared here, such as
    // the revision.
    std::set<std::string> kinds;
    auto note = [&kinds](bool changed, const char* kind) {
        if (changed) {
            kinds.insert(kind);
        }
    };
    // A changed order of recent windows counts as a window change even when the windows themselves
    // are the same; desktops are treated likewise below.
    note(differs(
             before, after, [](const CLIState& s) -> const auto& { return s.windows; }) ||
             differs(
                 before, after, [](const CLIState& s) -> const auto& { return s.recentWindowIds; }),
         "window");
    note(differs(
             before, after, [](const CLIState& s) -> const auto& { return s.desktops; }) ||
             differs(
                 before, after, [](const CLIState& s) -> const auto& { return s.recentDesktopIds; }),
         "desktop");
    note(differs(
             before, after, [](const CLIState& s) -> const auto& { return s.displays; }) ||
             differs(
                 before, after, [](const CLIState& s) -> const auto& { return s.focusedDisplayId; }),
         "display");
    note(differs(
             before, after, [](const CLIState& s) -> const auto& { return s.groups; }),
         "group");
    note(differs(
             before, after, [](const CLIState& s) -> const auto& { return s.layouts; }) ||
             differs(
                 before, after, [](const CLIState& s) -> const auto& { return s.layoutPaused; }),
         "layout");
    note(differs(
             before, after, [](const CLIState& s) -> const auto& { return s.mode; }),
         "mode");
    return kinds;
}

// Builds the event name of a change: desktop and window together give "desktop,window", and an
// empty set gives an empty text.
std::string joined(const std::set<std::string>& kinds) {
    std::string text;
    for (const auto& kind : kinds) {
        text += (text.empty() ? "" : ",") + kind;
    }
    return text;
}

// Spares the field-by-field comparison when nothing moved. Two absent states count as the same
// revision, an absent and a present one do not.
bool sameRevision(const std::optional<CLIState>& before, const std::optional<CLIState>& after) {
    if (!before || !after) {
        return before.has_value() == after.has_value();
    }
    return before->revision == after->revision;
}

} // namespace

VantrelCLIServer::VantrelCLIServer(std::shared_ptr<VantrelCommandService> service, std::string socketPath,
                                   RequestHandled onRequestHandled)
    : service_(std::move(service)), socketPath_(std::move(socketPath)),
      onRequestHandled_(std::move(onRequestHandled)), trustedUser_(::geteuid()) {
}

// The constructor is private, hence the plain new instead of make_shared. The server must be owned
// by a shared_ptr, because start() calls shared_from_this() and the callbacks rely on
// weak_from_this().
std::shared_ptr<VantrelCLIServer> VantrelCLIServer::make(std::shared_ptr<VantrelCommandService> service,
                                                         std::string socketPath,
                                                         RequestHandled onRequestHandled) {
    return std::shared_ptr<VantrelCLIServer>(
        new VantrelCLIServer(std::move(service), std::move(socketPath), std::move(onRequestHandled)));
}

VantrelCLIServer::~VantrelCLIServer() {
    // Behind one pointer: moved into the main queue's job, the holdings (an optional continuation among them) made
    // the optimiser warn that the moved-from payload may be read uninitialised.
    auto holdings = std::make_shared<ServerHoldings>(ServerHoldings{std::move(listener_), std::move(startup_), {}});
    for (auto& [id, peer] : peers_) {
        holdings->peers.push_back(peer);
    }
    // The job owns everything it touches and never refers to the server, whose members are gone by
    // the time a queued job runs. The lease is released last, so the path stays claimed until the
    // listener has been cancelled.
    auto tearDown = [holdings = std::move(holdings), lease = std::move(lease_)]() mutable {
        letGo(std::move(*holdings));
        if (lease) {
            lease->release();
        }
    };
    if (MainActor::isIsolated()) {
        tearDown();
    } else {
        Foundation::DispatchQueue::main().async(std::move(tearDown));
    }
}

void VantrelCLIServer::stop() {
    // The members are emptied before anything is cancelled or resumed. A listener event still
    // queued then fails the identity check in onListenerEvent, and a second stop() finds nothing
    // left to do.
    ServerHoldings holdings{std::exchange(listener_, nullptr), std::exchange(startup_, std::nullopt), {}};
    for (auto& [id, peer] : peers_) {
        holdings.peers.push_back(peer);
    }
    letGo(std::move(holdings));
    peers_.clear();
    if (lease_) {
        lease_->release();
        lease_ = nullptr;
    }
}

// Listener callbacks arrive on the listener's own queue, so each is passed on to the main queue.
// By the time it runs there the server may be gone, stopped or started again with another
// listener; comparing the pointers, not just testing for a listener, tells the last case apart.
template <class Event>
void VantrelCLIServer::onListenerEvent(const std::weak_ptr<VantrelCLIServer>& server,
                                       const std::weak_ptr<NWListener>& listener, Event event,
                                       std::shared_ptr<NWConnection> dropped) {
    Foundation::DispatchQueue::main().async(
        [server, listener, event = std::move(event), dropped = std::move(dropped)]() mutable {
            auto self = server.lock();
            auto reporting = listener.lock();
            if (self && reporting && self->listener_ == reporting) {
                event(*self);
            } else if (dropped) {
                // A new connection that no server will take over is cancelled here, so that its
                // client is not left waiting.
                dropped->cancel();
            }
        });
}

Task<void> VantrelCLIServer::start() {
    // listener_ is set before the listener is ready, so a second call during a pending start
    // returns without waiting for readiness.
    if (listener_) {
        co_return;
    }
    // Keeps the server alive across the waits below, while the listener's handlers get only weak
    // references: the server owns the listener, and a strong one would close a cycle.
    auto self = shared_from_this();
    // The lease comes before the listener is made on the same path. If it is refused, the
    // exception leaves with listener_ still null and nothing to undo.
    lease_ = std::make_unique<CLISocketLease>(socketPath_);
    auto parameters = NWParameters::tcp();
    parameters.requiredLocalEndpoint = NWEndpoint::unix(socketPath_);
    std::shared_ptr<NWListener> listener;
    try {
        listener = NWListener::make(parameters, NWEndpoint::Port::any());
    } catch (...) {
        // No listener exists yet, so only the lease has to be undone; a later start() can then try
        // the path again.
        lease_->release();
        lease_ = nullptr;
        throw;
    }
    listener_ = listener;
    std::weak_ptr<VantrelCLIServer> weakServer = self;
    std::weak_ptr<NWListener> weakListener = listener;
    listener->setNewConnectionHandler([weakServer, weakListener](std::shared_ptr<NWConnection> connection) {
        onListenerEvent(
            weakServer, weakListener, [connection](VantrelCLIServer& server) { server.accept(connection); },
            connection);
    });
    listener->setStateUpdateHandler([weakServer, weakListener](NWListener::State state) {
        onListenerEvent(weakServer, weakListener, [state = std::move(state)](VantrelCLIServer& server) {
            server.handleListenerState(state);
        });
    });

    auto timer = Concurrency::spawn(MainActor::shared(), [weakServer]() -> Task<void> {
        try {
            co_await Concurrency::sleep(startTimeout);
        } catch (const CancellationError&) {
            co_return;
        }
        auto server = weakServer.lock();
        // A continuation still stored means the listener has not become ready in time. stop() then
        // resumes it with the error, which ends the wait in start().
        if (server && server->startup_) {
            server->stop();
        }
    });

    std::exception_ptr failure;
    try {
        auto waitForReady = [&]() -> Task<void> {
            // Made apart from the await: temporaries inside an awaited expression trip the compiler.
            auto ready = Concurrency::withCheckedThrowingContinuation<void>(
                [&](Concurrency::CheckedContinuation<void> continuation) {
                    MainActor::assertIsolated();
                    // The continuation is stored before the listener starts, so that a ready or
                    // failed state always finds it in place.
                    startup_ = continuation;
                    listener->start(std::make_shared<Foundation::DispatchQueue>(
                        "VantrelCLI.listener", Foundation::QualityOfService::userInitiated));
                },
                "start()");
            co_await std::move(ready);
        };
        // Giving up always goes through stop(), so a cancelled caller sees "app_not_running" like every
        // other.
        auto onCancel = [weakServer] {
            // stop() changes main-actor state, so the cancellation handler queues it there instead
            // of calling it directly.
            Foundation::DispatchQueue::main().async([weakServer] {
                if (auto server = weakServer.lock()) {
                    server->stop();
                }
            });
        };
        co_await Concurrency::withTaskCancellationHandler(waitForReady, onCancel);
    } catch (...) {
        // The error is kept rather than thrown at once, so that the timer is cancelled on success
        // and failure alike.
        failure = std::current_exception();
    }
    timer.cancel();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void VantrelCLIServer::handleListenerState(const NWListener::State& state) {
    switch (state.kind) {
    case NWListener::State::Kind::ready:
        ::chmod(socketPath_.c_str(), 0600);
        // Taking the continuation out ensures it is resumed only once, and leaves startup_ empty,
        // which tells the timer that there is nothing left to give up on.
        if (auto startup = std::exchange(startup_, std::nullopt)) {
            startup->resume();
        }
        break;
    case NWListener::State::Kind::failed:
    case NWListener::State::Kind::cancelled:
        // This also applies after a successful start: a listener that fails later takes its peers
        // and the lease down with it, and start() may then be called anew.
        stop();
        break;
    case NWListener::State::Kind::setup:
    case NWListener::State::Kind::waiting:
        // A listener that keeps waiting is ended by the start timer.
        break;
    }
}

void VantrelCLIServer::accept(std::shared_ptr<NWConnection> connection) {
    // Another user's process is not served: commands act on this user's windows.
    if (peers_.size() >= maximumPeers || connection->peerUserID() != std::optional<uid_t>(trustedUser_)) {
        // Refused without a reply. With 32 peers held the 33rd is turned away, and so is a
        // connection whose user id cannot be told, since an empty optional never equals a present
        // one.
        connection->cancel();
        return;
    }
    auto peer = std::make_shared<Peer>();
    peer->connection = CLIConnection::make(std::move(connection));
    peer->connection->holdInputBeyondUnsentBytes(maximumUnsentEventBytes);
    peers_.emplace(peer->id, peer);
    // The peer owns the connection and the connection owns these handlers, so strong references
    // here would keep all of them alive for good.
    std::weak_ptr<VantrelCLIServer> weakServer = weak_from_this();
    std::weak_ptr<Peer> weakPeer = peer;
    peer->connection->onClose = [weakServer, weakPeer](CLIError) {
        auto server = weakServer.lock();
        auto current = weakPeer.lock();
        if (server && current) {
            server->handleClose(current);
        } else if (current) {
            // The server is gone and no longer keeps a list of peers, but the peer's task must
            // still be told to end.
            current->work.cancel();
        }
    };
    peer->connection->onMessage = [weakServer, weakPeer](Foundation::Data body) {
        auto server = weakServer.lock();
        auto current = weakPeer.lock();
        if (server && current) {
            server->handleMessage(body, current);
        }
    };
    // Started only once both handlers are set and the peer is listed, so that no message or close
    // goes unnoticed.
    peer->connection->start();
    peer->firstRequestTimer = closeLater(peer, true);
}

Concurrency::TaskHandle<void> VantrelCLIServer::closeLater(const std::shared_ptr<Peer>& peer,
                                                           bool whileIdle) {
    return Concurrency::spawn(MainActor::shared(),
                              [weakPeer = std::weak_ptr<Peer>(peer), whileIdle]() -> Task<void> {
                                  // Nearly always cancelled: without a thrown error.
                                  if (!co_await Concurrency::trySleep(idleTimeout)) {
                                      co_return;
                                  }
                                  auto peer = weakPeer.lock();
                                  // The first-request timer is not cancelled when a request
                                  // arrives; it runs out, sees that work is set and does nothing,
                                  // so a watch may outlast 30 s. After an answer whileIdle is
                                  // false and the close is unconditional.
                                  if (peer && !(whileIdle && peer->work)) {
                                      peer->connection->close(CLITransport::timeout());
                                  }
                              });
}

void VantrelCLIServer::handleMessage(const Foundation::Data& body, const std::shared_ptr<Peer>& peer) {
    if (peer->work) {
        // One request per connection: a second one ends it, unanswered.
        peer->connection->close(CLITransport::invalidMessage());
        return;
    }
    // A request of the writer's shape names a known operation, if any: it is served as read.
    if (auto plain = CLIJSON::readPlainMessage<CLIRequest>(body.view())) {
        serve(peer, std::move(*plain), std::nullopt);
        return;
    }
    std::optional<nlohmann::json> message;
    std::optional<CLIRequest> request;
    // Parsing and decoding share one try, and what is left set tells them apart: no message means
    // the text did not parse, a message without a request means it was not an object or did not
    // decode.
    try {
        message = CLIJSON::parseMessage(body.view());
        if (message->is_object()) {
            request = CLIJSON::decoder().decodeValue<CLIRequest>(*message);
        }
    } catch (const std::exception&) {
    }
    if (!request) {
        // Text that is no JSON object is told why before the close (under no one's id), rather than seeing
        // the connection drop; an object that is no request is closed unanswered.
        if (!message || !message->is_object()) {
            sendReply(*peer, unreadableMessageReply());
        }
        peer->connection->close(CLITransport::invalidMessage());
        return;
    }
    if (auto operation = unknownOperation(*message)) {
        // The request is copied, not moved: errorReply reads it in the same call, and the order in
        // which arguments are evaluated is not fixed. The refusal still passes through
        // serveRequest, so it is reported and timed like other replies.
        serve(peer, *request,
              VantrelCommandService::errorReply(
                  *request, CLIError("invalid_request", "Unknown CLI operation.", std::move(*operation))));
        return;
    }
    serve(peer, std::move(*request), std::nullopt);
}

void VantrelCLIServer::serve(const std::shared_ptr<Peer>& peer, CLIRequest request,
                             std::optional<CLIResponse> reply) {
    // Setting work marks the connection as having had its request, which handleMessage and the
    // first-request timer both check.
    peer->work = Concurrency::spawn(
        MainActor::shared(),
        [weakServer = weak_from_this(), weakPeer = std::weak_ptr<Peer>(peer), request = std::move(request),
         reply = std::move(reply)]() mutable -> Task<void> {
            co_await serveRequest(weakServer, weakPeer, std::move(request), std::move(reply));
        });
}

void VantrelCLIServer::handleClose(const std::shared_ptr<Peer>& peer) {
    peer->work.cancel();
    peer->firstRequestTimer.cancel();
    peer->answeredTimer.cancel();
    // Frees the place for another connection. The onClose handler holds its own reference, so the
    // peer outlives this erase.
    peers_.erase(peer->id);
}

bool VantrelCLIServer::sendReply(Peer& peer, const CLIResponse& reply) {
    if (peer.connection->isClosed()) {
        return false;
    }
    try {
        // The return value tells streamChanges whether to go on. A CLIError closes the connection
        // with that same error, anything else as a disconnection.
        peer.connection->send(reply);
        return true;
    } catch (const CLIError& error) {
        peer.connection->close(error);
    } catch (...) {
        peer.connection->close(CLITransport::disconnected());
    }
    return false;
}

Task<void> VantrelCLIServer::serveRequest(std::weak_ptr<VantrelCLIServer> weakServer,
                                          std::weak_ptr<Peer> weakPeer, CLIRequest request,
                                          std::optional<CLIResponse> reply) {
    // These strong references last until the coroutine ends, so a running watch keeps the server
    // alive until its connection closes or stop() cancels the task.
    auto server = weakServer.lock();
    auto peer = weakPeer.lock();
    if (!server || !peer) {
        co_return;
    }
    const double started = Foundation::ProcessInfo::processInfo().systemUptime();
    if (reply) {
        // A prepared reply gets the lower of the two versions: were the client at 3 and the server
        // at 2, it would carry 2.
        reply->protocolVersion = std::min(request.protocolVersion, CLIProtocol::version);
    } else {
        reply = co_await server->service_->respond(request);
    }
    if (server->onRequestHandled_) {
        // Called once per request and before the reply is sent, so the time leaves out the
        // sending. The later polls of a watch are not reported.
        server->onRequestHandled_(request, *reply,
                                  Foundation::ProcessInfo::processInfo().systemUptime() - started);
    }
    // A watch whose first answer is an error gets that single reply and no stream.
    if (request.operation == CLIOperation::watch && !reply->error) {
        co_await server->streamChanges(peer, request, std::move(*reply));
    } else {
        sendReply(*peer, *reply);
    }
    if (!peer->connection->isClosed()) {
        peer->answeredTimer = closeLater(peer, false);
    }
}

Task<void> VantrelCLIServer::streamChanges(std::shared_ptr<Peer> peer, CLIRequest request,
                                           CLIResponse first) {
    // The baseline for the first comparison, copied before the snapshot goes out with cursor 0.
    std::optional<CLIState> previous = first.state;
    first.event = "snapshot";
    first.cursor = 0;
    if (!sendReply(*peer, first)) {
        co_return;
    }
    std::uint64_t counter = 0;
    // A reference into the coroutine's own copy of the request, valid across the waits as long as
    // the request is not moved away.
    const auto& wanted = request.arguments.events;
    while (!Concurrency::isCancelled() && !peer->connection->isClosed()) {
        try {
            co_await Concurrency::sleep(watchInterval);
        } catch (const CancellationError&) {
            peer->connection->close(CLITransport::disconnected());
            co_return;
        }
        // Not asked while the watcher's events wait untaken: what changes meanwhile comes in the next one.
        if (peer->connection->isBackedUp()) {
            continue;
        }
        auto next = co_await service_->respond(request);
        if (next.error) {
            sendReply(*peer, next);
            // An error ends the watch but not the connection at once; serveRequest then sets the
            // 30 s timer that closes it.
            co_return;
        }
        if (sameRevision(previous, next.state)) {
            continue;
        }
        auto kinds = changedKinds(previous, next.state);
        // Moved on before the filter, so a change the watcher did not ask for is not reported with
        // a later one. If only "window" is wanted, a mode change passes silently and the next
        // window change arrives as "window", not "mode,window".
        previous = next.state;
        // An empty list of wanted kinds lets each new revision through. Otherwise one match is
        // enough, and the event still names all the kinds that changed.
        if (!wanted.empty() && std::none_of(wanted.begin(), wanted.end(), [&kinds](const std::string& kind) {
                return kinds.contains(kind);
            })) {
            continue;
        }
        // Counted only for events about to be sent, so changes filtered out leave no gap: the
        // first event after the snapshot is 1, the next 2.
        next.cursor = ++counter;
        next.event = joined(kinds);
        if (!sendReply(*peer, next)) {
            co_return;
        }
    }
}

} // namespace VantrelCLI
