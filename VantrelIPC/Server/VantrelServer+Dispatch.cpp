/*
 * Carries one decoded request to the layout service and turns the outcome into a reply or an
 * exception. dispatch() checks the request against restoreOwner_, the record of which peer holds
 * the open restore session, then callService() picks the matching service method. Beginning and
 * ending a session set and clear that record around the service calls. Failures are logged here
 * and rethrown, and drainRequests() makes them into replies.
 */
#include "VantrelIPC/Server/VantrelServer.hpp"

#include "VantrelIPC/Support/IPCSummaries.hpp"
#include "VantrelIPC/Support/LogTexts.hpp"

#include "Platform/Concurrency/IsCancellationError.hpp"

namespace VantrelIPC {

using Concurrency::Task;

// The function label is fixed, so lines logged from endSessionInService() carry the dispatch label
// as well.
#define SERVER_LOG(LEVEL, MESSAGE)                                                                           \
    VANTREL_IPC_LOG(LEVEL, "VantrelIPC/VantrelServer", "dispatch(_:peer:)", MESSAGE)

namespace {

// The wire text of a link error, "operationFailed" for anything else; then the error's own description.
std::pair<std::string, std::string> failureTexts(const std::exception_ptr& error) {
    // Rethrowing is the way to learn the type behind an exception_ptr. The link error comes first,
    // because a later handler would lose its wire text.
    try {
        std::rethrow_exception(error);
    } catch (const VantrelIPCError& link) {
        return {std::string(link.wireText()), link.errorDescription()};
    } catch (const std::exception& other) {
        return {"operationFailed", other.what()};
    } catch (...) {
        return {"operationFailed", "unknown error"};
    }
}

} // namespace

Task<IPCReply> VantrelServer::dispatch(IPCRequest request, std::shared_ptr<Peer> peer) {
    // Keeps the server alive while the coroutine is suspended in the service.
    auto self = shared_from_this();
    auto start = Concurrency::ContinuousClock::now();
    auto session = request.command.sessionID();
    auto sessionText = session ? session->text() : Foundation::UUID::Text();
    auto description = LogTexts::joined(
        {"request:", request.id.text(), " peer:", peer->id.text(),
         " command:", IPCSummaries::commandSummary(request.command, IPCSummaries::Side::server),
         " session:", session ? sessionText.view() : "none"});
    SERVER_LOG(debug, LogTexts::joined({"VantrelIPC-Server dispatch started ", description}));

    std::optional<IPCReply> reply;
    std::exception_ptr failure;
    try {
        Concurrency::checkCancellation();
        // Only one session may be open on the whole server, so a begin is refused even from the
        // peer that already owns one. Other commands that name a session must come from the owner
        // with the same id: if peer A holds session S, then B asking with S and A asking with T
        // both get invalidSession. Commands without a session skip both checks.
        if (request.command.as<IPCCommand::BeginLayoutRestore>() != nullptr) {
            if (restoreOwner_) {
                throw VantrelIPCError::restoreInProgress();
            }
        } else if (session && (!restoreOwner_ || restoreOwner_->peerID != peer->id ||
                               restoreOwner_->sessionID != *session)) {
            throw VantrelIPCError::invalidSession();
        }
        reply = co_await callService(request.command, peer);
    } catch (...) {
        failure = std::current_exception();
    }

    auto elapsed = LogTexts::durationText(Concurrency::ContinuousClock::now() - start);
    if (!failure) {
        SERVER_LOG(debug, LogTexts::joined(
                              {"IPC dispatch completed ", description, " elapsed:", elapsed,
                               " result:", IPCSummaries::replySummary(*reply, IPCSummaries::Side::server)}));
        co_return std::move(*reply);
    }
    // A task cancelled while the service was running counts as cancelled whatever error came out,
    // so a closing peer does not fill the log with warnings.
    if (Concurrency::isCancellationError(failure) || Concurrency::isCancelled()) {
        SERVER_LOG(debug,
                   "IPC dispatch cancelled " + description + " elapsed:" + elapsed + " result:cancelled");
    } else {
        auto [result, text] = failureTexts(failure);
        SERVER_LOG(warning, "IPC dispatch failed " + description + " elapsed:" + elapsed +
                                " result:" + result + " error:" + text);
    }
    // The original exception goes on to drainRequests(), which picks the reply for it.
    std::rethrow_exception(failure);
}

Task<IPCReply> VantrelServer::callService(const IPCCommand& command, const std::shared_ptr<Peer>& peer) {
    if (const auto* begin = command.as<IPCCommand::BeginLayoutRestore>()) {
        // Owned before the service is awaited, so no second session opens meanwhile.
        restoreOwner_ = RestoreOwner{peer->id, begin->sessionID};
        // Kept for later because C++ does not allow co_await inside a catch block, and the cleanup
        // has to wait for the service.
        std::exception_ptr failure;
        try {
            co_await handler_->beginLayoutRestore(begin->sessionID);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // The service may have done part of the work before it failed, so it is told to end
            // the session too. The owner is cleared only afterwards, which keeps other begins out
            // until the cleanup is done.
            co_await endSessionInService(begin->sessionID);
            restoreOwner_.reset();
            std::rethrow_exception(failure);
        }
        co_return IPCReply::success();
    }
    if (const auto* end = command.as<IPCCommand::EndLayoutRestore>()) {
        co_await endSessionInService(end->sessionID);
        // Cleared after the service has finished ending the session; clearing it earlier would let
        // a new session begin while the old one is still being undone.
        restoreOwner_.reset();
        co_return IPCReply::success();
    }
    if (const auto* capture = command.as<IPCCommand::CaptureLayoutState>()) {
        // The capture and readiness calls return plain values, so they run to completion without
        // suspending.
        co_return IPCReply::layoutState(handler_->captureLayoutState(capture->windowIDs));
    }
    if (const auto* capture = command.as<IPCCommand::CaptureLayout>()) {
        co_return IPCReply::layout(handler_->captureLayout(capture->capture));
    }
    if (const auto* ready = command.as<IPCCommand::IsLayoutReady>()) {
        co_return IPCReply::boolean(handler_->isLayoutReady(ready->target));
    }
    // These steps have no result of their own and share the success reply at the end; a failure
    // leaves by exception before reaching it.
    if (const auto* accept = command.as<IPCCommand::AcceptLayoutWindows>()) {
        co_await handler_->acceptLayoutWindows(accept->target, accept->windows);
    } else if (const auto* apply = command.as<IPCCommand::ApplyLayout>()) {
        co_await handler_->applyLayout(apply->restore);
    } else if (const auto* floating = command.as<IPCCommand::ApplyFloatingStates>()) {
        co_await handler_->applyFloatingStates(floating->restore);
    } else if (const auto* commit = command.as<IPCCommand::CommitLayout>()) {
        co_await handler_->commitLayout(commit->target);
    }
    co_return IPCReply::success();
}

// Logs a standard exception and goes on, so the callers still reach the line that clears the
// owner. Used for a failed begin, a normal end and a closed peer.
Task<void> VantrelServer::endSessionInService(Foundation::UUID sessionID) {
    try {
        co_await handler_->endLayoutRestore(sessionID);
    } catch (const std::exception& error) {
        // The service promises not to fail here; the session is forgotten either way.
        SERVER_LOG(warning,
                   "IPC ending session failed session:" + sessionID.uuidString() + " error:" + error.what());
    }
}

} // namespace VantrelIPC
