#pragma once

#include "VantrelCLI/Layout/CLILayoutNode.hpp"
#include "VantrelCLI/Model/CLIGroup.hpp"
#include "VantrelCLI/Model/CLIWindow.hpp"
#include "VantrelCLI/References/CLIReferenceIndex.hpp"
#include "VantrelCLI/Reply/CLIError.hpp"
#include "VantrelCLI/Reply/CLIOperationRecord.hpp"
#include "VantrelCLI/Reply/CLIResolvedCommand.hpp"
#include "VantrelCLI/Reply/CLIResponse.hpp"
#include "VantrelCLI/Reply/CLIState.hpp"
#include "VantrelCLI/Request/CLIArguments.hpp"
#include "VantrelCLI/Request/CLICommandDefinition.hpp"
#include "VantrelCLI/Request/CLIOperation.hpp"
#include "VantrelCLI/Request/CLIRequest.hpp"
#include "VantrelCLI/VantrelCommandService/VantrelCLIEnvironment.hpp"

#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/UUID.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace VantrelCLI {

// The serving side of the companion's command protocol, on the main actor. It answers queries from a fresh
// state, looks up operation records, and turns every other request into a mutation: recorded, admitted in
// submission order, queued behind the earlier mutations it conflicts with (those on its window, and every
// shared one), revalidated against a fresh state, checked and executed through the host's environment. A
// repeated request id gets the first reply instead of a second execution. The service never fails a request:
// every failure is a reply carrying a `CLIError`.
//
// Its tasks hold it weakly: once the last owner lets it go, a mutation still in the environment's hands ends
// without touching it.
class VantrelCommandService : public std::enable_shared_from_this<VantrelCommandService> {
public:
    // What a mutation queues behind: one window's (by its `id`), or everything (`shared`).
    struct MutationKey {
        // None for the shared key.
        std::optional<std::string> window;

        static MutationKey shared() { return {}; }
        static MutationKey forWindow(std::string id) { return MutationKey{std::move(id)}; }
        bool isShared() const noexcept { return !window.has_value(); }
        friend bool operator==(const MutationKey&, const MutationKey&) = default;
    };
    struct MutationKeyHash {
        std::size_t operator()(const MutationKey& key) const noexcept {
            return key.window ? std::hash<std::string>()(*key.window) : 0x5eed;
        }
    };

    // A mutation admitted: the request resolved against the state of its admission, its key, and the run
    // tasks of the earlier mutations it waits for.
    struct Admission {
        CLIResolvedCommand command;
        MutationKey key;
        std::vector<Concurrency::TaskHandle<std::shared_ptr<const CLIResponse>>> predecessors;
    };

    // Finished records (with their requests and replies) are kept this long after they finish...
    static constexpr double finishedRecordLifetime = 600;
    // ...and at most this many: the oldest go first.
    static constexpr std::size_t maximumFinishedRecords = 256;
    // Mutations admitted and not finished, at most.
    static constexpr std::size_t maximumPendingMutations = 64;
    // How far one title match may go (see `NSRegularExpression::MatchLimits`).
    static constexpr std::int32_t titleMatchTimeLimit = 10;
    static constexpr std::int32_t titleMatchStackLimit = 1024 * 1024;

    static std::shared_ptr<VantrelCommandService> make(std::shared_ptr<VantrelCLIEnvironment> environment);
    VantrelCommandService(const VantrelCommandService&) = delete;
    VantrelCommandService& operator=(const VantrelCommandService&) = delete;

    const std::shared_ptr<VantrelCLIEnvironment>& environment() const noexcept { return environment_; }

    // The reply to one request; never throws. The caller keeps the service alive until it returns.
    Concurrency::Task<CLIResponse> submit(CLIRequest request);
    // `submit`, with the reply's `protocolVersion` lowered to the request's when that is older.
    Concurrency::Task<CLIResponse> respond(CLIRequest request);

    // The operation record of a mutation, while it is kept.
    std::optional<CLIOperationRecord> record(const Foundation::UUID& id) const;
    std::size_t pendingCount() const noexcept { return pending_.size(); }
    std::size_t recordCount() const noexcept { return records_.size(); }

    // Queries (VantrelCommandService+Queries.cpp)

    // Whether a request is answered as a query: never queued or recorded.
    static bool isQuery(const CLIRequest& request);
    // The answer to a query from one fresh state; throws what the state read or resolution throws.
    Concurrency::Task<CLIResponse> runQuery(CLIRequest request);
    // The windows of `state` that pass every filter the arguments give, in state order. Throws the
    // expression's own error when `titleRegex` does not compile, and "invalid_argument" when it is too long
    // or a match reaches its limits.
    static std::vector<CLIWindow> filterWindows(const CLIState& state, const CLIArguments& arguments);

    // Revalidation (VantrelCommandService+Revalidation.cpp)

    // The admitted command resolved again against `state`; throws "stale_reference" when a display or desktop
    // it named now stands for another one, or what resolution throws.
    static CLIResolvedCommand revalidate(const Admission& admission, const CLIState& state);
    static CLIResolvedCommand revalidate(const Admission& admission, CLIState&& state);

    // Readiness (VantrelCommandService+Readiness.cpp)

