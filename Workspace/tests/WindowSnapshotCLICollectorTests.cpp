/*
 * Checks how a window collector turns companion JSON replies into live window snapshots: which
 * records it keeps, in what order, with which coordinates and under which identity. Each test
 * queues replies in a fixture, which feeds them to the collector through one callback and answers
 * its ordered-in questions through another. The collector under test keeps state between calls
 * (identities, cached snapshots, the session), so a refresh depends on the capture or inventory
 * before it. Coroutine tasks are run to completion on a test runtime, so assertions read settled
 * results.
 */
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/InstalledWorld.hpp"
#include "Workspace/Capture/WorkspaceWindowServer.hpp"
#include "Workspace/Companion/WindowSnapshotCLICollector.hpp"
#include "Workspace/Store/WorkspaceDisplaySnapshot.hpp"
#include "Workspace/tests/CompanionTesting.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace WindowSnapshotCLICollectorTests {

using namespace CompanionTesting;
using Concurrency::Task;
using Concurrency::TestRuntime;
using Workspace::AXLiveWindowSnapshot;
using nlohmann::json;

// Two displays: the primary one 900 points high, and a second whose work area starts at (100, 50).
const json twoDisplays = json::array(
    {{{"id", "D1"}, {"nativeId", "DISPLAY-A"}, {"name", "Built-in"}, {"frame", {{-1440, 0}, {1440, 900}}},
      {"workArea", {{-1440, 25}, {1440, 875}}}, {"primary", true}},
     {{"id", "D2"}, {"nativeId", "DISPLAY-B"}, {"name", "Side"}, {"frame", {{0, 0}, {800, 600}}},
      {"workArea", {{100, 50}, {800, 600}}}, {"scale", 2.0}}});
// The third desktop points to display D9, which is not in twoDisplays. A window on it has a known
// Space but no display to be placed on.
const json desktops = json::array({{{"id", "d1"}, {"nativeId", "SPACE-1"}, {"displayId", "D1"}},
                                   {{"id", "d2"}, {"nativeId", "SPACE-2"}, {"displayId", "D2"}},
                                   {{"id", "d3"}, {"nativeId", "SPACE-3"}, {"displayId", "D9"}, {"fullscreen", true}}});

// The collector over hand-written replies (no process), with the window server's ordered-in answers set per
// window (true unless set).
class WindowSnapshotCLICollector : public TestSupport::InstalledWorld {
protected:
    // The world must contain a process for this bundle identifier, because the lookup result is
    // dereferenced unchecked. Its pid then becomes the default owner of the windows built below.
    WindowSnapshotCLICollector()
        : InstalledWorld(TestSupport::editorWorld), pid(*machine->processForBundleIdentifier("com.example.editor")) {}
    // The ordered-in callback captures this and uses the map, mutex and set below. Waiting on the
    // window server's queue here, before members are destroyed, lets reads queued earlier finish
    // while those members still exist.
    ~WindowSnapshotCLICollector() override { Workspace::WorkspaceWindowServer::queue().sync([] {}); }

    std::int32_t pid;
    std::vector<std::vector<std::string>> commands;
    // Replies are consumed from the front, but the last one stays and answers every later call. A
    // test must fill the queue before the collector asks for a reply, since front() on an empty
    // deque is undefined.
    std::deque<json> replies;
    // An absent entry means true, while a stored nullopt means the window server gives no answer;
    // the two lead to different results.
    std::map<CGWindowID, std::optional<bool>> orderedIn;
    bool orderedInFails = false;
    // Guards the ordered-in fields inside the callback, which runs on another thread than the
    // test. Tests change or read those fields directly only between awaited calls.
    std::mutex orderedInMutex;
    std::set<std::thread::id> orderedInThreads;

