/*
 * Runs window changes through a setter whose command runner is a lambda, and compares the exact
 * commands it sends. The fixture's perform() runs one change, drops the "state" reads and hands
 * back the remaining commands with the exception, if one was thrown. The lambda answers from
 * target, extraWindows, stateProtocol and confirm at the moment it is called, so a test reshapes
 * the world by assigning those members between two perform() calls. A sent command does not alter
 * target: a window marked minimized stays so in later state replies until the test clears it.
 */
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Workspace/Companion/WindowSnapshotCLISetter.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/tests/CompanionTesting.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <limits>

namespace WindowSnapshotCLISetterTests {

using namespace CompanionTesting;
using Concurrency::Task;
using Concurrency::TestRuntime;
using Workspace::WindowIdentity;
using Workspace::WorkspaceRestoreError;
using nlohmann::json;
using Commands = std::vector<std::vector<std::string>>;

// The origins are chosen so that each display shows a different offset. D1's work area starts 25
// below its frame, so a local y of 20 is sent as 45, which shows that the work area is the base
// and not the frame. D2 starts at x 1440, so a local x of 1 is sent as 1441.
const json displays = json::array({{{"id", "D1"}, {"nativeId", "DISPLAY-A"}, {"frame", {{0, 0}, {1440, 900}}},
                                    {"workArea", {{0, 25}, {1440, 875}}}, {"primary", true}},
                                   {{"id", "D2"}, {"nativeId", "DISPLAY-B"}, {"frame", {{1440, 0}, {800, 600}}},
                                    {"workArea", {{1440, 0}, {800, 600}}}}});
// The desktop d3 names display D9, which is not in the list above. It serves the case where a move
// has a valid desktop but no display to place a frame on.
const json desktops = json::array({{{"id", "d1"}, {"nativeId", "SPACE-1"}, {"displayId", "D1"}},
                                   {{"id", "d2"}, {"nativeId", "SPACE-2"}, {"displayId", "D2"}},
                                   {{"id", "d3"}, {"nativeId", "SPACE-3"}, {"displayId", "D9"}}});

// The setter over hand-written replies: "state" answers with the window as the test shapes it, every other
// command is confirmed for its reference unless `confirm` says otherwise.
class WindowSnapshotCLISetter : public ::testing::Test {
protected:
    // Window number 11 and pid 500 agree with identity below. A test that changes either one here
    // makes the window unresolvable for the setter.
    json target = companionWindow("w1", 11, 500, {10, 20, 300, 400});
    std::vector<json> extraWindows;
    std::int64_t stateProtocol = 2;
    // The second word of a command is the window reference, so echoing command[1] confirms exactly
    // the window that the command was about.
    std::function<json(const std::vector<std::string>&)> confirm = [](const std::vector<std::string>& command) {
        return json{{"result", {{"completedWindowIds", {command[1]}}}}};
    };
    Commands commands;
    WindowIdentity identity{11, 500, Foundation::Date::fromTimeIntervalSince1970(1000.5)};

    // The lambda reads the fixture through this on each call instead of holding copies, which is
    // what lets a test change the replies after the setter has been built.
    Workspace::WindowSnapshotCLISetter setter{[this](std::vector<std::string> arguments) -> Task<VantrelCLI::CLIResponse> {
        commands.push_back(arguments);
        if (arguments.front() == "state") {
            // The target goes first and the extra windows follow it. The order matters to the test
            // in which two windows share a number and only the earlier one counts.
            auto windows = json::array({target});
            for (const auto& extra : extraWindows) {
                windows.push_back(extra);
            }
            co_return reply({{"protocolVersion", stateProtocol},
                             {"state", {{"windows", windows}, {"displays", displays}, {"desktops", desktops}}}});
        }
        co_return reply(confirm(arguments));
    }};

    // The commands after the state reads, and the failure, if any.
    std::pair<Commands, std::exception_ptr> perform(std::function<Task<>()> change) {
        // Starting from an empty list keeps the changes of one test apart, so each expectation
        // covers a single call.
        commands.clear();
        std::exception_ptr error;
        TestRuntime::run([&]() -> Task<void> {
            try {
                auto changing = change();
                co_await std::move(changing);
            } catch (...) {
                // The exception is kept instead of passed on, so a test can check both the failure
                // and which commands went out before it.
                error = std::current_exception();
            }
        });
        Commands changes;
        for (const auto& command : commands) {
            // State reads are left out of the result, so the expectations do not depend on how
            // often the setter looks at the state.
            if (command.front() != "state") {
                changes.push_back(command);
            }
        }
        return {changes, error};
    }

    // Gives nullopt both when nothing was thrown and when the exception has another type.
    // Comparing the result with an expected WorkspaceRestoreError therefore fails in either case.
    static std::optional<WorkspaceRestoreError> restoreError(const std::exception_ptr& error) {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const WorkspaceRestoreError& failure) {
            return failure;
        } catch (...) {
        }
        return std::nullopt;
    }
};