    // Throws the first check the command fails under its key.
    static void checkReadiness(const CLIResolvedCommand& command, const MutationKey& key);
    // The row with `requiredMode`, `available` and `unavailableReason` worked out for the state and for the
    // window the capabilities request names.
    static CLICommandDefinition commandAvailability(const CLICommandDefinition& row, const CLIState& state,
                                                    const CLIResolvedCommand& command);

    // Execution (VantrelCommandService+Execution.cpp)

    // Checks readiness, hands the command to one operation of `environment` and reads the state after it.
    // Throws a refusal, a preview's failure, or the environment's failure when the state after it cannot be
    // read; everything else is a reply. The command is kept for the call, however long the caller keeps its
    // own.
    static Concurrency::Task<CLIResponse> execute(std::shared_ptr<VantrelCLIEnvironment> environment,
                                                  CLIResolvedCommand command, MutationKey key);
    // Resolution (VantrelCommandService+Resolution.cpp)

    // What window selectors resolve against while one request is resolved: the snapshot's references and the
    // request's arguments as rewritten so far. Relative words count from `from`; for `focus` only, the
    // candidates are the windows of `desktop`.
    struct SelectorScope {
        const CLIReferenceIndex& references;
        CLIOperation operation;
        const CLIArguments& arguments;
    };

    // The request resolved against `state`: every selector replaced by the identifier it names, the windows
    // the command acts on (in order, each once), its desktop and its group. Resolving the result's request
    // again against the same state gives the same command. Throws the first `CLIError` met; a flow or snap
    // command is checked against the state's mode before any selector.
    static CLIResolvedCommand resolve(const CLIRequest& request, const CLIState& state);
    // The same for a state its caller is done with, which the command keeps instead of a copy.
    static CLIResolvedCommand resolve(const CLIRequest& request, CLIState&& state);

    static const CLIWindow& resolveWindow(std::string_view selector, const SelectorScope& scope);
    // The group with exactly this identifier; no reserved words. Throws "group_not_found".
    static const CLIGroup& group(std::string_view withId, const CLIState& state);
    // A group's identifier when a group has exactly this one, else the identifier of the window it names.
    static std::string resolveLayoutUnit(std::string_view selector, const SelectorScope& scope);
    // A copy of the tree with every window reference replaced by the window's identifier.
    static CLILayoutNode resolveLayoutNode(const CLILayoutNode& node, const SelectorScope& scope);

    // Error mapping and change detection (VantrelCommandService+ErrorMapping.cpp)

    // A `CLIError` passes unchanged; cancellation becomes "cancelled"; anything else "operation_failed" with
    // the error's description. Never throws; a null error counts as an unknown failure.
    static CLIError cliError(std::exception_ptr error);

    // The identifiers of the windows that differ between two states, a window on one side only included. With
    // `window`, only that window is compared.
    static std::unordered_set<std::string> changedWindowIds(const CLIState& before, const CLIState& after,
                                                            const std::optional<std::string>& window);

    // The reply that carries only `error`.
    static CLIResponse errorReply(const CLIRequest& request, const CLIError& error);

private:
    // `resolve`, with the command keeping `*kept` (the same state) when given, else a copy of `state`.
    static CLIResolvedCommand resolve(const CLIRequest& request, const CLIState& state, CLIState* kept);
    static CLIResolvedCommand revalidate(const Admission& admission, const CLIState& state, CLIState* kept);
    using RunTask = Concurrency::TaskHandle<std::shared_ptr<const CLIResponse>>;
    using AdmissionTask = Concurrency::TaskHandle<std::shared_ptr<const Admission>>;
    struct AdmissionTail {
        Foundation::UUID id;
        AdmissionTask task;
    };

    explicit VantrelCommandService(std::shared_ptr<VantrelCLIEnvironment> environment);

    Concurrency::Task<CLIResponse> submitMutation(CLIRequest request);
    void prune();
    AdmissionTask admit(const CLIRequest& request);
    static Concurrency::Task<std::shared_ptr<const Admission>>
    runAdmission(std::weak_ptr<VantrelCommandService> service,
                 std::shared_ptr<VantrelCLIEnvironment> environment, CLIRequest request,
                 std::optional<AdmissionTask> previous, bool hadSharedTail);
    static Concurrency::Task<std::shared_ptr<const CLIResponse>>
    runMutation(std::weak_ptr<VantrelCommandService> service,
                std::shared_ptr<VantrelCLIEnvironment> environment, CLIRequest request,
                AdmissionTask admission);
    std::shared_ptr<const CLIResponse>
    completeMutation(const CLIRequest& request, const std::optional<MutationKey>& key, CLIResponse reply);
    void forget(const Foundation::UUID& id);

    std::shared_ptr<VantrelCLIEnvironment> environment_;
    std::optional<AdmissionTail> admissionTail_;
    std::unordered_map<MutationKey, Foundation::UUID, MutationKeyHash> mutationTails_;
    std::unordered_map<Foundation::UUID, RunTask> pending_;
    std::unordered_map<Foundation::UUID, CLIRequest> requests_;
    std::unordered_map<Foundation::UUID, CLIOperationRecord> records_;
    std::unordered_map<Foundation::UUID, std::shared_ptr<const CLIResponse>> responses_;
    // Finished records, oldest first.
    std::deque<Foundation::UUID> finishedOrder_;
};

} // namespace VantrelCLI