    // Declared last so that the fields its callbacks reach through this are constructed before it
    // and destroyed after it.
    std::shared_ptr<Workspace::WindowSnapshotCLICollector> collector = std::make_shared<Workspace::WindowSnapshotCLICollector>(
        [this](std::vector<std::string> arguments) -> Task<VantrelCLI::CLIResponse> {
            commands.push_back(arguments);
            // Copied, not referenced, because pop_front() destroys the element before the reply is
            // built from it.
            auto next = replies.front();
            if (replies.size() > 1) {
                replies.pop_front();
            }
            co_return reply(next);
        },
        [this](CGWindowID windowID) -> std::optional<bool> {
            std::lock_guard lock(orderedInMutex);
            // Recorded before the possible throw, so failing reads leave their thread here too.
            orderedInThreads.insert(std::this_thread::get_id());
            if (orderedInFails) {
                throw std::runtime_error("window server gone");
            }
            auto answer = orderedIn.find(windowID);
            return answer == orderedIn.end() ? std::optional(true) : answer->second;
        });

    json window(std::string id, std::uint32_t number, std::vector<double> frame, std::vector<std::string> on = {"d1"}) {
        return companionWindow(std::move(id), number, pid, std::move(frame), std::move(on));
    }
    static json stateReply(json windows, std::string session = "S1", json displays = twoDisplays) {
        return {{"protocolVersion", 2},
                {"state",
                 {{"sessionId", session}, {"windows", windows}, {"displays", displays}, {"desktops", desktops}}}};
    }

