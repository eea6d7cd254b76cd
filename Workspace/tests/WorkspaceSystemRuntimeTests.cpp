/*
 * Each test drives a `Workspace::WorkspaceSystemRuntime` on a simulated Mac built from
 * `runtimeWorld` and checks what it answers, what it asks of its collaborators and what it logs.
 * The fixture's `makeRuntime` connects the runtime to two observed window sources, one for
 * restores and one for recordings, to a setter that records or a real one, and to a layout refresh
 * that notes its windows. A test calls `makeRuntime`, scripts the sources, then runs a coroutine
 * under `TestRuntime::run`, where sleeps and cancellations decide the interleaving. Scripts have
 * to be in place before the runtime calls a source that wraps no real one. Log checks compare
 * counts taken before and after the run.
 */
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "WindowTools/Displays/NSScreen+DisplaySpacesCache.hpp"
#include "Workspace/Companion/WindowSnapshotGetter.hpp"
#include "Workspace/Companion/WindowSnapshotSetter.hpp"
#include "Workspace/Restore/WorkspaceSystemRuntime.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"
#include "Workspace/tests/LiveCaptureTesting.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

namespace WorkspaceSystemRuntimeTests {

using namespace LiveCaptureTesting;
using Concurrency::Duration;

// Two displays: the first with a desktop, a full-screen Space and a second desktop; the second with one desktop.
const char* runtimeWorld = R"({
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "name": "Built-in", "frame": [[0, 0], [1440, 900]], "menuBarHeight": 24,
     "desktops": [{"uuid": "SPACE-A1"}, {"uuid": "SPACE-A-FULL", "type": 4}, {"uuid": "SPACE-A2"}]},
    {"id": 2, "uuid": "DISPLAY-B", "name": "External", "frame": [[1440, 0], [1920, 1080]],
     "desktops": [{"uuid": "SPACE-B1"}]}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Front", "frame": [[100, 100], [600, 400]], "display": 1, "desktop": 1},
                 {"title": "Other desktop", "frame": [[120, 120], [600, 400]], "display": 1, "desktop": 3}]}
  ],
  "frontmost": "com.example.editor"
})";

// A type of its own lets a test tell that the very error it threw came back, not some other
// `std::runtime_error`. It also serves for failed captures and failed setter calls.
struct LayoutRefreshFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A window source whose captures and refreshes the test scripts, or that passes them to a real source; it
// records what it was asked.
class ObservedWindowSource : public WindowSnapshotProviding {
public:
    using Capture = std::function<Task<std::vector<AXLiveWindowSnapshot>>()>;
    using Refresh = std::function<Task<std::vector<AXLiveWindowSnapshot>>(std::optional<std::set<CGWindowID>>)>;

    // With no `inner`, `capture` and `refresh` must be scripted before they are needed, and the
    // application, single-window and preview reads must not be called, because they go straight to
    // `inner`. Only `registerLaunchedWindow` accepts having none.
    explicit ObservedWindowSource(std::shared_ptr<WindowSnapshotProviding> inner = nullptr) : inner(std::move(inner)) {}

    std::shared_ptr<WindowSnapshotProviding> inner;
    // When set, a script wins over `inner`. It is looked up at each call, so a test can change the
    // behaviour between two calls. A script that is itself a coroutine keeps its captures in the
    // function stored here, so it must not be replaced while its task is suspended.
    Capture capture;
    Refresh refresh;
    int captureCount = 0;
    // One entry for each refresh, in call order. An entry without a value means the caller named
    // no windows, which the tests tell apart from a set holding one window.
    std::vector<std::optional<std::set<CGWindowID>>> refreshArguments;
    std::vector<CGWindowID> registered;

    Task<std::vector<AXLiveWindowSnapshot>> captureSnapshots() override {
        // Counted before the capture is made, so a capture that fails counts as well.
        ++captureCount;
        auto capturing = capture ? capture() : inner->captureSnapshots();
        co_return co_await std::move(capturing);
    }
    Task<std::vector<AXLiveWindowSnapshot>> applicationSnapshots(std::string bundleIdentifier) override {
        return inner->applicationSnapshots(std::move(bundleIdentifier));
    }
    Task<std::optional<AXLiveWindowSnapshot>> windowSnapshot(CGWindowID windowID, std::string bundle) override {
        return inner->windowSnapshot(windowID, std::move(bundle));
    }
    Task<std::vector<AXLiveWindowSnapshot>> previewSnapshots() override { return inner->previewSnapshots(); }
    Task<std::vector<AXLiveWindowSnapshot>> refreshSnapshots(std::optional<std::set<CGWindowID>> windowIDs) override {
        // The copy has to be taken before the next line moves the argument away.
        refreshArguments.push_back(windowIDs);
        auto refreshing = refresh ? refresh(std::move(windowIDs)) : inner->refreshSnapshots(std::move(windowIDs));
        co_return co_await std::move(refreshing);
    }
    void registerLaunchedWindow(CGWindowID windowID, std::int32_t pid,
                                std::optional<Foundation::Date> processLaunchDate) override {
        registered.push_back(windowID);
        // A scripted source has nothing to pass the window on to, so there the call is only
        // recorded.
        if (inner) {
            inner->registerLaunchedWindow(windowID, pid, processLaunchDate);
        }
    }
};