// The sum 0.1 + 0.2 needs 17 significant digits to be told apart from 0.3, while 0.1 alone needs
// one. A number written with an exponent, such as 1e+20, gets no ".0" added.
TEST_F(WindowSnapshotCLISetter, NumbersAreWrittenShortestWithAFractionalZeroOnWholeOnes) {
    std::vector<std::pair<double, std::string>> cases{
        {100, "100.0"},   {300.5, "300.5"}, {0.1, "0.1"},     {-20, "-20.0"},
        {0, "0.0"},       {45.0, "45.0"},   {1.0 / 3.0, "0.3333333333333333"},
        {0.1 + 0.2, "0.30000000000000004"}, {1e20, "1e+20"}, {-0.5, "-0.5"}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(Workspace::WindowSnapshotCLISetter::numberText(value), text);
        // Exact equality is intended: the text must read back as the very same double, so a
        // shorter but rounded form would fail here.
        EXPECT_EQ(std::stod(text), value);
    }
}

TEST_F(WindowSnapshotCLISetter, FramesAreSentInGlobalGeometryAfterTheBlockingStatesGo) {
    target["minimized"] = true;
    target["appHidden"] = true;
    // With DISPLAY-A's work area at (0, 25), the local origin (10, 20) becomes (10, 45). The size
    // is passed through unchanged.
    auto [sent, error] = perform([&] { return setter.setFrame(CGRectMake(10, 20, 300.5, 400), identity, "DISPLAY-A"); });
    EXPECT_FALSE(error);
    EXPECT_EQ(sent, (Commands{{"app-hide", "w1", "--enabled", "false"},
                              {"minimize", "w1", "--enabled", "false"},
                              {"set-frame", "w1", "--x", "10.0", "--y", "45.0", "--width", "300.5", "--height",
                               "400.0", "--activate-desktop"}}));

    // The minimized and hidden marks from above are still set, so four states now block the frame.
    // The expected order is full screen, hidden, minimized, fill-screen, and then the frame
    // itself.
    target["nativeFullscreen"] = true;
    target["fillScreen"] = true;
    std::tie(sent, error) = perform([&] { return setter.setFrame(CGRectMake(1, 2, 3, 4), identity, "DISPLAY-B"); });
    EXPECT_EQ(sent, (Commands{{"fullscreen", "w1", "--enabled", "false"},
                              {"app-hide", "w1", "--enabled", "false"},
                              {"minimize", "w1", "--enabled", "false"},
                              {"fill-screen", "w1", "--enabled", "false"},
                              {"set-frame", "w1", "--x", "1441.0", "--y", "2.0", "--width", "3.0", "--height", "4.0",
                               "--activate-desktop"}}));

    // The display is looked up before anything is sent. Although four blocking states are set, no
    // command goes out for an unknown display.
    std::tie(sent, error) = perform([&] { return setter.setFrame(CGRectMake(1, 2, 3, 4), identity, "DISPLAY-X"); });
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(restoreError(error),
              WorkspaceRestoreError(WorkspaceRestoreError::MissingTargetDisplay{"", "DISPLAY-X", ""}));
}

TEST_F(WindowSnapshotCLISetter, StatesChangeOnlyWhereTheRulesSay) {
    target["nativeFullscreen"] = true;
    target["minimized"] = true;
    // The window is already full screen, so asking for it again sends nothing, and the minimized
    // mark is not cleared either.
    EXPECT_TRUE(perform([&] { return setter.setFullScreen(true, identity); }).first.empty());
    // Leaving full screen sends one command even though the window is also minimized. Unminimizing
    // belongs to entering full screen, not to leaving it.
    EXPECT_EQ(perform([&] { return setter.setFullScreen(false, identity); }).first,
              (Commands{{"fullscreen", "w1", "--enabled", "false"}}));
    // Minimizing is sent even when the window already is.
    EXPECT_EQ(perform([&] { return setter.setMinimized(true, identity); }).first,
              (Commands{{"minimize", "w1", "--enabled", "true"}}));

    // Entering full screen shows the application and unminimizes, but leaves fill-screen alone.
    target["nativeFullscreen"] = false;
    target["appHidden"] = true;
    target["fillScreen"] = true;
    EXPECT_EQ(perform([&] { return setter.setFullScreen(true, identity); }).first,
              (Commands{{"app-hide", "w1", "--enabled", "false"},
                        {"minimize", "w1", "--enabled", "false"},
                        {"fullscreen", "w1", "--enabled", "true"}}));
    // The application is already marked hidden, so hiding it is a no-op, whereas showing it below
    // sends the command.
    EXPECT_TRUE(perform([&] { return setter.setAppHidden(true, identity); }).first.empty());
    EXPECT_EQ(perform([&] { return setter.setAppHidden(false, identity); }).first,
              (Commands{{"app-hide", "w1", "--enabled", "false"}}));
    // Focus goes out alone, although the window is still marked minimized, hidden and fill-screen
    // at this point.
    EXPECT_EQ(perform([&] { return setter.focus(identity); }).first, (Commands{{"focus", "w1"}}));
}

