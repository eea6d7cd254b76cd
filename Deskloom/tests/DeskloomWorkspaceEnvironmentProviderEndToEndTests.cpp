/*
 * Runs a recorded workspace profile through the recorder, store and restorer on a simulated
 * machine, with the host's provider between them and the companion. The constructor installs the
 * provider and builds the store; each test then calls recordAndDisturb and restore, and starts the
 * companion before or after the restore. Placement is judged from the machine's windows, the talk
 * with the companion from two records of the same requests: the flat call list and the lists per
 * desktop. Caches shared by the process are cleared on both sides of a test.
 */
#include "Deskloom/tests/EnvironmentProviderTesting.hpp"

#include "Platform/Foundation/tests/TestFolder.hpp"
#include "Workspace/Recorder/WorkspaceRecorder.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Restore/WorkspaceSystemRuntime.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"
#include "Workspace/tests/EntryRestoreTesting.hpp"
#include "Workspace/tests/LiveCaptureTesting.hpp"

#include <map>

namespace DeskloomWorkspaceEnvironmentProviderEndToEndTests {

using namespace EnvironmentProviderTesting;
using Workspace::WorkspaceRestoreResult;

// The companion, also writing each desktop's requests down under that desktop.
class DesktopRecordingService final : public RecordingService {
public:
    // Keyed by space UUID, so the order of one desktop's requests can be checked whatever the
    // other desktops do in between.
    std::map<std::string, std::vector<std::string>> byDesktop;

    bool isLayoutReady(const VantrelIPC::VantrelRestoreTarget& target) override {
        byDesktop[target.spaceUUID].push_back("isLayoutReady");
        return RecordingService::isLayoutReady(target);
    }
    Task<void> acceptLayoutWindows(VantrelIPC::VantrelRestoreTarget target,
                                   std::vector<VantrelIPC::VantrelWindowIdentity> windows) override {
        // Written down before the base call, so a request that is held or fails there is on record
        // too; the count also has to be read before the windows are moved away.
        byDesktop[target.spaceUUID].push_back("acceptLayoutWindows " + std::to_string(windows.size()));
        co_await RecordingService::acceptLayoutWindows(std::move(target), std::move(windows));
    }
    Task<void> applyLayout(VantrelIPC::VantrelLayoutRestore restore) override {
        byDesktop[restore.target.spaceUUID].push_back("applyLayout");
        co_await RecordingService::applyLayout(std::move(restore));
    }
    Task<void> applyFloatingStates(VantrelIPC::VantrelFloatingRestore restore) override {
        byDesktop[restore.target.spaceUUID].push_back("applyFloatingStates");
        co_await RecordingService::applyFloatingStates(std::move(restore));
    }
    Task<void> commitLayout(VantrelIPC::VantrelRestoreTarget target) override {
        byDesktop[target.spaceUUID].push_back("commitLayout");
        co_await RecordingService::commitLayout(std::move(target));
    }
};

// A profile of A1, A2 and B1 recorded on the provider's Mac, then restored through the restorer's own entry over
// the system runtime with the host's provider installed. A2 holds a window the test never moves.
class DeskloomWorkspaceEnvironmentProviderEndToEnd : public ProviderTest {
protected:
    DeskloomWorkspaceEnvironmentProviderEndToEnd() {
        resetSharedCaches();
        // Set before any test starts the companion. Both pointers then name one object, and the
        // typed one gives access to the lists per desktop.
        service = recorded;
        // Gives A2 a window, owned by Photo's owner, before the profile is recorded. It is never
        // moved, so A2 is the desktop that the restore finds unchanged.
        auto notes = machine->createWindow(ownerOf(windowTitled("Photo")),
                                           Simulator::WindowSpec::titled("Notes", CGRectMake(200, 200, 400, 300)));
        machine->moveWindowsToSpace({notes}, spaceNamed(A2));
        Workspace::WorkspaceEnvironment::setProvider(provider);
        Workspace::WorkspaceRecorder::registerWithStore();
        Workspace::WorkspaceRestorer::registerFactory();
        // The fresh UUID gives each run a store name of its own, so saved data from another test
        // is not picked up.
        store = Workspace::WorkspaceStore::make("EndToEnd-" + Foundation::UUID().uuidString(),
                                                Workspace::WorkspaceSystemRuntime::makeShared(), registry, {},
                                                makeTestFolder("stash").appendingPathComponent("stash.json"));
    }
    ~DeskloomWorkspaceEnvironmentProviderEndToEnd() override {
        // Pending work is finished before the caches go: first the main actor and the saves, then
        // the window server queue. The pace is set to zero and released ahead of the empty block,
        // so that waiting for that queue is not held up by a simulated delay. Resetting the caches
        // earlier would let late work fill them again.
        Concurrency::MainActor::shared().drain();
        CoreSupport::UserDefaultsDataSyncerBase::flushAllPendingSaves();
        machine->windowServerPace().setDelay(Concurrency::Duration::zero());
        machine->windowServerPace().release();
        Workspace::WorkspaceWindowServer::queue().sync([] {});
        resetSharedCaches();
    }