// A setter that records each change and fails when told to.
class RecordingSetter : public WindowSnapshotSetting {
public:
    // One line for each change in call order, such as "move 7 SPACE-A2" or "hide 9 on". Frames are
    // left out, so a test cannot check them here.
    std::vector<std::string> calls;
    // Stays in force until a test resets it: once set, each later change fails with this same
    // exception.
    std::exception_ptr failure;

    // The setter methods are plain functions that hand back the task of `note`, so recording and
    // failing are decided in one place for all of them.
    Task<> setFrame(CGRect, WindowIdentity window, std::string display) override {
        return note("setFrame " + std::to_string(window.windowID) + " " + display);
    }
    Task<> setMinimized(bool, WindowIdentity window) override { return note("minimize " + std::to_string(window.windowID)); }
    Task<> setFullScreen(bool on, WindowIdentity window) override {
        return note("fullScreen " + std::to_string(window.windowID) + (on ? " on" : " off"));
    }
    Task<> setAppHidden(bool hidden, WindowIdentity window) override {
        return note("hide " + std::to_string(window.windowID) + (hidden ? " on" : " off"));
    }
    Task<> moveToDesktop(WindowIdentity window, std::string space, std::optional<CGRect>) override {
        return note("move " + std::to_string(window.windowID) + " " + space);
    }
    Task<> focus(WindowIdentity window) override { return note("focus " + std::to_string(window.windowID)); }

private:
    // The text is taken by value because a coroutine keeps its parameters in its own frame. A
    // reference to the temporary string built by the caller could dangle once the task outlives
    // that expression.
    Task<> note(std::string call) {
        // Recorded before the failure is thrown, so `calls` also shows attempts that failed. An
        // empty list therefore proves that the setter was not reached at all.
        calls.push_back(std::move(call));
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return;
    }
};

// The desktop's number and its UUID are set independently: by default a window has the UUID
// "SPACE-A1" but no number. The restore wait looks at the number, while the carry-forward cases
// vary the UUID. The process launch date is 100 unless a test changes it, which is how a relaunch
// is played.
inline AXLiveWindowSnapshot liveWindow(CGWindowID id, std::optional<std::uint64_t> spaceID = std::nullopt,
                                       std::optional<std::string> spaceUUID = "SPACE-A1") {
    AXLiveWindowSnapshot window;
    window.windowID = id;
    window.frame = CGRectMake(10, 20, 300, 200);
    // The frame is held both in the live record and in its snapshot, and the two are kept equal
    // here.
    window.snapshot.frame = window.frame;
    window.snapshot.appInfo.pid = 500;
    window.snapshot.display.displayIdentifier = "DISPLAY-A";
    window.spaceID = spaceID;
    window.spaceUUID = std::move(spaceUUID);
    window.processLaunchDate = Foundation::Date{100};
    return window;
}

// The order is kept, so comparing the result checks the sequence of the windows and not just which
// ones are there.
inline std::vector<CGWindowID> numbersOf(const std::vector<AXLiveWindowSnapshot>& windows) {
    std::vector<CGWindowID> numbers;
    for (const auto& window : windows) {
        numbers.push_back(window.windowID);
    }
    return numbers;
}

// Finishes without suspending, so a script that answers with it adds no waiting time of its own.
// The list is a by-value parameter and lives in the coroutine's frame until it is returned.
template <class T> Task<std::vector<T>> listTask(std::vector<T> list) { co_return list; }

// The fixture has the same name as the class it tests. Inside this namespace the bare name means
// the fixture, so the tested class has to be written `Workspace::WorkspaceSystemRuntime`.
class WorkspaceSystemRuntime : public LiveMac {
protected:
    WorkspaceSystemRuntime() : LiveMac(runtimeWorld) {
        auto& info = Foundation::ProcessInfo::processInfo();
        // `ProcessInfo` is shared by the whole process, so the version and build are saved before
        // they are replaced and put back by the destructor. Without that, tests that run later in
        // the same process would see this fixture's system version.
        savedVersion = info.operatingSystemVersion();
        savedBuild = info.operatingSystemBuild();
        // Desktops switch by their hot keys.
        info.setOperatingSystemVersion({27, 0, 0}, "24A335");
    }
    ~WorkspaceSystemRuntime() override {
        Foundation::ProcessInfo::processInfo().setOperatingSystemVersion(savedVersion, savedBuild);
    }

