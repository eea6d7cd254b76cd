/*
 * Drives a workspace stasher against a simulated Mac with two displays and compares what it leaves
 * behind: the stash in the store, the stash file, the window registry, the running processes and
 * windows, and the desktops. Stashes run as coroutines on the test runtime, either awaited to a
 * result or caught as an exception pointer. The tests lean on order: the registry is sampled when
 * the layout pause begins, and desktop removals are counted when it ends. Log and notification
 * counts are read before a stash and compared afterwards. One table-driven test shares a single
 * fixture across its failures, so each row undoes its own setup.
 */
#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Workspace/Restore/WorkspaceRestorer+StashGuard.hpp"
#include "Workspace/Stash/WorkspaceStashError.hpp"
#include "Workspace/tests/StashTesting.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace WorkspaceStasherTests {

using namespace StashTesting;
using Concurrency::TestRuntime;
using LiveCaptureTesting::failureOf;

// A missing file reads as a marker text, so comparing the text before and after a stash also
// catches a file that was created or deleted in between.
std::string fileText(const Foundation::URL& url) {
    return Foundation::FileManager::defaultManager().fileExists(url) ? Foundation::Data::contentsOf(url).toString()
                                                                     : std::string("<no file>");
}

// Rethrows the pointer to recover the type of the exception. A null pointer and an exception of
// another type both give nullopt, so a caller that must tell the two apart has to test for null
// itself.
std::optional<WorkspaceStashError::Case> stashErrorCase(const std::exception_ptr& error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const WorkspaceStashError& stashError) {
        return stashError.value();
    } catch (...) {
    }
    return std::nullopt;
}

// The test suite takes this fixture's name, which hides the class under test inside this
// namespace; that is why the stasher's type is written as Workspace::WorkspaceStasher throughout.
class WorkspaceStasher : public StashMac {
protected:
    Simulator::WindowID openFinderWindow() {
        return machine->createWindow(pidOf("com.apple.finder"),
                                     Simulator::WindowSpec::titled("Documents", CGRectMake(250, 250, 500, 400)));
    }
    WorkspaceStashResult stashWith(const std::shared_ptr<Workspace::WorkspaceStasher>& stasher,
                                   StashExecutionOptions options) {
        // The lambda captures by reference, which is sound because run hands back the finished
        // result before the arguments go out of scope.
        return TestRuntime::run([&]() -> Task<WorkspaceStashResult> {
            auto stashing = stasher->performStash(options);
            co_return co_await std::move(stashing);
        });
    }
    // The selection names the editor and Finder on purpose: a stash that wrongly carried on after
    // its failure would quit the editor and close the Finder window, and the caller checks for
    // both.
    std::exception_ptr failedStash(const std::shared_ptr<Workspace::WorkspaceStasher>& stasher) {
        return TestRuntime::run([&]() -> Task<std::exception_ptr> {
            auto failing = failureOf([&]() -> Task<void> {
                auto stashing = stasher->performStash(StashExecutionOptions{
                    {"com.example.editor", "com.apple.finder"}, true, "never kept"});
                co_await std::move(stashing);
            });
            co_return co_await std::move(failing);
        });
    }
};

