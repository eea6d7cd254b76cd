/*
 * Turns the callbacks of connections and listeners into values a coroutine can await. `receive`
 * and `send` suspend on a continuation that the callback resumes, while `StateLog` and
 * `ListeningSocket` pass repeated callbacks through a stream. `ConnectedPair` combines them: a
 * client starts against an open `ListeningSocket`, whose `next()` starts and returns the accepted
 * end. Handlers are set before the start, so that no early state or connection is missed.
 * Connection errors come back as values; a setup that goes wrong throws.
 */
#pragma once

#include "Platform/Concurrency/AsyncStream.hpp"
#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Network/NWConnection.hpp"
#include "Platform/Network/NWListener.hpp"

#include <memory>
#include <optional>
#include <string>

// Awaitable forms of the callbacks, for tests on the main actor.
namespace NetworkTesting {

// What a receive callback was given, without its context. Content is absent when the stream had
// ended or the receive failed, and the last bytes may come together with `isComplete`.
struct Received {
    std::optional<Foundation::Data> content;
    bool isComplete = false;
    std::optional<NWError> error;

    // Absent and empty content both give an empty string; look at `content` to tell them apart.
    std::string text() const { return content ? content->toString() : std::string(); }
};

// Stays suspended until the callback runs, so a minimum the peer never reaches holds the caller
// until the stream ends or the connection is cancelled.
inline Concurrency::Task<Received> receive(const std::shared_ptr<NWConnection>& connection,
                                           std::size_t minimum, std::size_t maximum) {
    auto body = [connection, minimum, maximum](Concurrency::CheckedContinuation<Received> continuation) {
        connection->receive(
            minimum, maximum,
            [continuation](std::optional<Foundation::Data> content,
                           std::optional<NWConnection::ContentContext>, bool isComplete,
                           std::optional<NWError> error) {
                continuation.resume(Received{std::move(content), isComplete, std::move(error)});
            });
    };
    auto received = Concurrency::withCheckedContinuation<Received>(std::move(body), "receive");
    co_return co_await std::move(received);
}

// Gives no value on success, so tests write `EXPECT_FALSE(co_await send(...))`. The context is
// held by reference and the default one is a temporary: await the task in the expression that
// makes it, or keep the context alive until it is done.
inline Concurrency::Task<std::optional<NWError>>
send(const std::shared_ptr<NWConnection>& connection, Foundation::Data content,
     const NWConnection::ContentContext& context = NWConnection::ContentContext::defaultMessage()) {
    auto body = [connection, content = std::move(content),
                 &context](Concurrency::CheckedContinuation<std::optional<NWError>> continuation) mutable {
        // The content is moved out of the lambda, which is why it is `mutable` and good for one
        // call.
        connection->send(
            std::move(content), context, true,
            NWConnection::SendCompletion::contentProcessed(
                [continuation](std::optional<NWError> error) { continuation.resume(std::move(error)); }));
    };
    auto sent = Concurrency::withCheckedContinuation<std::optional<NWError>>(std::move(body), "send");
    co_return co_await std::move(sent);
}

// The states a connection or listener reports, in order.
template <class Object> class StateLog {
public:
    using State = typename Object::State;

    // Takes over the object's single handler slot, so a second log on the same object silences the
    // first. Attach it before the start to hear the first state. The handler holds the stream's
    // continuation and not the log itself.
    explicit StateLog(const std::shared_ptr<Object>& object) {
        auto [stream, continuation] = Concurrency::AsyncStream<State>::makeStream();
        stream_.emplace(std::move(stream));
        object->setStateUpdateHandler([continuation](State state) { continuation.yield(std::move(state)); });
    }

    // The next state that is not `preparing` or `setup`.
    Concurrency::Task<State> next() {
        // Each call uses up states, including the skipped ones, so successive calls walk through
        // the reports in order.
        while (true) {
            auto state = co_await stream_->next();
            if (!state) {
                throw std::runtime_error("no further state");
            }
            if (state->kind != State::Kind::setup && !isPreparing(*state)) {
                co_return *state;
            }
        }
    }

private:
    static bool isPreparing(const State& state) {
        // A listener's `Kind` has no `preparing`, and naming it outright would not compile; the
        // check drops the branch for listeners.
        if constexpr (requires { State::Kind::preparing; }) {
            return state.kind == State::Kind::preparing;
        }
        return false;
    }
    std::optional<Concurrency::AsyncStream<State>> stream_;
};

inline std::shared_ptr<Foundation::DispatchQueue> makeQueue(const std::string& label) {
    return std::make_shared<Foundation::DispatchQueue>(label, Foundation::QualityOfService::userInitiated);
}

// A listener on `path`, ready, whose accepted connections arrive on `accepted` (not yet started).
struct ListeningSocket {
    std::shared_ptr<NWListener> listener;
    std::optional<Concurrency::AsyncStream<std::shared_ptr<NWConnection>>> accepted;