    // A runtime over observed sources: scripted ones by default, or the real Accessibility getters.
    void makeRuntime(bool realSources = false, bool realSetter = false) {
        // Each source gets a getter of its own, so a capture made for a recording cannot serve a
        // restore. Without real sources both wrap nothing and rely on their scripts.
        restore = std::make_shared<ObservedWindowSource>(realSources ? WindowSnapshotGetter::makeBuiltIn() : nullptr);
        recording = std::make_shared<ObservedWindowSource>(realSources ? WindowSnapshotGetter::makeBuiltIn() : nullptr);
        // Made even when the real setter is used. In that case the runtime does not know it, and
        // its `calls` stay empty whatever the runtime changes.
        setter = std::make_shared<RecordingSetter>();
        std::shared_ptr<WindowSnapshotSetting> usedSetter = setter;
        if (realSetter) {
            usedSetter = WindowSnapshotSetter::makeBuiltIn();
        }
        runtime = std::make_shared<Workspace::WorkspaceSystemRuntime>(
            restore, usedSetter, recording,
            [this](std::set<CGWindowID> windowIDs) -> Task<void> {
                // Noted before the scripted refresh runs, so a refresh that fails or is still
                // waiting is already in the list. Without a script the refresh succeeds at once.
                layoutRefreshes.push_back(windowIDs);
                if (layoutRefresh) {
                    auto refreshing = layoutRefresh();
                    co_await std::move(refreshing);
                }
            },
            WorkspaceRestoreApplicationQueue::make());
    }

    std::uint64_t spaceNumber(const std::string& uuid) const { return spaceNamed(uuid); }

    Foundation::OperatingSystemVersion savedVersion;
    std::string savedBuild;
    std::shared_ptr<ObservedWindowSource> restore;
    std::shared_ptr<ObservedWindowSource> recording;
    std::shared_ptr<RecordingSetter> setter;
    std::function<Task<void>()> layoutRefresh;
    std::vector<std::set<CGWindowID>> layoutRefreshes;
    // Empty until `makeRuntime` is called. The tests of `carriedForward` and `makeShared` do
    // without it.
    std::shared_ptr<Workspace::WorkspaceSystemRuntime> runtime;
};

// MARK: - Restore capture

// A captured desktop the displays never list: twenty refreshes 100 ms apart, then the runtime goes on with the
// latest windows. Windows without a desktop number never make it wait.
TEST_F(WorkspaceSystemRuntime, TheRestoreCaptureWaitsTwentyRefreshesAtMostForKnownDesktops) {
    // `refreshes` and `waited` belong together: 20 refreshes at 100 ms each make the 2000 ms of
    // the first case, and no refresh means no time spent.
    struct Case {
        const char* name;
        std::optional<std::uint64_t> spaceID;
        int refreshes;
        Duration waited;
    };
    makeRuntime();
    const Case cases[] = {
        {"an unknown desktop", 987654321, 20, milliseconds(2000)},
        {"no desktop number", std::nullopt, 0, Duration::zero()},
        {"a known desktop", spaceNumber("SPACE-A2"), 0, Duration::zero()},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        restore->refreshArguments.clear();
        layoutRefreshes.clear();
        // The scripts refer to this pass's `test`, so they are set anew in each pass. The capture
        // lists window 7 alone and the refresh adds window 8, which shows whether the runtime
        // answered from the capture or from a later read.
        restore->capture = [&] { return listTask(listOf<AXLiveWindowSnapshot>(liveWindow(7, test.spaceID))); };
        restore->refresh = [&](std::optional<std::set<CGWindowID>>) {
            return listTask(listOf<AXLiveWindowSnapshot>(liveWindow(7, test.spaceID), liveWindow(8, test.spaceID)));
        };
        auto [windows, waited] = TestRuntime::run([&]() -> Task<std::pair<std::vector<AXLiveWindowSnapshot>, Duration>> {
            // The clock is read inside the run, around the awaited call alone, so the difference
            // is the runtime's own waiting. It is compared exactly, with no tolerance.
            auto start = ContinuousClock::now();
            auto preparing = runtime->prepareRestore();
            auto prepared = co_await std::move(preparing);
            co_return std::make_pair(prepared, ContinuousClock::now() - start);
        });
        EXPECT_EQ(static_cast<int>(restore->refreshArguments.size()), test.refreshes);
        // While waiting, the runtime re-reads without naming windows. A refresh limited to the
        // captured ones would carry the set {7} here.
        for (const auto& argument : restore->refreshArguments) {
            EXPECT_EQ(argument, std::nullopt);
        }
        EXPECT_EQ(waited, test.waited);
        // The layout refresh and the answer follow the latest read; the order stays the capture's.
        auto expected = test.refreshes > 0 ? std::vector<CGWindowID>{7, 8} : std::vector<CGWindowID>{7};
        EXPECT_EQ(numbersOf(windows), expected);
        ASSERT_EQ(layoutRefreshes.size(), 1u);
        EXPECT_EQ(layoutRefreshes[0], std::set<CGWindowID>(expected.begin(), expected.end()));
        // Window 8 appeared only in the refreshes, so it is among the returned windows but has no
        // place in the order.
        EXPECT_EQ(runtime->restoreWindowOrder(), std::vector<CGWindowID>{7});
    }
}