// The whole road on two displays: saved, published, then the screen cleared in order.
TEST_F(WorkspaceStasher, StashesBothDisplaysThenClearsTheScreen) {
    auto stubborn = pidOf("com.example.stubborn");
    machine->setRefusesTerminate(stubborn, true);
    auto finderWindow = openFinderWindow();
    // Six windows from four applications. The viewer is not in the quit selection below but is
    // still expected here, since recording does not depend on what is chosen to quit.
    const std::set<CGWindowID> recordable{window("Editor A1"), window("Editor A2"), window("Editor B1"),
                                          window("Viewer A3"), window("Stubborn B2"), finderWindow};
    auto stasher = makeStasher();
    auto restorer = store->restorer();
    RestorerNotifications notifications(restorer.get());
    // Lets the provider note how many removals had been announced at the moment the pause ends. It
    // refers to the local notifications object, so it is valid only while this test runs.
    provider->removalsSoFar = [&] { return static_cast<int>(notifications.removed.size()); };
    // The registry as the stash published it, before anything was quit.
    std::set<CGWindowID> mapped;
    // Dereferences the store's stash, so the stash must already be in memory when the pause
    // begins. Sampling at this point shows what was published before the screen is cleared.
    provider->onBegin = [&] {
        for (const auto& [uuid, windowID] : registry->windowIDs(store->stashedWorkspace()->profile.id)) {
            mapped.insert(windowID);
        }
    };
    const std::string leftRunning = "Stash left applications running that did not quit: com.example.stubborn";
    // The log may already hold this line, so the count is taken first and the check below expects
    // exactly one more.
    long warnings = logged(leftRunning);

    // The two leading spaces and the trailing newline would be lost if the note were trimmed
    // anywhere on its way to the store or the file.
    const std::string note = "  Back after lunch\n";
    // The companion is selected although it must survive, and the viewer is left out although its
    // desktop A3 is still removed.
    auto result = stashWith(stasher, StashExecutionOptions{{"com.example.editor", "com.example.stubborn",
                                                            "com.apple.finder", "com.quorvane.Vantrel"},
                                                           true,
                                                           note});

    // Saved: memory and file agree, the note as typed, the time of the stash.
    const auto& stash = result.stashedWorkspace;
    EXPECT_EQ(stash.note, note);
    EXPECT_EQ(stash.stashedAt, Foundation::Date{7000});
    EXPECT_EQ(store->stashedWorkspace(), stash);
    EXPECT_EQ(Foundation::JSONDecoder().decode<StashedWorkspace>(Foundation::Data::contentsOf(stashURL)), stash);
    std::set<std::string> displays;
    for (const auto& display : stash.profile.displays) {
        displays.insert(display.display.displayIdentifier);
    }
    EXPECT_EQ(displays, (std::set<std::string>{"DISPLAY-A", "DISPLAY-B"}));

    // The registry mapped every recorded window to the live window it came from; the companion's is not among them.
    std::set<std::string> recordedBundles;
    for (const auto& window : stash.profile.allWindows()) {
        recordedBundles.insert(window.bundleIdentifier());
    }
    EXPECT_EQ(recordedBundles, (std::set<std::string>{"com.example.editor", "com.example.viewer",
                                                      "com.example.stubborn", "com.apple.finder"}));
    EXPECT_EQ(mapped, recordable);

    // The chosen applications were asked; the one that refused is reported and logged once.
    EXPECT_FALSE(machine->processForBundleIdentifier("com.example.editor"));
    EXPECT_TRUE(machine->process(stubborn));
    EXPECT_TRUE(machine->processForBundleIdentifier("com.quorvane.Vantrel"));
    // Finder was selected too, but it keeps running and loses its window instead, as the window
    // check below shows.
    EXPECT_TRUE(machine->processForBundleIdentifier("com.apple.finder"));
    // The companion and Finder are also selected and still running, yet neither is reported: the
    // list holds just the application that refused to quit.
    EXPECT_EQ(result.stillRunningBundleIdentifiers, std::vector<std::string>{"com.example.stubborn"});
    EXPECT_EQ(logged(leftRunning), warnings + 1);
    EXPECT_FALSE(machine->window(finderWindow));

    // One desktop per display, each removal announced, the pause ended once after them.
    EXPECT_EQ(desktopsOf(1), std::vector<std::string>{"A1"});
    EXPECT_EQ(desktopsOf(2), std::vector<std::string>{"B1"});
    // The order matters: within the first display the last desktop goes first, A3 then A2, and the
    // second display follows with B2.
    EXPECT_EQ(notifications.removed, (std::vector<std::string>{"A3", "A2", "B2"}));
    EXPECT_EQ(provider->begins, 1);
    EXPECT_EQ(provider->ends, 1);
    // Equals the length of the removal list above, so the pause ended after the last removal and
    // not between two of them.
    EXPECT_EQ(provider->removalsAtEnd, 3);
    EXPECT_EQ(notifications.willBegin, 1);
    EXPECT_EQ(notifications.didFinish, 1);
    EXPECT_FALSE(restorer->isRestoring());
}

// A profile's recorded window stands, in the registry, for a live window that the stash records under another identity
// (the program started again since the profile was recorded, and a restore found the window): the stash notes the
// recorded window against its own, in memory and in its file, so a resume can hand the window back to the profile.
TEST_F(WorkspaceStasher, NotesTheProfilesRecordedWindowsEachStashedWindowStandsFor) {
    const Foundation::UUID profileID;
    const Foundation::UUID recorded;
    const auto editor = static_cast<CGWindowID>(window("Editor A2"));
    // The mapping has to be in place before the stash runs. No profile with this identity is put
    // in the store; the registry entry alone is enough for the link to be noted.
    registry->replaceWindowIDs(profileID, {{recorded, editor}});
    auto result = stashWith(makeStasher(), StashExecutionOptions{{"com.example.editor"}, false, ""});

    const auto& stash = result.stashedWorkspace;
    std::optional<Foundation::UUID> stashedEditor;
    for (const auto& stashed : stash.profile.allWindows()) {
        if (stashed.title == "Editor A2") {
            stashedEditor = stashed.uuid;
        }
    }
    // Stops the test here if the window was not stashed, because the next check dereferences the
    // identity.
    ASSERT_TRUE(stashedEditor);
    // Compares the whole map, so the other stashed windows must have no entry at all, not even one
    // with an empty list.
    EXPECT_EQ(stash.profileWindows,
              (std::map<Foundation::UUID, std::vector<StashedProfileWindow>>{{*stashedEditor, {{profileID, recorded}}}}));
    EXPECT_EQ(Foundation::JSONDecoder().decode<StashedWorkspace>(Foundation::Data::contentsOf(stashURL)), stash);
}

