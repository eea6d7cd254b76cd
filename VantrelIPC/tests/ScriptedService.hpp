/*
 * Stands in for the real layout service so a test can watch and steer what reaches it. The
 * synchronous queries record themselves, throw any scripted failure and hand back the public
 * fields as their answers. The coroutine operations all pass through one private step, which
 * records the call, parks it while its name is held, and then throws if a failure is scripted.
 * Holding and failing go by the bare operation name, while the record may carry a detail after it.
 */
#pragma once

#include "VantrelIPC/Server/VantrelLayoutService.hpp"
#include "VantrelIPC/tests/ProtocolTestValues.hpp"

#include "Platform/Concurrency/CheckedContinuation.hpp"

#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

// A layout service the test scripts: every call is written down ("begin <session>", "applyLayout", and
// "… returned" when an operation that waits returns); an operation can be held until the test releases it,
// and can be made to fail.
class ScriptedService : public VantrelIPC::VantrelLayoutService {
public:
    // In order of arrival. Details are part of the entry: beginning a session adds "begin <uuid>",
    // though its key in `held` and `failures` is just "begin".
    std::vector<std::string> calls;
    std::set<std::string> held;
    // Entries are not used up: an operation keeps failing until the test removes its entry.
    std::map<std::string, std::exception_ptr> failures;
    VantrelIPC::VantrelLayoutState state = ProtocolTestValues::layoutState();
    std::optional<std::string> layoutText = std::string("layout text");
    bool ready = true;

    ~ScriptedService() override { releaseAll(); }

    // Lets every held call of `operation` go on, and holds no further ones.
    void release(const std::string& operation) {
        held.erase(operation);
        // The list leaves the map before anything resumes, so a resumed caller that reaches gates_
        // again cannot disturb this loop. From releaseAll, `operation` refers to a key inside
        // gates_, so it must not be read after the erase below.
        auto waiting = std::move(gates_[operation]);
        gates_.erase(operation);
        for (auto& gate : waiting) {
            gate.resume();
        }
    }
    void releaseAll() {
        held.clear();
        while (!gates_.empty()) {
            release(gates_.begin()->first);
        }
    }
    std::size_t waiting(const std::string& operation) const {
        auto found = gates_.find(operation);
        return found == gates_.end() ? 0 : found->second.size();
    }
    // Matches whole entries, so "begin" alone does not count "begin <uuid>".
    std::size_t count(const std::string& call) const {
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }

    VantrelIPC::VantrelLayoutState captureLayoutState(const std::set<std::uint32_t>& windowIDs) override {
        calls.push_back("captureLayoutState " + std::to_string(windowIDs.size()));
        failIfAsked("captureLayoutState");
        return state;
    }
    std::optional<std::string> captureLayout(const VantrelIPC::VantrelLayoutCapture&) override {
        calls.push_back("captureLayout");
        failIfAsked("captureLayout");
        return layoutText;
    }
    Concurrency::Task<void> beginLayoutRestore(Foundation::UUID sessionID) override {
        co_await step("begin", " " + sessionID.uuidString());
    }
    Concurrency::Task<void> endLayoutRestore(Foundation::UUID sessionID) override {
        co_await step("end", " " + sessionID.uuidString());
    }
    bool isLayoutReady(const VantrelIPC::VantrelRestoreTarget&) override {
        calls.push_back("isLayoutReady");
        failIfAsked("isLayoutReady");
        return ready;
    }
    Concurrency::Task<void>
    acceptLayoutWindows(VantrelIPC::VantrelRestoreTarget,
                        std::vector<VantrelIPC::VantrelWindowIdentity> windows) override {
        co_await step("acceptLayoutWindows", " " + std::to_string(windows.size()));
    }
    Concurrency::Task<void> applyLayout(VantrelIPC::VantrelLayoutRestore) override {
        co_await step("applyLayout");
    }
    Concurrency::Task<void> applyFloatingStates(VantrelIPC::VantrelFloatingRestore) override {
        co_await step("applyFloatingStates");
    }
    Concurrency::Task<void> commitLayout(VantrelIPC::VantrelRestoreTarget) override {
        co_await step("commitLayout");
    }

private:
    void failIfAsked(const std::string& operation) {
        if (auto failure = failures.find(operation); failure != failures.end()) {
            std::rethrow_exception(failure->second);
        }
    }

    // Both strings are taken by value because the coroutine frame must own them across a wait.
    Concurrency::Task<void> step(std::string operation, std::string detail = {}) {
        calls.push_back(operation + detail);
        if (held.count(operation) != 0) {
            auto gate = Concurrency::withCheckedContinuation<void>(
                [this, operation](Concurrency::CheckedContinuation<void> waiting) {
                    gates_[operation].push_back(waiting);
                },
                operation);
            co_await std::move(gate);
            // Written before the failure check, so a held call that is scripted to fail still
            // leaves this entry. Calls that were not held leave none.
            calls.push_back(operation + " returned");
        }
        // Looked up after the wait, so a failure set while the call is held takes effect on
        // release.
        failIfAsked(operation);
    }

    std::map<std::string, std::vector<Concurrency::CheckedContinuation<void>>> gates_;
};