TEST_F(WorkspaceSystemRuntime, TheOrderIsTheFirstCapturesAndSurvivesACancelledWait) {
    makeRuntime();
    auto known = spaceNumber("SPACE-A1");
    int refreshes = 0;
    // Window 3 is on a desktop that is not listed, so it alone causes the wait; window 1 has a
    // known number and window 2 has none. The first refresh still gives the unknown number. The
    // second gives 2 and 3 with a known one, which ends the wait with windows {2, 3}, while the
    // order stays {3, 1, 2} although window 1 is gone.
    restore->capture = [&] {
        return listTask(listOf<AXLiveWindowSnapshot>(liveWindow(3, 987654321), liveWindow(1, known), liveWindow(2)));
    };
    // The second refresh lists the desktop at last, in another order.
    restore->refresh = [&](std::optional<std::set<CGWindowID>>) {
        ++refreshes;
        return refreshes < 2 ? listTask(listOf<AXLiveWindowSnapshot>(liveWindow(3, 987654321)))
                             : listTask(listOf<AXLiveWindowSnapshot>(liveWindow(2), liveWindow(3, known)));
    };
    TestRuntime::run([&]() -> Task<void> {
        auto preparing = runtime->prepareRestore();
        auto windows = co_await std::move(preparing);
        EXPECT_EQ(numbersOf(windows), (listOf<CGWindowID>(2u, 3u)));
        EXPECT_EQ(runtime->restoreWindowOrder(), (listOf<CGWindowID>(3u, 1u, 2u)));

        // Cancelled in the wait: the cancellation error, the capture's order kept, no layout refresh.
        refreshes = -100;
        // Counting from -100, the script would need 102 calls to reach the answer with a known
        // desktop, far more than the wait makes. The list is emptied so that the refresh of the
        // first, successful preparation does not hide a new one.
        layoutRefreshes.clear();
        auto task = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<void> {
            auto again = runtime->prepareRestore();
            co_await std::move(again);
        });
        // With refreshes 100 ms apart, 250 ms falls between two of them, so the cancellation
        // reaches a task that is in the middle of its wait.
        co_await Concurrency::sleep(milliseconds(250));
        task.cancel();
        auto waiting = failureOf([&]() -> Task<void> { co_await task.value(); });
        auto error = co_await std::move(waiting);
        EXPECT_TRUE(isCancellation(error));
        EXPECT_EQ(runtime->restoreWindowOrder(), (listOf<CGWindowID>(3u, 1u, 2u)));
        EXPECT_TRUE(layoutRefreshes.empty());

        // A failed capture leaves no order, and its error comes through.
        restore->capture = []() -> Task<std::vector<AXLiveWindowSnapshot>> {
            throw LayoutRefreshFailure("capture failed");
            // This line is not reached, but a `co_return` in the body is what makes the lambda a
            // coroutine. Without it the exception would leave the call itself instead of being
            // carried by the task.
            co_return std::vector<AXLiveWindowSnapshot>{};
        };
        auto failing = failureOf([&] { return runtime->prepareRestore(); });
        auto captureError = co_await std::move(failing);
        EXPECT_TRUE(captureError != nullptr);
        EXPECT_TRUE(runtime->restoreWindowOrder().empty());
    });
}