    // The coroutine refers to the task parameter instead of owning it. That works because run()
    // hands back the finished result before this function returns.
    template <class T> T await(Task<T> task) {
        return TestRuntime::run([&]() -> Task<T> { co_return co_await std::move(task); });
    }
    std::vector<AXLiveWindowSnapshot> capture() { return await(collector->captureSnapshots()); }
    // No set means no restriction by window number; a set narrows the result to the numbers in it.
    std::vector<AXLiveWindowSnapshot> refresh(std::optional<std::set<CGWindowID>> windowIDs = std::nullopt) {
        return await(collector->refreshSnapshots(windowIDs));
    }
    // Returns null when the task succeeds, so a caller expecting an error must compare the result,
    // not just make the call.
    std::exception_ptr failureOf(Task<std::vector<AXLiveWindowSnapshot>> task) {
        try {
            await(std::move(task));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    // Keeps the order of the snapshots, so comparing the numbers checks both selection and
    // sorting.
    static std::vector<CGWindowID> numbers(const std::vector<AXLiveWindowSnapshot>& snapshots) {
        std::vector<CGWindowID> found;
        for (const auto& live : snapshots) {
            found.push_back(live.windowID);
        }
        return found;
    }
};

TEST_F(WindowSnapshotCLICollector, FramesFollowTheDisplayItsWorkAreaAndThePrimaryHeight) {
    // Lists desktops on both displays, although its frame lies wholly within the second display's
    // horizontal range; the expectations below place it on D2 and in SPACE-2.
    auto onSide = window("w1", 11, {150, 80, 400, 300}, {"d1", "d2"});
    onSide["layoutFrame"] = {{160, 90}, {380, 280}};
    onSide["placement"] = "floating";
    auto nowhere = window("w2", 12, {10, 20, 30, 40}, {});
    auto unknownDesktop = window("w3", 13, {10, 20, 30, 40}, {"d7"});
    auto fullScreenDesktop = window("w4", 14, {10, 20, 30, 40}, {"d3"});
    auto notRunning = window("w5", 15, {10, 20, 30, 40});
    notRunning["pid"] = 4242;
    notRunning["rootPid"] = 4200;
    replies = {stateReply({onSide, nowhere, unknownDesktop, fullScreenDesktop, notRunning})};
    auto snapshots = capture();
    // Stops the test on a mismatch, because the lines below index all five elements.
    ASSERT_EQ(numbers(snapshots), (std::vector<CGWindowID>{11, 12, 13, 14, 15}));

    const auto& side = snapshots[0];
    // The outer frame keeps the reported coordinates, while the inner one is relative to the work
    // area at (100, 50): 150 - 100 = 50 and 80 - 50 = 30.
    EXPECT_EQ(side.frame, CGRectMake(150, 80, 400, 300));
    EXPECT_EQ(side.snapshot.frame.value(), CGRectMake(50, 30, 400, 300));
    // The relative frame divided by the work area's size: 50 / 800 = 0.0625, 30 / 600 = 0.05, 400
    // / 800 = 0.5 and 300 / 600 = 0.5.
    EXPECT_EQ(side.snapshot.normalizedFrame.value(), CGRectMake(0.0625, 0.05, 0.5, 0.5));
    ASSERT_TRUE(side.snapshot.logicalFrame.has_value());
    // The layout frame is shifted by the same work area origin: 160 - 100 = 60 and 90 - 50 = 40.
    EXPECT_EQ(side.snapshot.logicalFrame->value(), CGRectMake(60, 40, 380, 280));
    EXPECT_EQ(side.snapshot.display.displayIdentifier, "DISPLAY-B");
    EXPECT_EQ(side.snapshot.display.name, "Side");
    // Display rectangles are flipped to a bottom-left origin using the primary height: 900 - (0 +
    // 600) = 300 for the frame, and 900 - (50 + 600) = 250 for the work area.
    EXPECT_EQ(side.snapshot.display.frame.value(), CGRectMake(0, 300, 800, 600));
    EXPECT_EQ(side.snapshot.display.visibleFrame.value(), CGRectMake(100, 250, 800, 600));
    EXPECT_EQ(side.snapshot.display.backingScaleFactor.value(), 2.0);
    EXPECT_EQ(side.spaceUUID, "SPACE-2");
    EXPECT_EQ(side.spaceID, 8u);
    EXPECT_EQ(side.title, "Window 11");
    EXPECT_EQ(side.processLaunchDate, Foundation::Date::fromTimeIntervalSince1970(1000.5));
    EXPECT_TRUE(side.snapshot.isFloating);
    EXPECT_FALSE(side.snapshot.isFullScreen);
    EXPECT_EQ(side.snapshot.appInfo.bundleIdentifier, "com.example.editor");
    EXPECT_EQ(side.snapshot.rootPid, pid);
    EXPECT_FALSE(side.snapshot.openArgs.enableArg);

    // Three ways to have no display: no desktop at all, an unlisted desktop, and a desktop on an
    // unlisted display. Without a work area the frame stays as reported and the normalized frame
    // is zero.
    for (const auto& unplaced : {snapshots[1], snapshots[2], snapshots[3]}) {
        EXPECT_EQ(unplaced.snapshot.display, Workspace::WorkspaceDisplaySnapshot::empty());
        EXPECT_EQ(unplaced.snapshot.frame.value(), CGRectMake(10, 20, 30, 40));
        EXPECT_EQ(unplaced.snapshot.normalizedFrame.value(), CGRectZero);
        EXPECT_FALSE(unplaced.snapshot.logicalFrame.has_value());
    }
    EXPECT_FALSE(snapshots[1].spaceUUID.has_value());
    EXPECT_FALSE(snapshots[2].spaceUUID.has_value());
    // A known desktop on an unknown display still gives its Space and its full-screen flag.
    EXPECT_EQ(snapshots[3].spaceUUID, "SPACE-3");
    EXPECT_TRUE(snapshots[3].snapshot.isFullScreen);

    // This pid is not the editor's, so the record's own values must carry through: the pids and
    // bundle identifier survive, but there is no bundle URL.
    EXPECT_EQ(snapshots[4].snapshot.appInfo.pid, 4242);
    EXPECT_EQ(snapshots[4].snapshot.appInfo.bundleIdentifier, "com.example.editor");
    EXPECT_FALSE(snapshots[4].snapshot.appInfo.bundleURL.has_value());
    EXPECT_EQ(snapshots[4].snapshot.rootPid, 4200);

    // No primary display: the first one's height; no display at all: 0.
    auto noPrimary = twoDisplays;
    noPrimary[0]["primary"] = false;
    // The swap puts the 600-point display first. Its flipped y becomes 600 - (0 + 600) = 0, where
    // the 900-point display would have given 300.
    std::swap(noPrimary[0], noPrimary[1]);
    replies = {stateReply({window("w1", 11, {150, 80, 400, 300}, {"d2"})}, "S1", noPrimary)};
    EXPECT_EQ(capture()[0].snapshot.display.frame.value(), CGRectMake(0, 0, 800, 600));
    auto onlySide = json::array({twoDisplays[1]});
    onlySide[0]["id"] = "D2";
    replies = {stateReply({window("w1", 11, {150, 80, 400, 300}, {"d2"})}, "S1", onlySide)};
    EXPECT_EQ(capture()[0].snapshot.display.frame.value(), CGRectMake(0, 0, 800, 600));
    replies = {stateReply({window("w1", 11, {150, 80, 400, 300}, {"d2"})}, "S1", json::array())};
    EXPECT_EQ(capture()[0].snapshot.display, Workspace::WorkspaceDisplaySnapshot::empty());
}

TEST_F(WindowSnapshotCLICollector, DuplicatesAndIncompleteRecordsYieldNoSnapshot) {
    auto noFrame = window("w5", 15, {0, 0, 10, 10});
    noFrame.erase("frame");
    auto zeroPid = window("w6", 16, {0, 0, 10, 10});
    zeroPid["pid"] = 0;
    auto negativePid = window("w7", 17, {0, 0, 10, 10});
    negativePid["pid"] = -3;
    // Window number 11 occurs twice and the first record wins, in the snapshot as well as in the
    // identity. Number 0, a missing frame and a pid of zero or less each drop a record without
    // failing the capture.
    replies = {stateReply({window("first", 11, {0, 0, 10, 10}), window("second", 11, {5, 5, 10, 10}),
                           window("w0", 0, {0, 0, 10, 10}), noFrame, zeroPid, negativePid})};
    auto snapshots = capture();
    ASSERT_EQ(numbers(snapshots), (std::vector<CGWindowID>{11}));
    EXPECT_EQ(snapshots[0].frame, CGRectMake(0, 0, 10, 10));
    EXPECT_EQ(collector->identities().at(11).reference, "first");
    EXPECT_EQ(collector->sessionID(), "S1");
}

// All flags of a reply come from one window-server read, off the main thread; a failed read answers nothing.
TEST_F(WindowSnapshotCLICollector, OnlyOrderedInWindowsCountUnlessMinimizedOrHidden) {
    auto minimized = window("w3", 13, {0, 0, 10, 10});
    minimized["minimized"] = true;
    auto hidden = window("w4", 14, {0, 0, 10, 10});
    hidden["appHidden"] = true;
    // Window 11 has no entry and counts as ordered in. 12 (no answer) and 15 (false) drop out,
    // while 13 and 14 stay despite similar answers because the reply marks them minimized or
    // hidden.
    orderedIn = {{12, std::nullopt}, {13, false}, {14, std::nullopt}, {15, false}};
    replies = {stateReply({window("w1", 11, {0, 0, 10, 10}), window("w2", 12, {0, 0, 10, 10}), minimized, hidden,
                           window("w5", 15, {0, 0, 10, 10})})};
    EXPECT_EQ(numbers(capture()), (std::vector<CGWindowID>{11, 13, 14}));
    // Five windows were asked about, yet only one thread appears.
    EXPECT_EQ(orderedInThreads.size(), 1u);
    EXPECT_FALSE(orderedInThreads.contains(std::this_thread::get_id()));

    // The exception does not escape the capture. Window 11 now lacks an answer and drops out; 13
    // and 14 do not need one.
    orderedInFails = true;
    EXPECT_EQ(numbers(capture()), (std::vector<CGWindowID>{13, 14}));
}

TEST_F(WindowSnapshotCLICollector, RecordUUIDsStayWhileTheProcessDoes) {
    replies = {stateReply({window("w1", 11, {0, 0, 10, 10}), window("w2", 12, {0, 0, 10, 10})})};
    auto first = capture();
    // The single queued reply is served again, so both captures see identical records.
    auto second = capture();
    EXPECT_EQ(first[0].snapshot.uuid, second[0].snapshot.uuid);
    EXPECT_EQ(first[1].snapshot.uuid, second[1].snapshot.uuid);
    EXPECT_NE(first[0].snapshot.uuid, first[1].snapshot.uuid);

    auto restarted = window("w1", 11, {0, 0, 10, 10});
    // Only the start time differs here, and only the pid in the next record. Either change alone
    // must yield a new UUID, even though window number and reference are unchanged.
    restarted["processStartedAtUnixTime"] = 2000;
    auto otherProcess = window("w2", 12, {0, 0, 10, 10});
    otherProcess["pid"] = 4242;
    replies = {stateReply({restarted, otherProcess})};
    auto third = capture();
    EXPECT_NE(third[0].snapshot.uuid, first[0].snapshot.uuid);
    EXPECT_NE(third[1].snapshot.uuid, first[1].snapshot.uuid);
}

TEST_F(WindowSnapshotCLICollector, CaptureListsFocusedWindowsFirstAndTheOthersKeepReplyOrder) {
    auto focused = window("w3", 13, {0, 0, 10, 10});
    focused["focused"] = true;
    auto minimized = window("w2", 12, {0, 0, 10, 10});
    minimized["minimized"] = true;
    replies = {stateReply({window("w1", 11, {0, 0, 10, 10}), minimized, focused})};
    EXPECT_EQ(numbers(capture()), (std::vector<CGWindowID>{13, 11, 12}));
    // A preview leaves out the minimized window and, like a refresh, keeps reply order; only the
    // capture moves window 13 to the front.
    EXPECT_EQ(numbers(await(collector->previewSnapshots())), (std::vector<CGWindowID>{11, 13}));
    EXPECT_EQ(numbers(refresh()), (std::vector<CGWindowID>{11, 12, 13}));
    // Each of the three calls costs exactly one state command.
    EXPECT_EQ(commands, (std::vector<std::vector<std::string>>(3, {"state"})));
}

TEST_F(WindowSnapshotCLICollector, ApplicationInventoryAndOneWindowReadTheApplicationsWindows) {
    replies = {{{"windows", {window("w1", 11, {150, 80, 400, 300}, {"d2"}), window("w2", 12, {0, 0, 10, 10})}}}};
    auto snapshots = await(collector->applicationSnapshots("com.example.editor"));
    EXPECT_EQ(numbers(snapshots), (std::vector<CGWindowID>{11, 12}));
    // Without displays and desktops: the reported frame and no Space.
    EXPECT_EQ(snapshots[0].snapshot.frame.value(), CGRectMake(150, 80, 400, 300));
    EXPECT_FALSE(snapshots[0].spaceUUID.has_value());
    // An inventory reply carries no session, yet its windows are still recorded as identities.
    EXPECT_FALSE(collector->sessionID().has_value());
    EXPECT_EQ(collector->identities().size(), 2u);

    auto one = await(collector->windowSnapshot(12, "com.example.editor"));
    ASSERT_TRUE(one.has_value());
    // The single-window lookup rereads the application's inventory and finds the same identity, so
    // the UUID carries over.
    EXPECT_EQ(one->snapshot.uuid, snapshots[1].snapshot.uuid);
    // A number missing from the inventory gives an empty result, not an error.
    EXPECT_FALSE(await(collector->windowSnapshot(99, "com.example.editor")).has_value());
    EXPECT_EQ(commands.back(), (std::vector<std::string>{"windows", "--app", "com.example.editor"}));

    // No capture since the inventory: no session to judge a refresh by.
    replies = {stateReply({window("w1", 11, {0, 0, 10, 10})})};
    EXPECT_EQ(cliError(failureOf(collector->refreshSnapshots(std::nullopt))),
              VantrelCLI::CLIError("stale_reference", "Vantrel restarted during workspace restoration."));
}

TEST_F(WindowSnapshotCLICollector, RefreshKeepsOnlyWindowsOfTheirRecordedIdentity) {
    // With nothing collected yet, a refresh returns empty without running a command; no reply has
    // been queued at this point.
    EXPECT_TRUE(refresh().empty());
    EXPECT_TRUE(commands.empty());

    replies = {stateReply({window("w1", 11, {0, 0, 10, 10}), window("w2", 12, {0, 0, 10, 10})})};
    capture();
    // Copies, so that the state after the refused refresh can be compared with the state before
    // it.
    auto identities = collector->identities();
    auto cached = collector->snapshotsByID();

    // A restarted companion: refused, nothing changes.
    replies = {stateReply({window("w1", 11, {5, 5, 10, 10})}, "S2")};
    EXPECT_EQ(cliError(failureOf(collector->refreshSnapshots(std::nullopt))),
              VantrelCLI::CLIError("stale_reference", "Vantrel restarted during workspace restoration."));
    EXPECT_EQ(collector->identities(), identities);
    EXPECT_EQ(collector->snapshotsByID(), cached);
    EXPECT_EQ(collector->sessionID(), "S1");

    // Window 12 got another companion reference; 13 was launched by the restore and is met for the first time.
    collector->registerLaunchedWindow(13, pid, Foundation::Date::fromTimeIntervalSince1970(1000.5));
    // The launch time registered for 14 differs from the one its record reports, so a matching
    // window number and pid are not enough to admit it.
    collector->registerLaunchedWindow(14, pid, Foundation::Date::fromTimeIntervalSince1970(3));
    replies = {stateReply({window("w1", 11, {0, 0, 10, 10}), window("other", 12, {0, 0, 10, 10}),
                           window("w3", 13, {0, 0, 10, 10}), window("w4", 14, {0, 0, 10, 10}),
                           window("w5", 15, {0, 0, 10, 10})})};
    // 11 matches its captured identity and 13 its registration. 12 fails on the changed reference,
    // 14 on the launch time, and 15 was neither captured nor registered.
    EXPECT_EQ(numbers(refresh()), (std::vector<CGWindowID>{11, 13}));
    // The registration knew no companion reference; the first match fills it in.
    EXPECT_EQ(collector->identities().at(13).reference, "w3");
    // Naming 15 does not admit it: the set narrows the accepted windows and cannot widen them.
    EXPECT_EQ(numbers(refresh(std::set<CGWindowID>{13, 15})), (std::vector<CGWindowID>{13}));
    // The cache holds 11 to 15, including the windows the refresh left out of its result.
    EXPECT_EQ(collector->snapshotsByID().size(), 5u);
}

TEST_F(WindowSnapshotCLICollector, RepliesWithoutSnapshotsFail) {
    // The inventory flag selects which call gets the reply, since the same malformed reply
    // produces a different message for each.
    struct Case {
        json reply;
        bool inventory;
        VantrelCLI::CLIError error;
    };
    auto newer = stateReply({window("w1", 11, {0, 0, 10, 10})});
    // The state itself is well formed, so the protocol version alone causes the refusal.
    newer["protocolVersion"] = 3;
    std::vector<Case> cases{
        {newer, false, VantrelCLI::CLIError("invalid_response", "Vantrel CLI did not return a window snapshot.")},
        {{{"protocolVersion", 2}}, false,
         VantrelCLI::CLIError("invalid_response", "Vantrel CLI did not return a window snapshot.")},
        {{{"protocolVersion", 2}}, true,
         VantrelCLI::CLIError("invalid_response", "Vantrel CLI did not return a window inventory.")},
        {{{"error", {{"code", "busy"}, {"message", "Busy."}}}}, false, VantrelCLI::CLIError("busy", "Busy.")},
    };
    for (const auto& test : cases) {
        replies = {test.reply};
        auto failed = test.inventory ? failureOf(collector->applicationSnapshots("com.example.editor"))
                                     : failureOf(collector->captureSnapshots());
        EXPECT_EQ(cliError(failed), test.error) << test.reply.dump();
        // All cases share one collector, and none may leave a snapshot behind.
        EXPECT_TRUE(collector->snapshotsByID().empty());
    }
}

} // namespace WindowSnapshotCLICollectorTests