TEST_F(WindowSnapshotCLISetter, MovesOnlyWindowsNotAlreadyAloneOnTheDesktop) {
    // The default window sits on SPACE-1 and nowhere else, so neither the move nor the supplied
    // frame is sent.
    EXPECT_TRUE(perform([&] { return setter.moveToDesktop(identity, "SPACE-1", CGRectMake(1, 2, 3, 4)); }).first.empty());

    // Being on the target desktop is not enough. The window is on d1 as well as d2, so a move to
    // d2 is still needed.
    target["desktopIds"] = {"d1", "d2"};
    target["minimized"] = true;
    // The unminimize appears twice because the move and the frame each clear blocking states from
    // a fresh look at the window, and the replies still say minimized after the first one. The
    // frame is placed on D2, the display of d2, so x is 1440 + 1.
    EXPECT_EQ(perform([&] { return setter.moveToDesktop(identity, "SPACE-2", CGRectMake(1, 2, 3, 4)); }).first,
              (Commands{{"minimize", "w1", "--enabled", "false"},
                        {"move", "w1", "--desktop", "d2", "--activate-desktop"},
                        {"minimize", "w1", "--enabled", "false"},
                        {"set-frame", "w1", "--x", "1441.0", "--y", "2.0", "--width", "3.0", "--height", "4.0",
                         "--activate-desktop"}}));
    // A desktop whose display is unknown: moved, no frame.
    target["minimized"] = false;
    EXPECT_EQ(perform([&] { return setter.moveToDesktop(identity, "SPACE-3", CGRectMake(1, 2, 3, 4)); }).first,
              (Commands{{"move", "w1", "--desktop", "d3", "--activate-desktop"}}));

    // An unknown Space fails before a command is sent, and the error carries the window number 11
    // and the Space that was asked for.
    auto [sent, error] = perform([&] { return setter.moveToDesktop(identity, "SPACE-9", std::nullopt); });
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(restoreError(error), WorkspaceRestoreError(WorkspaceRestoreError::MoveFailed{11, "SPACE-9", ""}));
}

TEST_F(WindowSnapshotCLISetter, AChangeCountsOnlyWhenTheCompanionConfirmsItForTheWindow) {
    // In order: the window is confirmed but another one is reported as failed, a different window
    // is confirmed, there is no result at all, and the right confirmation arrives under protocol
    // version 3.
    std::vector<json> unconfirmed{
        {{"result", {{"completedWindowIds", {"w1"}}, {"failedWindowIds", {"w2"}}}}},
        {{"result", {{"completedWindowIds", {"w2"}}}}},
        json::object(),
        {{"protocolVersion", 3}, {"result", {{"completedWindowIds", {"w1"}}}}},
    };
    for (const auto& answer : unconfirmed) {
        confirm = [answer](const std::vector<std::string>&) { return answer; };
        auto [sent, error] = perform([&] { return setter.setMinimized(true, identity); });
        // One command was sent, so the failure comes from judging the reply, and the setter does
        // not try again.
        EXPECT_EQ(sent.size(), 1u);
        EXPECT_EQ(cliError(error),
                  VantrelCLI::CLIError("operation_failed", "Vantrel CLI did not confirm the window update.", "w1"))
            << answer.dump();
    }
    // An error reported by the companion itself keeps its own code and message instead of turning
    // into the general "did not confirm" failure.
    confirm = [](const std::vector<std::string>&) { return json{{"error", {{"code", "busy"}, {"message", "Busy."}}}}; };
    EXPECT_EQ(cliError(perform([&] { return setter.focus(identity); }).second), VantrelCLI::CLIError("busy", "Busy."));
}

TEST_F(WindowSnapshotCLISetter, AWindowResolvesOnlyByNumberPidAndStartTime) {
    auto notFound = WorkspaceRestoreError(WorkspaceRestoreError::WindowIDNotFound{11, ""});
    // Each entry spoils one condition: a missing start time, a start time 0.25 seconds off 1000.5,
    // a wrong pid on the first window numbered 11, a different number, and a state reply with
    // protocol version 3.
    std::vector<std::function<void()>> breakers{
        [&] { target.erase("processStartedAtUnixTime"); },
        [&] { target["processStartedAtUnixTime"] = 1000.25; },
        // Only the first window of a number counts, even when a later one would match.
        [&] {
            target["pid"] = 501;
            extraWindows = {companionWindow("w1b", 11, 500, {0, 0, 10, 10})};
        },
        [&] { target["nativeWindowId"] = 12; },
        [&] { stateProtocol = 3; },
    };
    for (const auto& breakIt : breakers) {
        // The world is rebuilt before each breaker, since otherwise the damage from an earlier one
        // would remain and could cause the failure in place of the one being tested.
        target = companionWindow("w1", 11, 500, {10, 20, 300, 400});
        extraWindows.clear();
        stateProtocol = 2;
        breakIt();
        auto [sent, error] = perform([&] { return setter.focus(identity); });
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(restoreError(error), notFound);
    }
}

} // namespace WindowSnapshotCLISetterTests