// Before any capture every per-window read meets the getter's refusal; after it each reads one window, never a
// capture.
TEST_F(WorkspaceSystemRuntime, PerWindowOperationsReadOneWindowThroughTheRestoreCapture) {
    makeRuntime(true, true);
    auto front = window("Front");
    auto other = window("Other desktop");
    // The log may already hold such lines, so the counts are taken first and only the growth is
    // checked. The read refused before the capture reports by throwing and the move by returning
    // false with a line, which is why this count grows by one and not by two.
    auto movedBefore = loggedCount("No window snapshot has been captured for this restore.");
    auto frameBefore = loggedCount("Workspace restore frame source unavailable windowID: " + std::to_string(other));
    TestRuntime::run([&]() -> Task<void> {
        auto early = failureOf([&] { return runtime->liveWindowSnapshot(front); });
        auto earlyError = co_await std::move(early);
        const auto* unexpected = restoreErrorCase<WorkspaceRestoreError::UnexpectedFailure>(earlyError);
        CO_ASSERT_TRUE(unexpected != nullptr);
        EXPECT_EQ(unexpected->reason, "No window snapshot has been captured for this restore.");
        auto earlyMove = runtime->moveWindowToSpace(other, "SPACE-A1", false);
        EXPECT_FALSE(co_await std::move(earlyMove));

        auto preparing = runtime->prepareRestore();
        auto windows = co_await std::move(preparing);
        EXPECT_EQ(restore->captureCount, 1);
        EXPECT_EQ(windows.size(), 2u);
        // Refreshes made while preparing are dropped, so that the count at the end covers the
        // single-window operations alone.
        restore->refreshArguments.clear();

        auto reading = runtime->liveWindowSnapshot(front);
        auto read = co_await std::move(reading);
        CO_ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->windowID, front);

        auto moving = runtime->moveWindowToSpace(other, "SPACE-A1", false);
        EXPECT_TRUE(co_await std::move(moving));
        // The whole list is compared: the window has to have left its former desktop, not merely
        // been added to the new one.
        EXPECT_EQ(machine->spacesOfWindow(other, false), std::vector<Simulator::SpaceID>{spaceNamed("SPACE-A1")});

        auto framing = runtime->applyFrame(CGRectMake(0, 0, 500, 300), front, "DISPLAY-A");
        co_await std::move(framing);
        EXPECT_EQ(machine->window(front)->bounds.size.width, 500);

        // A window that went away: none, false without a line, and windowIDNotFound without a setter call.
        machine->closeWindow(other);
        // The number of the closed window is still used on purpose. The three operations each read
        // it afresh and find nothing, and each reports that in its own way.
        auto gone = runtime->liveWindowSnapshot(other);
        EXPECT_EQ(co_await std::move(gone), std::nullopt);
        auto goneMove = runtime->moveWindowToSpace(other, "SPACE-A2", false);
        EXPECT_FALSE(co_await std::move(goneMove));
        auto goneFrame = failureOf([&] { return runtime->applyFrame(CGRectMake(0, 0, 10, 10), other, "DISPLAY-A"); });
        auto frameError = co_await std::move(goneFrame);
        auto notFound = restoreErrorCase<WorkspaceRestoreError::WindowIDNotFound>(frameError);
        CO_ASSERT_TRUE(notFound != nullptr);
        EXPECT_EQ(*notFound, (WorkspaceRestoreError::WindowIDNotFound{other, ""}));

        EXPECT_EQ(restore->captureCount, 1);
        for (const auto& argument : restore->refreshArguments) {
            EXPECT_EQ(argument->size(), 1u);
        }
        // One refresh for each operation since the capture: a read, a move and a frame change
        // while the windows exist, then the same three on the closed window. A higher count would
        // mean that an operation reads its window more than once.
        EXPECT_EQ(restore->refreshArguments.size(), 6u);
    });
    EXPECT_EQ(loggedCount("No window snapshot has been captured for this restore."), movedBefore + 1);
    EXPECT_EQ(loggedCount("Workspace restore frame source unavailable windowID: " + std::to_string(other)),
              frameBefore + 1);
}

// MARK: - Recording and previews

// Two polls whose layout refreshes overlap: each hands back its own outcome, whichever ends last.
TEST_F(WorkspaceSystemRuntime, InterleavedPollsEachSeeOnlyTheirOwnLayoutError) {
    makeRuntime();
    recording->capture = [] { return listTask(listOf<AXLiveWindowSnapshot>(liveWindow(1))); };
    int refreshes = 0;
    layoutRefresh = [&]() -> Task<void> {
        // The first poll's refresh is slow and fails; the second's succeeds at once.
        if (++refreshes == 1) {
            // The first poll fails at 1 s, while the second starts at 100 ms and is done at once.
            // The poll that began first therefore ends last, and an outcome kept only in a shared
            // field would be handed to the wrong poll.
            co_await Concurrency::sleep(seconds(1));
            throw LayoutRefreshFailure("companion went away");
        }
    };
    auto failedBefore = loggedCount("Workspace layout polling failed companion went away");
    TestRuntime::run([&]() -> Task<void> {
        auto first = Concurrency::spawn(Concurrency::MainActor::shared(),
                                        [&]() -> Task<WorkspaceRuntime::RecordingPoll> {
                                            auto polling = runtime->pollLiveWindows();
                                            co_return co_await std::move(polling);
                                        });
        // Gives the first poll time to reach its layout refresh, so that it is the one counted as
        // number 1 and gets the slow failure.
        co_await Concurrency::sleep(milliseconds(100));
        auto polling = runtime->pollLiveWindows();
        auto second = co_await std::move(polling);
        EXPECT_EQ(second.layoutError, nullptr);
        EXPECT_EQ(numbersOf(second.windows), listOf<CGWindowID>(1u));
        auto firstPoll = co_await first.value();
        CO_ASSERT_TRUE(firstPoll.layoutError != nullptr);
        EXPECT_THROW(std::rethrow_exception(firstPoll.layoutError), LayoutRefreshFailure);
        // The failed layout refresh does not fail its poll.
        EXPECT_EQ(numbersOf(firstPoll.windows), listOf<CGWindowID>(1u));
        // The shared field only tells which poll ended last.
        EXPECT_EQ(runtime->recordingError(), firstPoll.layoutError);
    });
    // Of the two polls only the failed one writes a line.
    EXPECT_EQ(loggedCount("Workspace layout polling failed companion went away"), failedBefore + 1);
}