// The pause ends once after a begin that worked, in a task that is not cancelled even when the stash's is; a begin
// that failed is only logged, and the stash still stands.
TEST_F(WorkspaceStasher, EndsTheLayoutPauseOnlyAfterItsBeginAndNeverCancelled) {
    auto stasher = makeStasher();
    // Declared outside the coroutine so that the begin callback can cancel the handle while the
    // stash it belongs to is under way.
    Concurrency::TaskHandle<WorkspaceStashResult> running;
    provider->onBegin = [&] { running.cancel(); };
    auto result = TestRuntime::run([&]() -> Task<WorkspaceStashResult> {
        running = Concurrency::spawn(Concurrency::MainActor::shared(), [stasher] {
            return stasher->performStash(StashExecutionOptions{{"com.example.viewer"}, true, ""});
        });
        // The await must yield a result even though the task was cancelled during the begin: by
        // then the stash is saved, and it runs on to its end.
        co_return co_await running.value();
    });
    // Confirms that the cancellation really took place; without it, a count of zero cancelled ends
    // would prove nothing.
    EXPECT_TRUE(running.isCancelled());
    EXPECT_EQ(provider->ends, 1);
    EXPECT_EQ(provider->cancelledEnds, 0);
    EXPECT_EQ(store->stashedWorkspace(), result.stashedWorkspace);

    provider->onBegin = nullptr;
    provider->beginError = std::make_exception_ptr(std::runtime_error("companion gone"));
    long warnings = logged("Stash could not pause Vantrel Flow layout companion gone");
    auto second = stashWith(stasher, StashExecutionOptions{{}, false, "again"});
    // The count includes the begin that failed, so it rises from 1 to 2, while the ends stay at 1
    // because a pause that never started has nothing to end.
    EXPECT_EQ(provider->begins, 2);
    EXPECT_EQ(provider->ends, 1);
    EXPECT_EQ(logged("Stash could not pause Vantrel Flow layout companion gone"), warnings + 1);
    EXPECT_EQ(store->stashedWorkspace(), second.stashedWorkspace);
}