    // Returns once the listener is ready, so a client that connects afterwards finds it listening.
    static Concurrency::Task<ListeningSocket> open(std::string path) {
        auto parameters = NWParameters::tcp();
        parameters.requiredLocalEndpoint = NWEndpoint::unix(path);
        ListeningSocket result;
        result.listener = NWListener::make(parameters);
        auto [stream, continuation] = Concurrency::AsyncStream<std::shared_ptr<NWConnection>>::makeStream();
        result.accepted.emplace(std::move(stream));
        // Set before the start, because a connection accepted without a handler is cancelled.
        result.listener->setNewConnectionHandler([continuation](std::shared_ptr<NWConnection> connection) {
            continuation.yield(std::move(connection));
        });
        StateLog<NWListener> states(result.listener);
        result.listener->start(makeQueue("test.listener"));
        auto state = co_await states.next();
        if (state.kind != NWListener::State::Kind::ready) {
            throw std::runtime_error("the listener did not become ready");
        }
        // Frees the slot for a log the test may attach later.
        result.listener->setStateUpdateHandler(nullptr);
        co_return result;
    }

    // The next accepted connection, started on a queue of its own.
    Concurrency::Task<std::shared_ptr<NWConnection>> next() {
        // The stream wraps the pointer in an optional of its own, which is empty once the stream
        // has ended.
        auto connection = co_await accepted->next();
        if (!connection) {
            throw std::runtime_error("no connection");
        }
        (*connection)->start(makeQueue("test.accepted"));
        co_return *connection;
    }

    // A moved-from object has no listener, so the object that ends up with it is the one that
    // cancels it.
    ~ListeningSocket() {
        if (listener) {
            listener->cancel();
        }
    }
    ListeningSocket() = default;
    // Declaring the destructor suppresses the implicit moves that `co_return` needs, and declaring
    // the moves rules out copies.
    ListeningSocket(ListeningSocket&&) = default;
    ListeningSocket& operator=(ListeningSocket&&) = default;
};

// A client connected to `listening` and its accepted end, both ready, with the client's states after ready.
struct ConnectedPair {
    std::shared_ptr<NWConnection> client;
    std::shared_ptr<NWConnection> server;
    std::shared_ptr<StateLog<NWConnection>> clientStates;

    static Concurrency::Task<ConnectedPair> open(ListeningSocket& listening, std::string path) {
        ConnectedPair pair;
        pair.client = NWConnection::make(NWEndpoint::unix(path), NWParameters::tcp());
        pair.clientStates = std::make_shared<StateLog<NWConnection>>(pair.client);
        // The client starts before the accept is awaited; the other way round there would be no
        // connection to wait for.
        pair.client->start(makeQueue("test.client"));
        pair.server = co_await listening.next();
        // The log skips `preparing`, so this is the outcome of connecting: a waiting or failed
        // client throws. The log then goes on with what follows ready.
        if ((co_await pair.clientStates->next()).kind != NWConnection::State::Kind::ready) {
            throw std::runtime_error("the client did not become ready");
        }
        co_return pair;
    }
};

// Returns without waiting for ready, so sends made straight away may be queued until it connects.
// The other end comes from `ListeningSocket::next`.
inline std::shared_ptr<NWConnection> connect(const std::string& path) {
    auto connection = NWConnection::make(NWEndpoint::unix(path), NWParameters::tcp());
    connection->start(makeQueue("test.client"));
    return connection;
}

} // namespace NetworkTesting