TEST_F(WorkspaceSystemRuntime, AFailedOrCancelledPollReturnsNothingWithItsError) {
    makeRuntime();
    bool captureFails = true;
    recording->capture = [&]() -> Task<std::vector<AXLiveWindowSnapshot>> {
        if (captureFails) {
            throw LayoutRefreshFailure("capture broke");
        }
        co_return listOf<AXLiveWindowSnapshot>(liveWindow(4));
    };
    auto failedBefore = loggedCount("Workspace window polling failed");
    TestRuntime::run([&]() -> Task<void> {
        auto polling = runtime->pollLiveWindows();
        auto failed = co_await std::move(polling);
        EXPECT_TRUE(failed.windows.empty());
        EXPECT_THROW(std::rethrow_exception(failed.layoutError), LayoutRefreshFailure);
        EXPECT_EQ(runtime->recordingError(), failed.layoutError);
        // The capture comes before the layout refresh, and without windows from it the refresh is
        // not started.
        EXPECT_TRUE(layoutRefreshes.empty());

        // Cancelled: nothing, the cancellation error, no line.
        captureFails = false;
        auto cancelled = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<std::vector<AXLiveWindowSnapshot>> {
            try {
                co_await Concurrency::sleep(seconds(1));
            } catch (const Concurrency::CancellationError&) {
            }
            auto liveWindows = runtime->liveWindowSnapshots();
            co_return co_await std::move(liveWindows);
        });
        // The sleep in the task ends early with a cancellation error that the task swallows, so
        // the poll begins in a task already cancelled. The task then ends normally with an empty
        // list, and the cancellation shows only in `recordingError`.
        cancelled.cancel();
        auto windows = co_await cancelled.value();
        EXPECT_TRUE(windows.empty());
        EXPECT_TRUE(isCancellation(runtime->recordingError()));

        // A good poll clears the field.
        auto good = runtime->liveWindowSnapshots();
        // The source answers again, so this poll returns window 4 and replaces the cancellation
        // error left by the one before.
        EXPECT_EQ(numbersOf(co_await std::move(good)), listOf<CGWindowID>(4u));
        EXPECT_EQ(runtime->recordingError(), nullptr);
    });
    EXPECT_EQ(loggedCount("Workspace window polling failed"), failedBefore + 1);
}

// MARK: - Desktop switches

TEST_F(WorkspaceSystemRuntime, ASwitchIsTrueOnlyWhenAnAttachedDisplayShowsTheDesktop) {
    makeRuntime();
    // Takes "SPACE-B1" away from the attached displays while its key is still a well-formed one,
    // for the case further down.
    machine->disconnectDisplay(2);
    struct Case {
        const char* key;
        bool switched;
        bool posts;
    };
    // An unknown key, a full-screen Space and a desktop of a detached display post nothing and are false.
    const Case cases[] = {
        {"SPACE-A2", true, true},
        {"NO-SUCH-SPACE", false, false},
        {"SPACE-A-FULL", false, false},
        {"SPACE-B1", false, false},
        {"SPACE-A1", true, true},
    };
    TestRuntime::run([&]() -> Task<void> {
        co_await Concurrency::sleep(seconds(1));
        for (const auto& test : cases) {
            // Emptied in each pass so that keystrokes of an earlier switch do not count for this
            // case. The three refused cases leave the display on "SPACE-A2", so the last case
            // really has to switch back and post again.
            machine->clearPostedEvents();
            auto switching = runtime->switchToSpace(test.key);
            EXPECT_EQ(co_await std::move(switching), test.switched) << test.key;
            EXPECT_EQ(machine->postedEvents().empty(), !test.posts) << test.key;
            // The queue's key has to be free after a refused switch too, or the next switch would
            // wait behind it.
            EXPECT_TRUE(runtime->spaceSwitchQueue()->activeKeys().empty());
        }
    });
}

