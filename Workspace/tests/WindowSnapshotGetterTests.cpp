/*
 * Checks which window source a getter call ends up at: the Accessibility one or a collector made
 * for the companion. The fixture passes the getter a provider that returns offered, a factory that
 * makes a new LoggingSource, and a fixed source called "ax". These sources write to one shared
 * log, so a test reads both the target and the order of calls from it. Previews and captures
 * follow the handle on offer at that moment, while refreshes and launched windows follow the last
 * capture. The final test uses the getters and setter from makeShared() instead.
 */
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Workspace/Capture/AXUIWindowOperator.hpp"
#include "Workspace/Capture/WindowSnapshotAXCollector.hpp"
#include "Workspace/Companion/WindowSnapshotCLICollector.hpp"
#include "Workspace/Companion/WindowSnapshotGetter.hpp"
#include "Workspace/Companion/WorkspaceWindowSources.hpp"
#include "Workspace/tests/LiveCaptureTesting.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace WindowSnapshotGetterTests {

using namespace LiveCaptureTesting;
using Getter = Workspace::WindowSnapshotGetter;

// A source that logs each call under its name and answers with one window numbered by it.
class LoggingSource : public WindowSnapshotProviding {
public:
    // The log is kept by reference, so it must outlive the source. The number comes back as the
    // window ID in the answers, which lets a test tell from a result alone which source produced
    // it.
    LoggingSource(std::string name, CGWindowID number, std::vector<std::string>& log)
        : name_(std::move(name)), number_(number), log_(log) {}

    // Affects captureSnapshots() only; the other calls keep answering.
    bool failsCapture = false;

    Task<std::vector<AXLiveWindowSnapshot>> captureSnapshots() override {
        // Logged before the possible throw, so a failed capture still leaves its entry.
        log_.push_back(name_ + ".capture");
        if (failsCapture) {
            throw std::runtime_error("capture failed");
        }
        co_return windows();
    }
    Task<std::vector<AXLiveWindowSnapshot>> applicationSnapshots(std::string bundleIdentifier) override {
        log_.push_back(name_ + ".application " + bundleIdentifier);
        co_return windows();
    }
    Task<std::optional<AXLiveWindowSnapshot>> windowSnapshot(CGWindowID windowID, std::string) override {
        log_.push_back(name_ + ".window " + std::to_string(windowID));
        // The answer carries the source's own number, not the requested windowID, which is seen in
        // the log instead.
        co_return windows().front();
    }
    Task<std::vector<AXLiveWindowSnapshot>> previewSnapshots() override {
        log_.push_back(name_ + ".preview");
        co_return windows();
    }
    Task<std::vector<AXLiveWindowSnapshot>> refreshSnapshots(std::optional<std::set<CGWindowID>> windowIDs) override {
        // A missing set and an empty set both log as 0, so "refresh 0" in the expectations stands
        // for a call with nullopt.
        log_.push_back(name_ + ".refresh " + std::to_string(windowIDs ? windowIDs->size() : 0));
        co_return windows();
    }
    void registerLaunchedWindow(CGWindowID windowID, std::int32_t, std::optional<Foundation::Date>) override {
        log_.push_back(name_ + ".register " + std::to_string(windowID));
    }

private:
    // Only the window ID is filled in; the other fields keep their defaults, since the tests
    // compare nothing else.
    std::vector<AXLiveWindowSnapshot> windows() const {
        AXLiveWindowSnapshot live;
        live.windowID = number_;
        return {live};
    }
    std::string name_;
    CGWindowID number_;
    std::vector<std::string>& log_;
};