    static void resetSharedCaches() {
        // These caches belong to the process and not to the fixture; entries from one simulated
        // machine could otherwise answer for the next.
        Workspace::AXWindowElementLookup::resetSharedForTesting();
        Workspace::AXUIWindowOperator::resetSharedForTesting();
        auto cache = WindowTools::PIDApplicationCache::shared();
        cache->runningApplicationCache.removeAll();
        cache->executableURLCache.removeAll();
        cache->pidBundleIdentifierCache.removeAll();
    }

    Simulator::SpaceID spaceNamed(const std::string& uuid) const {
        for (const auto& display : machine->displays()) {
            for (const auto& space : machine->spaces(display.id)) {
                if (space.uuid == uuid) {
                    return space.id;
                }
            }
        }
        ADD_FAILURE() << "no desktop " << uuid;
        return 0;
    }
    std::optional<std::string> desktopOf(std::string_view title) const {
        auto spaces = machine->spacesOfWindow(windowTitled(title), false);
        // A window on no desktop or on several has no single answer. The empty result then fails
        // the comparison with an expected desktop.
        if (!spaces || spaces->size() != 1) {
            return std::nullopt;
        }
        for (const auto& display : machine->displays()) {
            for (const auto& space : machine->spaces(display.id)) {
                if (space.id == spaces->front()) {
                    return space.uuid;
                }
            }
        }
        return std::nullopt;
    }

    // Records the three desktops, then moves Right and Photo within their desktops: A1 and B1 change, A2 does not.
    Task<Foundation::UUID> recordAndDisturb() {
        auto recording = store->recorder()->recordProfile(textsOf(A1, A2, B1), "Desk", std::nullopt, std::nullopt,
                                                          Workspace::WorkspaceRestoreMode::full);
        auto profile = co_await std::move(recording);
        EXPECT_TRUE(profile);
        rightFrame = machine->window(windowTitled("Right"))->bounds;
        photoFrame = machine->window(windowTitled("Photo"))->bounds;
        machine->setWindowBounds(windowTitled("Right"), CGRectMake(300, 300, 500, 400));
        machine->setWindowBounds(windowTitled("Photo"), CGRectMake(2000, 300, 400, 300));
        // The check above does not end the coroutine, so a failed recording still has to return
        // something; a fresh UUID matches no stored profile.
        co_return profile ? profile->id : Foundation::UUID();
    }
    Task<WorkspaceRestoreResult> restore(Foundation::UUID profileID) {
        auto restoring = store->restorer()->restore(profileID, Workspace::WorkspaceRestorePolicy::completeWorkspace);
        co_return co_await std::move(restoring);
    }
    // Every window back where it was recorded.
    void expectPlaced() const {
        EXPECT_EQ(desktopOf("Left"), A1);
        EXPECT_EQ(desktopOf("Right"), A1);
        EXPECT_EQ(desktopOf("Notes"), A2);
        EXPECT_EQ(desktopOf("External"), B1);
        EXPECT_EQ(desktopOf("Photo"), B1);
        EXPECT_TRUE(CGRectEqualToRect(machine->window(windowTitled("Right"))->bounds, rightFrame));
        EXPECT_TRUE(CGRectEqualToRect(machine->window(windowTitled("Photo"))->bounds, photoFrame));
    }
    // The session each "begin" opened, in order.
    std::vector<std::string> sessions() const {
        std::vector<std::string> opened;
        for (const auto& call : service->calls) {
            if (call.rfind("begin ", 0) == 0) {
                opened.push_back(call.substr(6));
            }
        }
        return opened;
    }