TEST_F(WorkspaceSystemRuntime, OverlappingSwitchesRunOneAfterTheOther) {
    makeRuntime();
    TestRuntime::run([&]() -> Task<void> {
        auto first = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<bool> {
            auto switching = runtime->switchToSpace("SPACE-A2");
            co_return co_await std::move(switching);
        });
        auto second = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<bool> {
            auto switching = runtime->switchToSpace("SPACE-A1");
            co_return co_await std::move(switching);
        });
        co_await Concurrency::sleep(milliseconds(200));
        // The second waits for the key while the first's keystroke is the only one posted.
        EXPECT_EQ(runtime->spaceSwitchQueue()->waitersByKey().count("space-switch"), 1u);
        // A switch posts two events, so two mean that only the first has begun and four, further
        // down, that both ran.
        EXPECT_EQ(machine->postedEvents().size(), 2u);
        EXPECT_TRUE(co_await first.value());
        EXPECT_TRUE(co_await second.value());
        EXPECT_EQ(machine->postedEvents().size(), 4u);
        // Both switches succeed, and the display ends on the second one's desktop because that one
        // ran last.
        EXPECT_EQ(*machine->currentSpace(1), spaceNamed("SPACE-A1"));

        // A waiter cancelled in line never holds the key.
        auto holder = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<bool> {
            auto switching = runtime->switchToSpace("SPACE-A2");
            co_return co_await std::move(switching);
        });
        auto waiter = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<bool> {
            auto switching = runtime->switchToSpace("SPACE-A1");
            co_return co_await std::move(switching);
        });
        co_await Concurrency::sleep(milliseconds(100));
        // At this point the holder is still switching, so the waiter is cancelled in the queue.
        // Had it run all the same, the display would end on "SPACE-A1" instead of the holder's
        // "SPACE-A2".
        waiter.cancel();
        auto waiting = failureOf([&]() -> Task<void> { co_await waiter.value(); });
        EXPECT_TRUE(isCancellation(co_await std::move(waiting)));
        EXPECT_TRUE(co_await holder.value());
        EXPECT_TRUE(runtime->spaceSwitchQueue()->activeKeys().empty());
        EXPECT_EQ(*machine->currentSpace(1), spaceNamed("SPACE-A2"));
    });
}

TEST_F(WorkspaceSystemRuntime, OnlyInSpaceAsksTheWindowServerForExactlyThatDesktop) {
    makeRuntime();
    auto front = window("Front");
    auto other = window("Other desktop");
    // Puts the window on two desktops at once: it is on "SPACE-A1" but not only there, so the
    // answer has to be false.
    machine->setWindowSpaces(other, {spaceNamed("SPACE-A1"), spaceNamed("SPACE-A2")});
    // Compared with values because the result is optional: one holding false would itself count as
    // true in a plain condition. No value means that the desktop or the window is not known, which
    // is not the same as false.
    EXPECT_EQ(runtime->isWindowOnlyInSpace("SPACE-A1", front), true);
    EXPECT_EQ(runtime->isWindowOnlyInSpace("SPACE-A1", other), false);
    EXPECT_EQ(runtime->isWindowOnlyInSpace("NO-SUCH-SPACE", front), std::nullopt);
    EXPECT_EQ(runtime->isWindowOnlyInSpace("SPACE-A1", 987654), std::nullopt);
}

// MARK: - Window changes

TEST_F(WorkspaceSystemRuntime, WindowChangesReportFailureAsFalseAndCancellationSilently) {
    makeRuntime();
    // The expected lines end with the thrown error's own text, so they also show that the cause is
    // passed on to the log.
    auto minimizeBefore = loggedCount("Workspace restore minimize failed windowID: 9 no way");
    auto hideBefore = loggedCount("Workspace restore app-hide failed windowID: 9 hidden: true no way");
    auto fullBefore = loggedCount("Workspace restore full-screen failed windowID: 9 fullScreen: false no way");
    TestRuntime::run([&]() -> Task<void> {
        auto minimizing = runtime->minimizeWindow(liveWindow(9));
        EXPECT_TRUE(co_await std::move(minimizing));
        // One exception serves the next three changes, since the setter keeps failing until it is
        // reset.
        setter->failure = std::make_exception_ptr(LayoutRefreshFailure("no way"));
        auto failedMinimize = runtime->minimizeWindow(liveWindow(9));
        EXPECT_FALSE(co_await std::move(failedMinimize));
        auto failedHide = runtime->setAppHidden(true, liveWindow(9));
        EXPECT_FALSE(co_await std::move(failedHide));
        auto failedFull = runtime->setFullScreen(false, liveWindow(9));
        EXPECT_FALSE(co_await std::move(failedFull));

        // A cancelled task never reaches the window.
        setter->failure = nullptr;
        // The earlier attempts are in the list, the failed ones included, so it has to be emptied
        // before it can show that nothing reached the setter.
        setter->calls.clear();
        auto cancelled = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<std::vector<bool>> {
            try {
                co_await Concurrency::sleep(seconds(1));
            } catch (const Concurrency::CancellationError&) {
            }
            std::vector<bool> results;
            auto a = runtime->minimizeWindow(liveWindow(9));
            results.push_back(co_await std::move(a));
            auto b = runtime->setFullScreen(true, liveWindow(9));
            results.push_back(co_await std::move(b));
            auto c = runtime->setAppHidden(true, liveWindow(9));
            results.push_back(co_await std::move(c));
            // Focusing has no bool to report with and throws the cancellation instead. The last
            // result is therefore true when that error came, while the three before it are false.
            auto focusing = failureOf([&] { return runtime->focusWindow(liveWindow(9)); });
            results.push_back(isCancellation(co_await std::move(focusing)));
            co_return results;
        });
        cancelled.cancel();
        EXPECT_EQ(co_await cancelled.value(), (listOf<bool>(false, false, false, true)));
        EXPECT_TRUE(setter->calls.empty());

        // No launch date: focusing does nothing and does not fail.
        auto undated = liveWindow(9);
        // The default window has a launch date, so it is removed here. The dated window that
        // follows shows that the date alone makes the difference.
        undated.processLaunchDate.reset();
        auto focusing = runtime->focusWindow(undated);
        co_await std::move(focusing);
        EXPECT_TRUE(setter->calls.empty());
        auto dated = runtime->focusWindow(liveWindow(9));
        co_await std::move(dated);
        EXPECT_EQ(setter->calls, listOf<std::string>("focus 9"));
    });
    // Each count grows by exactly one: neither the minimize that worked nor the changes in the
    // cancelled task write a line.
    EXPECT_EQ(loggedCount("Workspace restore minimize failed windowID: 9 no way"), minimizeBefore + 1);
    EXPECT_EQ(loggedCount("Workspace restore app-hide failed windowID: 9 hidden: true no way"), hideBefore + 1);
    EXPECT_EQ(loggedCount("Workspace restore full-screen failed windowID: 9 fullScreen: false no way"),
              fullBefore + 1);
}

