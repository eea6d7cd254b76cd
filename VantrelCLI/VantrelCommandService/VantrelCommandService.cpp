/*
 * Takes each request from validation to its reply. Queries and record lookups are answered
 * directly; a mutation is entered in the maps and then runs as two tasks, an admission that picks
 * its queue key and predecessors, and a run that waits for them, executes the command and stores
 * the reply. Admissions finish in the order of submission, chained through `admissionTail_`, while
 * runs on different windows may overlap. The maps are shared by these steps without a lock, so the
 * code relies on the main actor and on where it suspends.
 */
#include "VantrelCLI/VantrelCommandService/VantrelCommandService.hpp"

#include "VantrelCLI/Grammar/VantrelCommandParser.hpp"
#include "VantrelCLI/Reply/CLIProtocol.hpp"

#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Values/Date.hpp"

#include <algorithm>
#include <utility>

namespace VantrelCLI {

using Concurrency::MainActor;
using Concurrency::Task;

namespace {

std::string recordStatus(const CLIResponse& reply) {
    if (!reply.error) {
        return "succeeded";
    }
    return reply.error->code() == "partial_failure" ? "partial" : "failed";
}

// The setFrame requests that may queue on their window alone: one window, no revision condition.
bool mayQueueOnItsWindow(const CLIResolvedCommand& command) {
    // The revision condition can stand in the request or in its spec, and either one rules this
    // out. There must be exactly one window because a key can hold only one.
    const auto& request = command.request;
    return request.operation == CLIOperation::setFrame && !request.ifRevision &&
           !(request.arguments.spec && request.arguments.spec->ifRevision) && command.windows.size() == 1;
}

bool hasActiveDesktop(const CLIResolvedCommand& command) {
    // A command without a desktop counts as not having an active one.
    return command.desktop && command.desktop->active;
}

} // namespace

VantrelCommandService::VantrelCommandService(std::shared_ptr<VantrelCLIEnvironment> environment)
    : environment_(std::move(environment)) {
}

std::shared_ptr<VantrelCommandService>
VantrelCommandService::make(std::shared_ptr<VantrelCLIEnvironment> environment) {
    // `std::make_shared` cannot reach the private constructor. A `shared_ptr` has to own the
    // service, as its tasks are started with `weak_from_this`.
    return std::shared_ptr<VantrelCommandService>(new VantrelCommandService(std::move(environment)));
}

CLIResponse VantrelCommandService::errorReply(const CLIRequest& request, const CLIError& error) {
    CLIResponse reply;
    reply.protocolVersion = CLIProtocol::version;
    reply.requestId = request.id;
    reply.error = error;
    return reply;
}

std::optional<CLIOperationRecord> VantrelCommandService::record(const Foundation::UUID& id) const {
    if (auto found = records_.find(id); found != records_.end()) {
        return found->second;
    }
    return std::nullopt;
}

Task<CLIResponse> VantrelCommandService::respond(CLIRequest request) {
    const auto version = request.protocolVersion;
    auto reply = co_await submit(std::move(request));
    // If the service spoke version 2, a request at version 1 would get 1 back and one at version 3
    // would get 2.
    reply.protocolVersion = std::min(version, CLIProtocol::version);
    co_return reply;
}

Task<CLIResponse> VantrelCommandService::submit(CLIRequest request) {
    std::exception_ptr refusal;
    try {
        VantrelCommandParser::validate(request);
    } catch (...) {
        refusal = std::current_exception();
    }
    if (refusal) {
        co_return errorReply(request, cliError(refusal));
    }

    if (isQuery(request)) {
        std::optional<CLIResponse> answer;
        std::exception_ptr failure;
        try {
            answer = co_await runQuery(request);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            co_return errorReply(request, cliError(failure));
        }
        co_return std::move(*answer);
    }

    if (request.operation == CLIOperation::operation) {
        const auto& wanted = request.arguments.operationId;
        // A request without an identifier ends like one with an unknown identifier. Nothing is
        // pruned here, so a record can be found for as long as it is in the map.
        auto found = wanted ? records_.find(*wanted) : records_.end();
        if (found == records_.end()) {
            co_return errorReply(request,
                                 CLIError("operation_not_found", "The operation is unknown or has expired."));
        }
        CLIResponse reply;
        reply.protocolVersion = CLIProtocol::version;
        reply.requestId = request.id;
        reply.operation = found->second;
        co_return reply;
    }

    co_return co_await submitMutation(std::move(request));
}

Task<CLIResponse> VantrelCommandService::submitMutation(CLIRequest request) {
    // Done before the lookup, so that an identifier whose record has expired counts as new.
    prune();
    const Foundation::UUID id = request.id;
    if (auto stored = requests_.find(id); stored != requests_.end()) {
        if (!(stored->second == request)) {
            co_return errorReply(
                request,
                CLIError("invalid_request", "This request ID was already used with a different payload."));
        }
        if (auto reply = responses_.find(id); reply != responses_.end()) {
            co_return *reply->second;
        }
        if (auto running = pending_.find(id); running != pending_.end()) {
            // The handle is copied before the wait, because finishing the mutation erases the
            // entry that `running` points to. Both callers get the same reply and the command runs
            // once.
            auto task = running->second;
            auto reply = co_await task.value();
            co_return *reply;
        }
    }
    // Tested after the repeats, which need no new place, and before anything is stored, so a
    // refused request leaves no trace and can be sent again under the same identifier.
    if (pending_.size() >= maximumPendingMutations) {
        co_return errorReply(request, CLIError("busy", "The CLI mutation queue is full."));
    }

    // There is no suspension point from here to the wait on `run`, so a repeat of this identifier
    // finds the request, its record and its task together, and admissions are chained in the order
    // of the calls.
    requests_.insert_or_assign(id, request);
    CLIOperationRecord record;
    record.id = id;
    record.status = "queued";
    record.startedAt = Foundation::Date::now();
    records_.insert_or_assign(id, std::move(record));

    auto admission = admit(request);
    auto run =
        Concurrency::spawn(MainActor::shared(),
                           [service = weak_from_this(), environment = environment_, request,
                            admission]() -> Task<std::shared_ptr<const CLIResponse>> {
                               co_return co_await runMutation(service, environment, request, admission);
                           });
    pending_.insert_or_assign(id, run);
    auto reply = co_await run.value();
    co_return *reply;
}

void VantrelCommandService::prune() {
    const auto cutoff = Foundation::Date::now().addingTimeInterval(-finishedRecordLifetime);
    std::vector<Foundation::UUID> expired;
    for (const auto& [id, record] : records_) {
        // A record that has not finished has no `finishedAt` and stays whatever its age. With a
        // lifetime of 600 seconds, one finished 601 seconds ago goes and one finished 599 seconds
        // ago stays. Identifiers are collected first because erasing inside the loop would
        // invalidate its iterator.
        if (record.finishedAt &&
            record.finishedAt->timeIntervalSinceReferenceDate < cutoff.timeIntervalSinceReferenceDate) {
            expired.push_back(id);
        }
    }
    if (expired.empty()) {
        return;
    }
    for (const auto& id : expired) {
        records_.erase(id);
        requests_.erase(id);
        responses_.erase(id);
    }
    // An identifier left behind would count towards the limit on finished records and, if used
    // again since, could get its new record dropped too early.
    std::erase_if(finishedOrder_, [this](const Foundation::UUID& id) { return !records_.contains(id); });
}

// Leaves `finishedOrder_` alone; the caller has already taken the identifier out of it.
void VantrelCommandService::forget(const Foundation::UUID& id) {
    records_.erase(id);
    requests_.erase(id);
    responses_.erase(id);
}

VantrelCommandService::AdmissionTask VantrelCommandService::admit(const CLIRequest& request) {
    // Taken before this admission becomes the tail, which links the admissions into a chain.
    std::optional<AdmissionTask> previous;
    if (admissionTail_) {
        previous = admissionTail_->task;
    }
    // Noted at submission, since the tails may have changed by the time the task looks at them.
    const bool hadSharedTail = mutationTails_.contains(MutationKey::shared());
    auto task = Concurrency::spawn(MainActor::shared(),
                                   [service = weak_from_this(), environment = environment_, request, previous,
                                    hadSharedTail]() -> Task<std::shared_ptr<const Admission>> {
                                       co_return co_await runAdmission(service, environment, request,
                                                                       previous, hadSharedTail);
                                   });
    admissionTail_ = AdmissionTail{request.id, task};
    return task;
}

Task<std::shared_ptr<const VantrelCommandService::Admission>>
VantrelCommandService::runAdmission(std::weak_ptr<VantrelCommandService> service,
                                    std::shared_ptr<VantrelCLIEnvironment> environment, CLIRequest request,
                                    std::optional<AdmissionTask> previous, bool hadSharedTail) {
    // Read and resolved at once, so admissions overlap their reads; reported only in turn.
    std::optional<CLIResolvedCommand> command;
    // Held back until the previous admission is done, so failures keep their turn as well. A
    // handler cannot contain `co_await`, hence the stored exception.
    std::exception_ptr failure;
    try {
        auto state = co_await environment->currentState();
        command.emplace(resolve(request, std::move(state)));
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure of the previous admission belongs to its own request; here only its end matters.
    if (previous) {
        try {
            co_await previous->value();
        } catch (...) {
        }
    }
    auto endTurn = [&service, &request] {
        auto self = service.lock();
        // Clears the tail only if no later admission has taken it over.
        if (self && self->admissionTail_ && self->admissionTail_->id == request.id) {
            self->admissionTail_.reset();
        }
    };
    if (failure) {
        endTurn();
        std::rethrow_exception(failure);
    }

    // Starts from the key that waits for everything; the window key is used only where the checks
    // below allow it.
    MutationKey key = MutationKey::shared();
    if (mayQueueOnItsWindow(*command)) {
        const auto& arguments = request.arguments;
        // Following the window or activating its desktop may switch desktops, which concerns more
        // than one window. Such a request gets a window key only if its desktop is already active.
        // A dry run is exempt.
        const bool needsActiveDesktop = !request.dryRun && (arguments.follow || arguments.activateDesktop);
        if (needsActiveDesktop && (previous || hadSharedTail)) {
            // Whether the desktop is active is known only once the shared work before it is done.
            std::optional<RunTask> sharedRun;
            // Looked up now and not at submission, because the admission just waited for may
            // itself have become the shared tail.
            if (auto self = service.lock()) {
                auto tail = self->mutationTails_.find(MutationKey::shared());
                if (tail != self->mutationTails_.end()) {
                    if (auto running = self->pending_.find(tail->second); running != self->pending_.end()) {
                        sharedRun = running->second;
                    }
                }
            }
            if (sharedRun) {
                try {
                    co_await sharedRun->value();
                } catch (...) {
                }
            }
            try {
                // The first state was read before that work ended, so both it and the command
                // resolved from it may be out of date.
                auto state = co_await environment->currentState();
                command.emplace(resolve(request, std::move(state)));
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                endTurn();
                std::rethrow_exception(failure);
            }
            // Both conditions are tested on the new command; if either fails, the key stays
            // shared.
            if (mayQueueOnItsWindow(*command) && hasActiveDesktop(*command)) {
                key = MutationKey::forWindow(command->windows.front().id);
            }
        } else if (!needsActiveDesktop || hasActiveDesktop(*command)) {
            key = MutationKey::forWindow(command->windows.front().id);
        }
    }

    auto self = service.lock();
    if (!self) {
        throw Concurrency::CancellationError();
    }
    // Earlier mutations on the same window and every shared one; a shared one waits for all. Finished ones
    // are no longer pending and drop out.
    std::vector<RunTask> predecessors;
    auto waitFor = [&](const Foundation::UUID& id) {
        if (auto running = self->pending_.find(id); running != self->pending_.end()) {
            predecessors.push_back(running->second);
        }
    };
    // With tails A on w1, B on w2 and S shared, a new mutation on w1 waits for A and S but not for
    // B, while a new shared one waits for all three. The last mutation per key is enough, as it
    // waits for those before it.
    if (key.isShared()) {
        for (const auto& [tailKey, id] : self->mutationTails_) {
            waitFor(id);
        }
    } else {
        if (auto tail = self->mutationTails_.find(key); tail != self->mutationTails_.end()) {
            waitFor(tail->second);
        }
        if (auto tail = self->mutationTails_.find(MutationKey::shared());
            tail != self->mutationTails_.end()) {
            waitFor(tail->second);
        }
    }
    // Only after the predecessors are gathered: this mutation is itself pending, so registering
    // sooner would make it wait for itself forever. It comes before the turn ends so that the next
    // admission finds it.
    self->mutationTails_.insert_or_assign(key, request.id);
    endTurn();
    co_return std::make_shared<const Admission>(
        Admission{std::move(*command), std::move(key), std::move(predecessors)});
}

Task<std::shared_ptr<const CLIResponse>>
VantrelCommandService::runMutation(std::weak_ptr<VantrelCommandService> service,
                                   std::shared_ptr<VantrelCLIEnvironment> environment, CLIRequest request,
                                   AdmissionTask admission) {
    std::shared_ptr<const Admission> admitted;
    std::optional<CLIResponse> reply;
    std::exception_ptr failure;
    try {
        // When admission fails, `admitted` stays null, and the code goes straight to the error
        // reply.
        admitted = co_await admission.value();
    } catch (...) {
        failure = std::current_exception();
    }
    if (admitted) {
        // Waited for one by one, though they may run side by side. A failed predecessor does not
        // stop this mutation.
        for (const auto& predecessor : admitted->predecessors) {
            try {
                co_await predecessor.value();
            } catch (...) {
            }
        }
        // The strong reference ends with this block, so the service is not kept alive while the
        // command executes.
        if (auto self = service.lock()) {
            if (auto record = self->records_.find(request.id); record != self->records_.end()) {
                record->second.status = "running";
            }
        }
        try {
            // Read after the predecessors are done, so that the command is checked against what
            // they left behind.
            auto state = co_await environment->currentState();
            auto command = revalidate(*admitted, std::move(state));
            reply = co_await execute(environment, std::move(command), admitted->key);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // From here on `reply` holds a value on every path: either `execute` gave one, or a failure
    // was caught and is turned into one.
    if (failure) {
        reply = errorReply(request, cliError(failure));
    }
    auto self = service.lock();
    if (!self) {
        // Nobody can ask for it any more.
        co_return std::make_shared<const CLIResponse>(std::move(*reply));
    }
    // Without an admission no tail was registered, so there is none to remove.
    std::optional<MutationKey> key;
    if (admitted) {
        key = admitted->key;
    }
    co_return self->completeMutation(request, key, std::move(*reply));
}

// Never suspends, so other work on the actor sees the record, the reply, the tail and the pending
// entry change as one step.
std::shared_ptr<const CLIResponse>
VantrelCommandService::completeMutation(const CLIRequest& request, const std::optional<MutationKey>& key,
                                        CLIResponse reply) {
    const Foundation::UUID& id = request.id;
    if (auto record = records_.find(id); record != records_.end()) {
        record->second.status = recordStatus(reply);
        record->second.finishedAt = Foundation::Date::now();
        record->second.result = reply.result;
        record->second.error = reply.error;
        // Copied after the fields above are set, so the reply carries the finished record.
        reply.operation = record->second;
        finishedOrder_.push_back(id);
    } else {
        reply.operation.reset();
    }
    auto stored = std::make_shared<const CLIResponse>(std::move(reply));
    responses_.insert_or_assign(id, stored);
    if (key) {
        // A later mutation may have taken over this key. Its entry must stay, or the next one on
        // the key would not wait for it.
        if (auto tail = mutationTails_.find(*key); tail != mutationTails_.end() && tail->second == id) {
            mutationTails_.erase(tail);
        }
    }
    pending_.erase(id);
    // The oldest finished records make room, so that a busy client cannot make them pile up.
    while (finishedOrder_.size() > maximumFinishedRecords) {
        // Copied because `pop_front` destroys the element. With 256 finished records kept, the
        // 257th to finish pushes out the first.
        auto oldest = finishedOrder_.front();
        finishedOrder_.pop_front();
        forget(oldest);
    }
    return stored;
}

} // namespace VantrelCLI