// Every failure before the stash is saved leaves the earlier stash, the registry and the screen as they were.
TEST_F(WorkspaceStasher, FailuresLeaveStashRegistryAndScreenUntouched) {
    auto previous = StashedWorkspace{WorkspaceTesting::profileWithWindows("Earlier", {WorkspaceTesting::window("a")}),
                                     "earlier", Foundation::Date{100}};
    auto restorer = store->restorer();
    RestorerNotifications notifications(restorer.get());
    auto finderWindow = openFinderWindow();

    // A store whose stash file cannot be written: its folder's parent is a file.
    auto blocker = makeTestFolder("blocked").appendingPathComponent("file");
    // The temporary stream closes at the end of the statement, so the plain file exists before a
    // store is given a path beneath it.
    std::ofstream(blocker.path()) << "x";
    auto blockedStore = makeStore(blocker.appendingPathComponent("stash.json"));
    auto keepsStoreAlive = store;

    // One row of the failure table. The loop calls arrange, runs the stash, judges the error with
    // expected, then calls undo before the shared checks, so no row's condition reaches the next
    // one.
    struct Case {
        std::string name;
        std::function<std::shared_ptr<Workspace::WorkspaceStasher>()> arrange;
        std::function<bool(const std::exception_ptr&)> expected;
        std::function<void()> undo;
    };
    // The value is copied into the returned predicate, which outlives this call. A stash that did
    // not fail gives nullopt, which equals no case, so the row fails.
    auto stashError = [](WorkspaceStashError::Case value) {
        return [value](const std::exception_ptr& error) { return stashErrorCase(error) == value; };
    };
    // Edits the polled windows in place, dropping those whose bundle is not listed.
    auto keepOnly = [](std::set<std::string> bundles) {
        return [bundles](std::vector<AXLiveWindowSnapshot>& windows) {
            std::erase_if(windows, [&](const AXLiveWindowSnapshot& live) {
                return !bundles.contains(live.snapshot.bundleIdentifier());
            });
        };
    };
    std::vector<Case> cases{
        {"store gone",
         [&] {
             // The local reference ends when the lambda returns, so the stasher is left with a
             // store that no longer exists.
             auto gone = makeStore(makeTestFolder("gone").appendingPathComponent("stash.json"));
             return makeStasher({}, gone);
         },
         stashError(WorkspaceStashError::Case::storeUnavailable), [] {}},
        {"restorer busy",
         [&] {
             restorer->setIsRestoring(true);
             return makeStasher();
         },
         stashError(WorkspaceStashError::Case::operationInProgress), [&] { restorer->setIsRestoring(false); }},
        {"permission denied",
         [&] {
             runtime->automationGranted = false;
             return makeStasher();
         },
         stashError(WorkspaceStashError::Case::permissionDenied), [&] { runtime->automationGranted = true; }},
        {"only the companion's windows",
         [&] {
             runtime->editPoll = keepOnly({"com.quorvane.Vantrel"});
             return makeStasher();
         },
         stashError(WorkspaceStashError::Case::noRecordableWindows), [&] { runtime->editPoll = nullptr; }},
        {"only own windows",
         [&] {
             runtime->editPoll = [](std::vector<AXLiveWindowSnapshot>& windows) {
                 for (auto& live : windows) {
                     live.snapshot.appInfo.bundleIdentifier = "com.quorvane.Deskloom";
                 }
             };
             return makeStasher();
         },
         stashError(WorkspaceStashError::Case::noRecordableWindows), [&] { runtime->editPoll = nullptr; }},
        {"a desktop read fails",
         [&] {
             // One unreadable display out of two must fail the whole stash instead of saving the
             // other display alone.
             runtime->unreadableDisplays = {"DISPLAY-B"};
             return makeStasher();
         },
         [](const std::exception_ptr& error) {
             auto unavailable = LiveCaptureTesting::restoreErrorCase<WorkspaceRestoreError::DisplaySpacesUnavailable>(error);
             return unavailable != nullptr && unavailable->displayName == "External";
         },
         [&] { runtime->unreadableDisplays.clear(); }},
        {"capture empty",
         [&] {
             // Windows the stash counts but the recorder finds on no desktop of their kind.
             runtime->editPoll = [](std::vector<AXLiveWindowSnapshot>& windows) {
                 for (auto& live : windows) {
                     live.snapshot.isFullScreen = true;
                 }
             };
             return makeStasher();
         },
         stashError(WorkspaceStashError::Case::captureFailed), [&] { runtime->editPoll = nullptr; }},
        {"stash file not writable",
         [&] {
             // Gives this store an earlier stash of its own, so that the undo step can check that
             // the failed write did not replace it in memory.
             blockedStore->applyStashedWorkspace(previous);
             return makeStasher({}, blockedStore);
         },
         [](const std::exception_ptr& error) { return error != nullptr && !stashErrorCase(error); },
         [&] { EXPECT_EQ(blockedStore->stashedWorkspace(), previous); }},
    };

    store->setStashedWorkspace(previous);
    // Relies on the profile built above having one layout with one recorded window. The entry
    // gives the registry something to lose if a failing stash replaced or cleared it.
    registry->replaceWindowIDs(previous.profile.id, {{previous.profile.bindings[0].windows[0].uuid, 4242}});
    auto fileBefore = fileText(stashURL);
    auto mappingsBefore = registry->windowIDs(previous.profile.id);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        int willBegin = notifications.willBegin;
        auto stasher = test.arrange();
        auto error = failedStash(stasher);
        EXPECT_TRUE(test.expected(error));
        test.undo();
        EXPECT_EQ(store->stashedWorkspace(), previous);
        EXPECT_EQ(fileText(stashURL), fileBefore);
        EXPECT_EQ(registry->windowIDs(previous.profile.id), mappingsBefore);
        EXPECT_TRUE(machine->processForBundleIdentifier("com.example.editor"));
        EXPECT_TRUE(machine->window(finderWindow));
        EXPECT_EQ(desktopsOf(1).size(), 3u);
        // The provider is shared by all the rows, so zero here means that no failure so far got as
        // far as the pause.
        EXPECT_EQ(provider->begins, 0);
        // A stash refused because the restorer is busy must not announce an operation. Other rows
        // may announce one, and the total after the loop then requires a matching finish.
        if (test.name == "restorer busy") {
            EXPECT_EQ(notifications.willBegin, willBegin);
        }
        EXPECT_FALSE(restorer->isRestoring());
    }
    EXPECT_EQ(notifications.willBegin, notifications.didFinish);
}

TEST_F(WorkspaceStasher, PreselectsAllButTheExcludedApplications) {
    // The second exclusion matches no candidate and must have no effect: from A and B, removing B
    // leaves A.
    provider->configuration.defaultExcludedBundleIdentifiers = {"com.example.b", "com.example.x"};
    auto stasher = makeStasher();
    std::vector<StashQuitCandidate> candidates{{"com.example.a", "A", std::nullopt}, {"com.example.b", "B", std::nullopt}};
    EXPECT_EQ(stasher->defaultSelectedBundleIdentifiers(candidates), std::set<std::string>{"com.example.a"});
    EXPECT_TRUE(stasher->defaultSelectedBundleIdentifiers({}).empty());
}

} // namespace WorkspaceStasherTests