// The carried-forward record of a window that lost its desktop in a poll is its last good one from the same
// process launch.
TEST_F(WorkspaceSystemRuntime, ThePollCarriesALostWindowForwardWithinOneLaunch) {
    // None of these windows has a desktop number; `lost` differs from `good` in having no desktop
    // UUID, which is what marks it as lost.
    auto good = liveWindow(5, std::nullopt, "SPACE-A1");
    auto lost = liveWindow(5, std::nullopt, std::nullopt);
    auto relaunched = lost;
    relaunched.processLaunchDate = Foundation::Date{200};
    // It has a desktop but is minimized, so it does not count as good: it cannot replace a lost
    // record, yet as the current record it is kept as it is.
    auto minimized = liveWindow(5, std::nullopt, "SPACE-A1");
    minimized.snapshot.isMinimized = true;
    struct Case {
        const char* name;
        std::vector<AXLiveWindowSnapshot> previous;
        AXLiveWindowSnapshot current;
        AXLiveWindowSnapshot kept;
    };
    const Case cases[] = {
        {"a lost window keeps its last good record", {good}, lost, good},
        {"another launch keeps the new record", {good}, relaunched, relaunched},
        {"a previous record that was not good is no stand-in", {minimized}, lost, lost},
        {"a window with a desktop keeps its own record", {good}, minimized, minimized},
        {"nothing before", {}, lost, lost},
    };
    for (const auto& test : cases) {
        // `carriedForward` is static and works on the two lists alone, so no runtime is made. With
        // one current window the result has to hold one record, also when there was nothing
        // before.
        auto kept = Workspace::WorkspaceSystemRuntime::carriedForward(test.previous, {test.current});
        ASSERT_EQ(kept.size(), 1u) << test.name;
        EXPECT_EQ(kept[0], test.kept) << test.name;
    }
}

// The shared store's runtime reads recordings and restores through separate collectors.
TEST_F(WorkspaceSystemRuntime, TheSharedRuntimeKeepsRecordingApartFromRestores) {
    auto made = Workspace::WorkspaceSystemRuntime::makeShared();
    auto restoreGetter = std::dynamic_pointer_cast<WindowSnapshotGetter>(made->restoreCollector());
    auto recordingGetter = std::dynamic_pointer_cast<WindowSnapshotGetter>(made->recordingSource());
    // The casts give null for a source of another type, so this has to hold before the getters are
    // used below.
    ASSERT_TRUE(restoreGetter && recordingGetter);
    EXPECT_NE(restoreGetter, recordingGetter);
    // Two different getters could still share one collector, so the collectors are compared as
    // well.
    EXPECT_NE(restoreGetter->axCollector(), recordingGetter->axCollector());
    TestRuntime::run([&]() -> Task<void> {
        auto polling = made->pollLiveWindows();
        auto poll = co_await std::move(polling);
        // The two windows are those of the editor in `runtimeWorld`, so the recording side reads
        // both desktops of the first display.
        EXPECT_EQ(poll.windows.size(), 2u);
        EXPECT_EQ(poll.layoutError, nullptr);
        // A recording poll fixes no restore source.
        auto early = failureOf([&] { return made->liveWindowSnapshot(window("Front")); });
        auto earlyError = co_await std::move(early);
        // The poll captured windows through the recording source only. The restore source still
        // refuses a single-window read, as it does before any `prepareRestore`.
        EXPECT_TRUE(restoreErrorCase<WorkspaceRestoreError::UnexpectedFailure>(earlyError));
    });
}

} // namespace WorkspaceSystemRuntimeTests