// A getter over logging sources; the provider offers `offered` on each call.
class WindowSnapshotGetter : public ::testing::Test {
protected:
    // Declared ahead of the sources because ax is constructed with a reference to it.
    std::vector<std::string> log;
    std::optional<Workspace::WorkspaceVantrelCLI> offered;
    // One entry per factory call, so its size is the number of collectors made and its last entry
    // is the handle the newest was made for.
    std::vector<Workspace::WorkspaceVantrelCLI> collectorsMadeFor;
    std::shared_ptr<LoggingSource> ax = std::make_shared<LoggingSource>("ax", 1, log);
    std::shared_ptr<LoggingSource> lastCompanion;
    // The provider returns the present value of offered, so a test can make the companion appear,
    // restart or vanish between two calls.
    Getter getter{[this] { return offered; },
                  [this](const Workspace::WorkspaceVantrelCLI& cli) -> std::shared_ptr<WindowSnapshotProviding> {
                      // Recorded before the name is built, so the count starts at one: the first
                      // collector is "cli1" with window 101, the second "cli2" with window 102.
                      collectorsMadeFor.push_back(cli);
                      lastCompanion = std::make_shared<LoggingSource>(
                          "cli" + std::to_string(collectorsMadeFor.size()), 100 + collectorsMadeFor.size(), log);
                      return lastCompanion;
                  },
                  ax};

