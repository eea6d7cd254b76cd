#include "VantrelCLI/Transport/VantrelCLIClient.hpp"

#include "VantrelCLI/Connection/CLIConnection.hpp"
#include "VantrelCLI/Reply/CLIJSON.hpp"
#include "VantrelCLI/Reply/CLIProtocol.hpp"
#include "VantrelCLI/Transport/PrivateSocketFolder.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Network/NWConnection.hpp"

#include <unistd.h>

namespace VantrelCLI {

using Concurrency::MainActor;
using Concurrency::Task;

namespace {

using Element = CLIResponseStream::Element;
using Continuation = Concurrency::AsyncStream<Element>::Continuation;

// What one request's handlers share; the connection is held by the timer and by the stream's end alone.
struct ClientRequest {
    CLIRequest request;
    Continuation responses;
    Concurrency::TaskHandle<void> timer;
    // The request's frame, sent once the peer has been checked.
    Foundation::Data frame;
};

void endWithError(const Continuation& responses, std::exception_ptr error) {
    responses.yield(Element(std::move(error)));
    responses.finish();
}

template <class Error> void endWithError(const Continuation& responses, const Error& error) {
    endWithError(responses, std::make_exception_ptr(error));
}

// Nothing of the request leaves before the socket proves to be the user's own; none there means nobody
// serves it.
std::optional<CLIError> socketRefusal(const std::string& socketPath, uid_t user) {
    using PrivateSocketFolder::FolderVerdict;
    using PrivateSocketFolder::SocketVerdict;
    auto folder = PrivateSocketFolder::inspectFolder(PrivateSocketFolder::folderOf(socketPath), user);
    if (folder == FolderVerdict::missing) {
        return CLITransport::unavailable();
    }
    if (folder != FolderVerdict::privateFolder) {
        return CLITransport::invalidSocketPath();
    }
    auto socket = PrivateSocketFolder::inspectSocket(socketPath, user);
    if (socket == SocketVerdict::absent) {
        return CLITransport::unavailable();
    }
    if (socket != SocketVerdict::ownSocket) {
        return CLITransport::invalidSocketPath();
    }
    return std::nullopt;
}

void handleResponse(const std::shared_ptr<ClientRequest>& state, CLIConnection& connection,
                    const Foundation::Data& body) {
    CLIResponse response;
    try {
        response = CLIJSON::decodeMessage<CLIResponse>(body.view());
    } catch (...) {
        endWithError(state->responses, std::current_exception());
        connection.close(CLITransport::invalidMessage());
        return;
    }
    if (!CLIProtocol::isSupported(response.protocolVersion) || response.requestId != state->request.id) {
        endWithError(state->responses, CLITransport::invalidMessage());
        connection.close(CLITransport::invalidMessage());
        return;
    }
    state->timer.cancel();
    const bool streams = state->request.operation == CLIOperation::watch && !response.error;
    state->responses.yield(Element(std::move(response)));
    if (streams) {
        return;
    }
    state->responses.finish();
    connection.close(CLITransport::disconnected());
}

} // namespace

Task<std::optional<CLIResponse>> CLIResponseStream::next() {
    auto element = co_await elements_.next();
    if (!element) {
        co_return std::nullopt;
    }
    if (auto* error = std::get_if<std::exception_ptr>(&*element)) {
        std::rethrow_exception(*error);
    }
    co_return std::move(std::get<CLIResponse>(*element));
}

std::shared_ptr<VantrelCLIClient> VantrelCLIClient::make() {
    return std::shared_ptr<VantrelCLIClient>(new VantrelCLIClient());
}

CLIResponseStream VantrelCLIClient::stream(CLIRequest request, std::string socketPath, double timeout) {
    MainActor::assertIsolated();
    auto [elements, responses] = Concurrency::AsyncStream<Element>::makeStream();
    CLIResponseStream stream(std::move(elements));
    const uid_t user = ::geteuid();
    if (auto refusal = socketRefusal(socketPath, user)) {
        endWithError(responses, *refusal);
        return stream;
    }
    auto state = std::make_shared<ClientRequest>();
    state->request = std::move(request);
    state->responses = responses;
    try {
        state->frame = CLIConnection::frame(state->request);
    } catch (...) {
        endWithError(responses, std::current_exception());
        return stream;
    }

    auto connection =
        CLIConnection::make(NWConnection::make(NWEndpoint::unix(std::move(socketPath)), NWParameters::tcp()));
    state->timer = Concurrency::spawn(MainActor::shared(), [connection, timeout]() -> Task<void> {
        // Nearly always cancelled by the answer: without a thrown error, which cost more than the wait.
        if (!co_await Concurrency::trySleep(Concurrency::seconds(timeout))) {
            co_return;
        }
        connection->close(CLITransport::timeout());
    });
    std::weak_ptr<CLIConnection> weakConnection = connection;
    connection->onMessage = [state, weakConnection](Foundation::Data body) {
        if (auto current = weakConnection.lock()) {
            handleResponse(state, *current, body);
        }
    };
    connection->onClose = [state](CLIError error) {
        state->timer.cancel();
        endWithError(state->responses, error);
    };
    connection->onReady = [state, weakConnection, user] {
        auto current = weakConnection.lock();
        if (!current) {
            return;
        }
        // The folder was ours a moment ago; the process behind the socket must be ours too.
        if (current->connection()->peerUserID() != std::optional<uid_t>(user)) {
            current->close(CLITransport::invalidSocketPath());
            return;
        }
        current->sendFrame(std::move(state->frame));
    };
    responses.setOnTermination([state, connection](Concurrency::AsyncStream<Element>::Termination) {
        Foundation::DispatchQueue::main().async([state, connection] {
            state->timer.cancel();
            connection->close(CLITransport::disconnected());
        });
    });
    connection->start();
    return stream;
}

Task<CLIResponse> VantrelCLIClient::send(CLIRequest request, std::string socketPath, double timeout) {
    co_await MainActor::hop();
    auto responses = stream(std::move(request), std::move(socketPath), timeout);
    auto first = co_await responses.next();
    if (!first) {
        throw CLITransport::disconnected();
    }
    co_return std::move(*first);
}

} // namespace VantrelCLI