    EntryRestoreTesting::EntryRestoreSettings settings{*machine};
    std::shared_ptr<DesktopRecordingService> recorded = std::make_shared<DesktopRecordingService>();
    std::shared_ptr<Workspace::WorkspaceWindowIDRegistry> registry =
        std::make_shared<Workspace::WorkspaceWindowIDRegistry>();
    std::shared_ptr<Workspace::WorkspaceStore> store;
    CGRect rightFrame{};
    CGRect photoFrame{};
};

// Two displays with the companion: each changed desktop runs ready, accept, apply, floating and commit inside the
// restore's session; the unchanged desktop asks nothing; then the sync opens a session of its own for the changed
// desktops.
TEST_F(DeskloomWorkspaceEnvironmentProviderEndToEnd, TwoDisplaysWithTheCompanion) {
    run([&]() -> Task<void> {
        auto profileID = co_await recordAndDisturb();
        // Started after the recording, so the calls hold only what the restore and its sync ask.
        co_await startCompanion();
        auto result = co_await restore(profileID);
        co_await LinkTesting::settle();

        EXPECT_EQ(result.status, Workspace::WorkspaceRestoreResultStatus::completed);
        expectPlaced();
        auto opened = sessions();
        CO_ASSERT_EQ(opened.size(), 2u);
        EXPECT_NE(opened[0], opened[1]);
        // The first five requests are the restore's, the last four the sync's, which has no
        // commit. Both desktops hold two windows: Left and Right on A1, External and Photo on B1.
        const auto perDesktop = textsOf("isLayoutReady", "acceptLayoutWindows 2", "applyLayout", "applyFloatingStates",
                                        "commitLayout", "isLayoutReady", "acceptLayoutWindows 2", "applyLayout",
                                        "applyFloatingStates");
        EXPECT_EQ(recorded->byDesktop[A1], perDesktop);
        EXPECT_EQ(recorded->byDesktop[B1], perDesktop);
        EXPECT_EQ(recorded->byDesktop.count(A2), 0u);
        // The restore's session ends before the sync's begins; the sync commits nothing.
        auto at = [&](const std::string& call) {
            // Gives the call's position, or the list's size when it is missing. A missing end
            // would therefore still pass as later than its begin, which is why the counts below
            // are checked as well.
            return std::find(service->calls.begin(), service->calls.end(), call) - service->calls.begin();
        };
        EXPECT_LT(at("begin " + opened[0]), at("end " + opened[0]));
        EXPECT_LT(at("end " + opened[0]), at("begin " + opened[1]));
        EXPECT_LT(at("begin " + opened[1]), at("end " + opened[1]));
        EXPECT_EQ(service->count("end " + opened[0]), 1u);
        EXPECT_EQ(service->count("end " + opened[1]), 1u);
        EXPECT_EQ(service->count("commitLayout"), 2u);
        for (const auto& commit : recorded->commits) {
            EXPECT_EQ(commit.sessionID.uuidString(), opened[0]);
        }
        co_await finish();
    });
}

// No companion: the provider goes standalone at the first request and the same windows are placed.
TEST_F(DeskloomWorkspaceEnvironmentProviderEndToEnd, WithoutACompanionTheWindowsArePlacedStandalone) {
    run([&]() -> Task<void> {
        auto profileID = co_await recordAndDisturb();
        auto result = co_await restore(profileID);
        EXPECT_EQ(result.status, Workspace::WorkspaceRestoreResultStatus::completed);
        expectPlaced();
        // The restore has ended, so the provider keeps no session, not even the standalone one.
        EXPECT_EQ(provider->restoreSession(), std::nullopt);
        // Started only now, to catch a request that was left over from the restore.
        co_await startCompanion();
        co_await LinkTesting::settle();
        EXPECT_TRUE(service->calls.empty());
        co_await finish();
    });
}

// Cancelled while the companion lays out a desktop: the restore ends cancelled and its session ends once.
TEST_F(DeskloomWorkspaceEnvironmentProviderEndToEnd, ACancelledRestoreEndsTheCompanionsSessionOnce) {
    run([&]() -> Task<void> {
        auto profileID = co_await recordAndDisturb();
        co_await startCompanion();
        // Holding the layout request stops the restore at a known point, with a desktop accepted
        // but not committed.
        service->held.insert("applyLayout");
        auto self = this;
        // The lambda only forwards to restore, which takes the identifier by value; being no
        // coroutine itself, it leaves nothing that refers back to its captures once it has
        // returned.
        auto running = Concurrency::spawn(Concurrency::MainActor::shared(),
                                          [self, profileID] { return self->restore(profileID); });
        // Bounded, so that a restore that never reaches the layout fails the assertion below
        // instead of hanging.
        for (int tries = 0; tries < 10000 && service->waiting("applyLayout") == 0; ++tries) {
            co_await LinkTesting::settle();
        }
        CO_ASSERT_EQ(service->waiting("applyLayout"), 1u);
        // Cancel comes before the release; the other way round the restore could run on and commit
        // before it notices.
        running.cancel();
        service->releaseAll();
        bool cancelled = false;
        try {
            co_await running.value();
        } catch (const Workspace::WorkspaceRestoreError& error) {
            cancelled = error.as<Workspace::WorkspaceRestoreError::Cancelled>() != nullptr;
        }
        EXPECT_TRUE(cancelled);
        co_await LinkTesting::settle();
        auto opened = sessions();
        // One session means that the cancelled restore was not followed by a sync.
        CO_ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(service->count("end " + opened[0]), 1u);
        EXPECT_EQ(service->count("commitLayout"), 0u);
        EXPECT_FALSE(store->restorer()->isRestoring());
        co_await finish();
    });
}

} // namespace DeskloomWorkspaceEnvironmentProviderEndToEndTests