    // The path is fixed, so two handles made here differ only in pid and launch time.
    static Workspace::WorkspaceVantrelCLI companion(std::int32_t pid, double launch) {
        return {Foundation::URL::fileURLWithPath("/Applications/Vantrel.app/Contents/MacOS/vantrel"), pid,
                Foundation::Date::fromTimeIntervalSince1970(launch)};
    }
    template <class T> T await(Task<T> task) {
        // Capturing the task by reference is fine because run() hands back the result, so the task
        // has finished before this function returns.
        return TestRuntime::run([&]() -> Task<T> { co_return co_await std::move(task); });
    }
    // Returns null when the refresh succeeds, so a test can look at the type of the failure
    // without a try block of its own.
    std::exception_ptr refreshFailure() {
        try {
            await(getter.refreshSnapshots(std::nullopt));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
};

TEST_F(WindowSnapshotGetter, WithoutAHandleEveryCallGoesToAccessibility) {
    await(getter.captureSnapshots());
    await(getter.applicationSnapshots("com.example.editor"));
    await(getter.windowSnapshot(7, "com.example.editor"));
    await(getter.previewSnapshots());
    // This and the registration below reach "ax" because the capture at the start of the test made
    // it the source for them.
    await(getter.refreshSnapshots(std::set<CGWindowID>{1, 2}));
    getter.registerLaunchedWindow(9, 500, std::nullopt);
    EXPECT_EQ(log, (std::vector<std::string>{"ax.capture", "ax.application com.example.editor", "ax.window 7",
                                             "ax.preview", "ax.refresh 2", "ax.register 9"}));
    EXPECT_FALSE(getter.cli().has_value());
    EXPECT_FALSE(getter.cliCollector());
}

TEST_F(WindowSnapshotGetter, RefreshesAndLaunchedWindowsGoToTheSourceOfTheLastCapture) {
    // Nothing captured yet.
    auto error = refreshFailure();
    const auto* failure = restoreErrorCase<WorkspaceRestoreError::UnexpectedFailure>(error);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->reason, "No window snapshot has been captured for this restore.");
    EXPECT_EQ(WorkspaceRestoreError(*failure).errorDescription(),
              "Workspace restore failed. Reason: No window snapshot has been captured for this restore.");
    // With no capture yet, a launched window is dropped silently, unlike the refresh above, which
    // throws.
    getter.registerLaunchedWindow(9, 500, std::nullopt);
    EXPECT_TRUE(log.empty());

    await(getter.captureSnapshots());
    // A handle offered after the capture changes nothing for the restore until the next capture.
    offered = companion(300, 10);
    // The preview moves to the companion at once and creates its first collector, hence 101. The
    // refresh and the registration after it still go to "ax", the source of the capture.
    EXPECT_EQ(await(getter.previewSnapshots()).front().windowID, 101u);
    await(getter.refreshSnapshots(std::nullopt));
    getter.registerLaunchedWindow(9, 500, std::nullopt);
    EXPECT_EQ(log, (std::vector<std::string>{"ax.capture", "cli1.preview", "ax.refresh 0", "ax.register 9"}));

    log.clear();
    // The number is 101 again and not 102: the capture reuses the collector that the preview
    // created, as the handle has not changed.
    EXPECT_EQ(await(getter.captureSnapshots()).front().windowID, 101u);
    await(getter.refreshSnapshots(std::nullopt));
    EXPECT_EQ(log, (std::vector<std::string>{"cli1.capture", "cli1.refresh 0"}));
    EXPECT_EQ(getter.restoreSource(), lastCompanion);

    // A failed capture leaves no source behind.
    lastCompanion->failsCapture = true;
    // The capture before this one succeeded with the same source, yet the failure clears it. A
    // restore can therefore not go on with windows from an older capture.
    EXPECT_THROW(await(getter.captureSnapshots()), std::runtime_error);
    EXPECT_FALSE(getter.restoreSource());
    error = refreshFailure();
    EXPECT_NE(restoreErrorCase<WorkspaceRestoreError::UnexpectedFailure>(error), nullptr);
}

TEST_F(WindowSnapshotGetter, OneCompanionCollectorServesWhileTheHandleStaysEqual) {
    offered = companion(300, 10);
    await(getter.previewSnapshots());
    await(getter.applicationSnapshots("com.example.editor"));
    EXPECT_EQ(collectorsMadeFor.size(), 1u);
    // The first handle changes the pid alone and the second the launch time alone. Either
    // difference is enough for a new collector, which gives 1 + 2 = 3 in total.
    for (const auto& restarted : {companion(301, 10), companion(301, 11)}) {
        offered = restarted;
        await(getter.previewSnapshots());
        EXPECT_EQ(collectorsMadeFor.back(), restarted);
        EXPECT_EQ(getter.cli(), restarted);
    }
    EXPECT_EQ(collectorsMadeFor.size(), 3u);
    // A provider that stops offering leaves the cache as it was.
    offered.reset();
    await(getter.previewSnapshots());
    // The getter still reports the last handle, although the preview itself went to Accessibility.
    EXPECT_EQ(getter.cli(), companion(301, 11));
    EXPECT_EQ(log.back(), "ax.preview");
}

class WindowSnapshotGetterOnALiveMac : public LiveMac {};

// The shared store's window sources: two getters over Accessibility collectors of their own, one setter over the
// shared operator; no companion is ever offered.
TEST_F(WindowSnapshotGetterOnALiveMac, TheSharedWindowSourcesUseAccessibility) {
    auto sources = Workspace::WorkspaceWindowSources::makeShared();
    ASSERT_TRUE(sources.recordingSource && sources.restoreCollector && sources.windowSetter);
    // Recording and restoring must not share a collector.
    EXPECT_NE(sources.recordingSource->axCollector(), sources.restoreCollector->axCollector());
    EXPECT_TRUE(std::dynamic_pointer_cast<WindowSnapshotAXCollector>(sources.recordingSource->axCollector()));
    EXPECT_EQ(sources.windowSetter->axSetter(), AXUIWindowOperator::shared());

    auto captured = TestRuntime::run([&]() -> Task<std::vector<AXLiveWindowSnapshot>> {
        auto capturing = sources.restoreCollector->captureSnapshots();
        co_return co_await std::move(capturing);
    });
    EXPECT_EQ(captured.size(), 3u);
    // The capture on the restoring getter sets the restore source of that getter alone; the
    // recording getter below still has none.
    EXPECT_EQ(sources.restoreCollector->restoreSource(), sources.restoreCollector->axCollector());
    EXPECT_FALSE(sources.restoreCollector->cli().has_value());
    EXPECT_FALSE(sources.recordingSource->restoreSource());

    // Exercises the real factory instead of the fixture's lambda, with a handle whose launch time
    // is absent.
    auto companion = Getter::makeCLICollectorFor(
        {Foundation::URL::fileURLWithPath("/Applications/Vantrel.app/Contents/MacOS/vantrel"), 300, std::nullopt});
    EXPECT_TRUE(std::dynamic_pointer_cast<Workspace::WindowSnapshotCLICollector>(companion));
}

} // namespace WindowSnapshotGetterTests
