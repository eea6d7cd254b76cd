/*
 * Sends layout commands to a local socket over one shared connection and pairs each answer with
 * the task waiting for it. The operations go through expect() to request(), which opens a
 * connection if there is none, records a continuation in pending_ and a deadline in deadlines_,
 * and then sends. handleMessage resumes the continuation whose id the response carries. A timeout,
 * a cancelled caller, a failed send or an unusable response closes the connection instead, and
 * handleClose then fails whatever is still pending. This state has no lock: it relies on being
 * used on the main actor.
 */
#include "VantrelIPC/Client/VantrelClient.hpp"

#include "VantrelIPC/Protocol/IPCProtocol.hpp"
#include "VantrelIPC/Protocol/IPCRequest.hpp"
#include "VantrelIPC/Protocol/IPCResponse.hpp"
#include "VantrelIPC/Support/IPCSummaries.hpp"
#include "VantrelIPC/Support/LogTexts.hpp"
#include "VantrelIPC/Transport/VantrelSocketLocation.hpp"

#include "VantrelCLI/Transport/PrivateSocketFolder.hpp"

#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Network/NWConnection.hpp"

#include <unistd.h>

namespace VantrelIPC {

using Concurrency::CancellationError;
using Concurrency::Task;
namespace PrivateSocketFolder = VantrelCLI::PrivateSocketFolder;

// Every line of the client names the request core as its function.
#define CLIENT_LOG(LEVEL, MESSAGE) VANTREL_IPC_LOG(LEVEL, "VantrelIPC/VantrelClient", "request(_:)", MESSAGE)

std::string VantrelClient::requestDescription(const Foundation::UUID& id, const IPCCommand& command) {
    auto session = command.sessionID();
    // A named local, so that the text outlives the view handed to joined(). It stays unused when
    // the command has no session and "none" is printed.
    auto sessionText = session ? session->text() : Foundation::UUID::Text();
    return LogTexts::joined({"request:", id.text(),
                             " command:", IPCSummaries::commandSummary(command, IPCSummaries::Side::client),
                             " session:", session ? sessionText.view() : "none"});
}

// The effective user is read once, here. openConnection compares the owner of the folder and of
// the socket with this stored value, not with the user at the time of the call.
VantrelClient::VantrelClient(std::string socketPath, Concurrency::Duration requestTimeout)
    : socketPath_(std::move(socketPath)), requestTimeout_(requestTimeout), trustedOwner_(::geteuid()) {
}

std::shared_ptr<VantrelClient> VantrelClient::make(std::string socketPath,
                                                   Concurrency::Duration requestTimeout) {
    // make_shared cannot reach the private constructor. The client must be owned by a shared_ptr,
    // because request() calls shared_from_this and the callbacks rely on weak_from_this.
    return std::shared_ptr<VantrelClient>(new VantrelClient(std::move(socketPath), requestTimeout));
}

std::shared_ptr<VantrelClient> VantrelClient::make(Concurrency::Duration requestTimeout) {
    return make(VantrelSocketLocation::defaultPath(), requestTimeout);
}

// This close does not reach handleClose, since the weak reference held by onClose no longer locks
// once the last owner is gone. A running request() holds the client through `self`, so destruction
// waits for it to end.
VantrelClient::~VantrelClient() {
    timeouts_.cancel();
    if (auto connection = connection_) {
        connection->close(VantrelIPCError::disconnected());
    }
}

// Does nothing without a connection or with one already closed. Once handleClose has cleared
// connection_, the next request opens a new connection.
void VantrelClient::close() {
    // Held here: the close handling drops the client's own reference.
    if (auto connection = connection_; connection && !connection->isClosed()) {
        connection->close(VantrelIPCError::disconnected());
    }
}

// Runs one exchange, then decides in one place what the caller gets: the reply, the cancellation
// error or the failure. The steps that can fail sit inside the try block, so each outcome is
// logged with its elapsed time, which includes opening the connection.
Task<IPCReply> VantrelClient::request(IPCCommand command) {
    if (Concurrency::isCancelled()) {
        throw CancellationError();
    }
    // Keeps the client alive while this coroutine is suspended; the caller may drop its own
    // reference meanwhile.
    auto self = shared_from_this();
    Foundation::UUID id;
    auto start = Concurrency::ContinuousClock::now();
    auto description = requestDescription(id, command);
    CLIENT_LOG(debug, LogTexts::joined({"VantrelIPC-Client request started ", description}));

    std::exception_ptr failure;
    std::optional<IPCReply> reply;
    try {
        // A connection counts from the moment it is opened, so a second request sent before it is
        // ready joins it and does not open another.
        auto connection = connection_ ? connection_ : openConnection(description);
        // The captures by reference hold because these locals live in the frame of request(),
        // which stays suspended until the exchange has ended.
        auto exchange = [&]() -> Task<IPCReply> {
            // Catches a cancellation that came after the check at the top, before anything is
            // registered or sent.
            if (Concurrency::isCancelled()) {
                throw CancellationError();
            }
            auto body = [&](Concurrency::CheckedContinuation<IPCReply> continuation) {
                sendRequest(id, command, description, connection, std::move(continuation));
            };
            // Made apart from the await: temporaries inside an awaited expression trip the compiler.
            auto reply =
                Concurrency::withCheckedThrowingContinuation<IPCReply>(std::move(body), "request(_:)");
            co_return co_await std::move(reply);
        };
        // A cancelled caller takes the whole connection down, so its reply can never arrive late.
        auto onCancel = [connection] {
            // The close is moved to the main queue, where the client's state is used, whatever
            // thread cancels the task. The connection may have closed before the block runs, hence
            // the check inside it.
            Foundation::DispatchQueue::main().async([connection] {
                if (!connection->isClosed()) {
                    connection->close(VantrelIPCError::disconnected());
                }
            });
        };
        reply = co_await Concurrency::withTaskCancellationHandler(exchange, onCancel);
        // A reply can arrive just before the cancellation. It is dropped, so that a cancelled task
        // does not return a result.
        if (Concurrency::isCancelled()) {
            throw CancellationError();
        }
    } catch (...) {
        // Kept and not rethrown at once, because cancellation outranks it below.
        failure = std::current_exception();
    }

    auto elapsed = LogTexts::durationText(Concurrency::ContinuousClock::now() - start);
    if (!failure) {
        CLIENT_LOG(debug, LogTexts::joined(
                              {"IPC request completed ", description, " elapsed:", elapsed,
                               " result:", IPCSummaries::replySummary(*reply, IPCSummaries::Side::client)}));
        co_return std::move(*reply);
    }
    // The task is asked, not the error: cancelling closes the connection with `disconnected`, so
    // that is what a cancelled exchange usually ends with. The caller gets CancellationError in
    // its place.
    if (Concurrency::isCancelled()) {
        CLIENT_LOG(debug,
                   "IPC request cancelled " + description + " elapsed:" + elapsed + " result:cancelled");
        throw CancellationError();
    }
    CLIENT_LOG(warning, "IPC request failed " + description + " elapsed:" + elapsed +
                            " result:" + LogTexts::errorText(failure));
    std::rethrow_exception(failure);
}

// Checks the path, then publishes and starts a new connection. Each refusal throws before
// connection_ is touched, so the client stays unconnected and the next request repeats the checks.
std::shared_ptr<IPCConnection> VantrelClient::openConnection(const std::string& description) {
    CLIENT_LOG(verbose, "IPC opening connection " + description);
    // Another user who made the folder first would receive the session and answer it: trust only our own.
    auto folder =
        PrivateSocketFolder::inspectFolder(PrivateSocketFolder::folderOf(socketPath_), trustedOwner_);
    if (folder == PrivateSocketFolder::FolderVerdict::missing) {
        throw VantrelIPCError::unavailable();
    }
    // The socket is inspected only after its folder has passed, and the first reason found is the
    // one logged.
    auto refusal = PrivateSocketFolder::refusal(folder);
    if (!refusal) {
        refusal =
            PrivateSocketFolder::refusal(PrivateSocketFolder::inspectSocket(socketPath_, trustedOwner_));
    }
    if (refusal) {
        CLIENT_LOG(warning,
                   "IPC socket path refused " + description + " path:" + socketPath_ + " reason:" + *refusal);
        throw VantrelIPCError::invalidSocketPath();
    }

    auto connection =
        IPCConnection::make(NWConnection::make(NWEndpoint::unix(socketPath_), NWParameters::tcp()));
    // Set before start(), because handleMessage, handleClose and sendRequest ignore or refuse a
    // connection that is not the current one.
    connection_ = connection;
    // Weak on both sides: the client owns the connection and the connection owns these callbacks,
    // so strong captures would form a cycle that keeps both alive.
    std::weak_ptr<VantrelClient> weakClient = weak_from_this();
    std::weak_ptr<IPCConnection> weakConnection = connection;
    connection->onMessage = [weakClient, weakConnection](Foundation::Data body) {
        auto client = weakClient.lock();
        auto current = weakConnection.lock();
        if (client && current) {
            client->handleMessage(current, body);
        }
    };
    connection->onClose = [weakClient, weakConnection](VantrelIPCError error) {
        if (auto client = weakClient.lock()) {
            client->handleClose(weakConnection.lock(), error);
        }
    };
    connection->start();
    return connection;
}

void VantrelClient::sendRequest(const Foundation::UUID& id, const IPCCommand& command,
                                const std::string& description,
                                const std::shared_ptr<IPCConnection>& connection,
                                Concurrency::CheckedContinuation<IPCReply> continuation) {
    // The connection may have closed since it was chosen. handleClose has then already run, and an
    // entry added now would have nothing left to end it.
    if (connection->isClosed() || connection != connection_) {
        continuation.resumeThrowing(VantrelIPCError::disconnected());
        return;
    }
    // Registered before sending, so that a response, or a close caused by the send itself, finds
    // the entry.
    pending_.emplace(id, Pending{continuation, description});
    // The timeout is the same for each request, so appending keeps the queue sorted. With a
    // timeout of 5 s, requests sent at 0 s and 2 s get deadlines 5 and 7.
    deadlines_.push_back(Deadline{Concurrency::ContinuousClock::now() + requestTimeout_, id});
    // A sleeper already running needs no wake-up: the new deadline is not earlier than the one it
    // waits for.
    if (!timeouts_) {
        timeouts_ = watchTimeouts();
    }
    try {
        connection->send(IPCRequest{IPCProtocol::version, id, command});
    } catch (const std::exception& error) {
        CLIENT_LOG(warning,
                   "IPC request send failed " + description + " error:" + LogTexts::errorText(error));
        // The continuation is not resumed here. The close does that through handleClose, together
        // with the other pending requests, and a continuation may be resumed only once.
        const auto* linkError = dynamic_cast<const VantrelIPCError*>(&error);
        connection->close(linkError != nullptr ? *linkError : VantrelIPCError::invalidMessage());
    }
}

// One sleeper for all the requests, not a timer made and cancelled for each: those cost more than the
// request's own exchange. It sleeps until the oldest pending request's deadline and again while that one was
// answered meanwhile.
Concurrency::TaskHandle<void> VantrelClient::watchTimeouts() {
    return Concurrency::spawn(
        Concurrency::MainActor::shared(),
        [weakClient = weak_from_this(), timeout = requestTimeout_]() -> Task<void> {
            while (true) {
                auto client = weakClient.lock();
                if (!client) {
                    co_return;
                }
                // Afterwards the front deadline, if there is one, belongs to a pending request, so
                // pending_.at() below finds it.
                client->dropAnsweredDeadlines();
                if (client->deadlines_.empty()) {
                    // Emptying the handle lets the next sendRequest start a new sleeper.
                    client->timeouts_ = {};
                    co_return;
                }
                // Copied, because the queue can change and the client can go away during the
                // sleep.
                auto next = client->deadlines_.front();
                if (Concurrency::ContinuousClock::now() >= next.deadline) {
                    CLIENT_LOG(warning, "IPC request timed out " + client->pending_.at(next.id).description +
                                            " timeout:" + LogTexts::durationText(timeout));
                    // Not this request alone: every request on the connection ends with it.
                    if (auto connection = client->connection_) {
                        connection->close(VantrelIPCError::timedOut());
                    }
                    co_return;
                }
                // Released before sleeping, or the sleeper would keep an abandoned client alive
                // until the deadline.
                client.reset();
                // With a timeout of 5 s and requests sent at 0 s and 2 s, the first answered at 1
                // s, the sleeper wakes at 5, finds 7 in front and sleeps again until 7. A sleep
                // cut short ends it without touching timeouts_, which may hold a newer sleeper by
                // then.
                if (!co_await Concurrency::trySleepUntil(next.deadline)) {
                    co_return;
                }
            }
        });
}

// Looks at the front only, so an answered request behind an unanswered one keeps its place for a
// while. With A, B and C sent and B answered first, nothing goes; once A is answered, A and B go
// together.
void VantrelClient::dropAnsweredDeadlines() {
    while (!deadlines_.empty() && !pending_.contains(deadlines_.front().id)) {
        deadlines_.pop_front();
    }
}

void VantrelClient::handleMessage(const std::shared_ptr<IPCConnection>& connection,
                                  const Foundation::Data& body) {
    // A late message from a replaced connection must not be matched against its successor's
    // requests.
    if (connection != connection_) {
        return;
    }
    // Not made before it is read (a default draws a random id), and straight from text of the writer's shape.
    std::optional<IPCResponse> decoded = EnvelopeText::readResponse(body.view());
    // The quick reader gives nothing for text outside its fixed shape, such as a layout state
    // reply. The general decoder then has the last word, and only its failure closes the
    // connection.
    try {
        if (!decoded) {
            decoded = Foundation::JSONDecoder().decode<IPCResponse>(body);
        }
    } catch (const std::exception& error) {
        CLIENT_LOG(warning, "IPC response decoding failed error:" + LogTexts::errorText(error));
        connection->close(VantrelIPCError::invalidMessage());
        return;
    }
    auto& response = *decoded;
    // Checked before the id is looked up, so the request stays in pending_ and fails with
    // `incompatibleVersion` through the close, like the others.
    if (response.version != IPCProtocol::version) {
        CLIENT_LOG(warning, "IPC response version mismatch request:" + response.id.uuidString() +
                                " expected:" + std::to_string(IPCProtocol::version) +
                                " actual:" + std::to_string(response.version));
        connection->close(VantrelIPCError::incompatibleVersion());
        return;
    }
    auto found = pending_.find(response.id);
    if (found == pending_.end()) {
        // A reply nobody waits for: the stream can no longer be trusted to pair replies with requests.
        CLIENT_LOG(warning, "IPC response has no pending request request:" + response.id.uuidString());
        connection->close(VantrelIPCError::invalidMessage());
        return;
    }
    // Taken out of pending_ before it is resumed, so that a close following the resumption cannot
    // resume it again.
    auto entry = std::move(found->second);
    pending_.erase(found);
    dropAnsweredDeadlines();
    // A failure reply ends this request alone; the connection stays open for the others.
    if (const auto* failure = response.reply.as<IPCReply::Failure>()) {
        entry.continuation.resumeThrowing(failure->error);
    } else {
        entry.continuation.resume(std::move(response.reply));
    }
}

// Empties the client's state first and resumes the waiting requests last. A resumed caller may
// send again at once, and must then find no old connection and not be swept into this close.
void VantrelClient::handleClose(const std::shared_ptr<IPCConnection>& connection,
                                const VantrelIPCError& error) {
    if (connection != connection_) {
        return;
    }
    // Holds the connection until the function returns, since this can run inside that connection's
    // own callback.
    auto closing = std::move(connection_);
    connection_ = nullptr;
    auto taken = std::move(pending_);
    // A moved-from map is valid but not guaranteed to be empty.
    pending_.clear();
    CLIENT_LOG(debug, "IPC connection closed result:" + std::string(error.wireText()) +
                          " pendingRequests:" + std::to_string(taken.size()));
    deadlines_.clear();
    timeouts_.cancel();
    timeouts_ = {};
    for (auto& [id, entry] : taken) {
        entry.continuation.resumeThrowing(error);
    }
}

// Failure replies do not get here, as request() throws them. What remains is a reply of another
// kind, such as Success where Boolean was expected. The template is defined in this source, so the
// operations that use it have to stay here too.
template <class Case> Task<Case> VantrelClient::expect(IPCCommand command) {
    auto reply = co_await request(std::move(command));
    if (const auto* expected = std::get_if<Case>(&reply.value)) {
        co_return *expected;
    }
    throw VantrelIPCError::invalidMessage();
}

Task<VantrelLayoutState> VantrelClient::captureLayoutState(std::set<std::uint32_t> windowIDs) {
    auto reply = co_await expect<IPCReply::LayoutState>(IPCCommand::captureLayoutState(std::move(windowIDs)));
    co_return std::move(reply.state);
}

// An empty result is a valid answer, a layout reply without a snapshot, and not an error.
Task<std::optional<std::string>> VantrelClient::captureLayout(VantrelLayoutCapture capture) {
    auto reply = co_await expect<IPCReply::Layout>(IPCCommand::captureLayout(std::move(capture)));
    co_return std::move(reply.snapshot);
}

// The client keeps no record of the restore session: the order of begin, apply, commit and end is
// the caller's to keep.
Task<void> VantrelClient::beginLayoutRestore(Foundation::UUID sessionID) {
    co_await expect<IPCReply::Success>(IPCCommand::beginLayoutRestore(sessionID));
}

Task<void> VantrelClient::endLayoutRestore(Foundation::UUID sessionID) {
    co_await expect<IPCReply::Success>(IPCCommand::endLayoutRestore(sessionID));
}

// Asks once. False is returned as it is, so waiting and asking again are up to the caller.
Task<bool> VantrelClient::isLayoutReady(VantrelRestoreTarget target) {
    auto reply = co_await expect<IPCReply::Boolean>(IPCCommand::isLayoutReady(std::move(target)));
    co_return reply.value;
}

Task<void> VantrelClient::acceptLayoutWindows(VantrelRestoreTarget target,
                                              std::vector<VantrelWindowIdentity> windows) {
    co_await expect<IPCReply::Success>(
        IPCCommand::acceptLayoutWindows(std::move(target), std::move(windows)));
}

Task<void> VantrelClient::applyLayout(VantrelLayoutRestore restore) {
    co_await expect<IPCReply::Success>(IPCCommand::applyLayout(std::move(restore)));
}

Task<void> VantrelClient::applyFloatingStates(VantrelFloatingRestore restore) {
    co_await expect<IPCReply::Success>(IPCCommand::applyFloatingStates(std::move(restore)));
}

// An error such as `timedOut` does not tell whether the commit took effect, because the command
// may have gone out before the connection closed.
Task<void> VantrelClient::commitLayout(VantrelRestoreTarget target) {
    co_await expect<IPCReply::Success>(IPCCommand::commitLayout(std::move(target)));
}

} // namespace VantrelIPC
