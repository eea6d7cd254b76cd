/*
 * Pins two helpers of the command service that can be called without a running service: the
 * mapping of an arbitrary exception to a CLIError, and the comparison of two states that yields
 * the ids of changed windows. The first takes an exception_ptr, the second two snapshots and an
 * optional window id that narrows the result. The tests build these inputs directly and compare
 * the returned values.
 */
#include "VantrelCLI/VantrelCommandService/VantrelCommandService.hpp"

#include "VantrelCLI/tests/CLIStateFixtures.hpp"

#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <unordered_set>

namespace VantrelCommandServiceErrorMappingTests {

using namespace VantrelCLI;
using namespace VantrelCLITest;

TEST(VantrelCommandService, ErrorMappingKeepsProtocolErrorsAndNamesEveryOtherFailure) {
    // All five fields are filled, so an equal result shows that a CLIError passes through whole,
    // not just its code and message.
    CLIError busy("busy", "The CLI mutation queue is full.", CLIMode::snap, CLIMode::flow, "terminal2");
    EXPECT_EQ(VantrelCommandService::cliError(std::make_exception_ptr(busy)), busy);

    EXPECT_EQ(VantrelCommandService::cliError(std::make_exception_ptr(Concurrency::CancellationError())),
              CLIError("cancelled", "The operation was cancelled at a safe boundary."));

    std::exception_ptr fileError;
    std::string description;
    try {
        Foundation::Data::contentsOf(Foundation::URL::fileURLWithPath("/nowhere/state.json"));
    } catch (const Foundation::CocoaError& error) {
        // The expected text is taken from the exception itself instead of being spelled out; the
        // path is the one part checked by content. current_exception keeps the thrown object's
        // real type for the mapping.
        fileError = std::current_exception();
        description = error.errorDescription();
    }
    ASSERT_TRUE(fileError);
    EXPECT_NE(description.find("/nowhere/state.json"), std::string::npos) << description;
    EXPECT_EQ(VantrelCommandService::cliError(fileError), CLIError("operation_failed", description));

    EXPECT_EQ(VantrelCommandService::cliError(std::make_exception_ptr(std::runtime_error("socket closed"))),
              CLIError("operation_failed", "socket closed"));
    // 42 is no std::exception, and the second pointer is null, which std::rethrow_exception does
    // not accept. Both must still give a usable error, whose wording is left open as long as there
    // is some.
    for (auto unknown : {std::make_exception_ptr(42), std::exception_ptr()}) {
        auto mapped = VantrelCommandService::cliError(unknown);
        EXPECT_EQ(mapped.code(), "operation_failed");
        EXPECT_FALSE(mapped.message().empty());
        EXPECT_FALSE(mapped.resource() || mapped.currentMode() || mapped.requiredMode());
    }
}

TEST(VantrelCommandService, ChangeDetectionComparesWholeWindows) {
    using Ids = std::unordered_set<std::string>;
    const auto before = referenceState();

    auto moved = before;
    moved.windows[2].desktopIds = {"desktop2"}; // Safari1
    auto retitled = before;
    retitled.windows[0].title = "build"; // terminal10
    auto opened = before;
    opened.windows.push_back(stateWindow("notes2", {"desktop10"}, "studio"));
    auto closed = before;
    closed.windows.erase(closed.windows.begin() + 3); // notes1
    auto elsewhere = before;
    // The revision and a display change while the windows do not, so the expected set is empty: a
    // new revision must not be taken for a changed window.
    elsewhere.revision = "r2";
    elsewhere.displays[1].activeDesktopId = "desktop9";

    struct Case {
        std::string label;
        // A reference, so the states above have to outlive the table, which they do as locals of
        // the test.
        const CLIState& after;
        std::optional<std::string> window;
        Ids expected;
    };
    for (const auto& [label, after, window, expected] : std::vector<Case>{
             {"identical states", before, std::nullopt, {}},
             {"only the state around the windows changed", elsewhere, std::nullopt, {}},
             {"a window moved between desktops", moved, std::nullopt, {"Safari1"}},
             {"the window asked about moved", moved, "Safari1", {"Safari1"}},
             {"another window than the one asked about changed", retitled, "Safari1", {}},
             {"a window in neither state", before, "ghost1", {}},
             {"a window that appeared", opened, std::nullopt, {"notes2"}},
             {"the window asked about appeared", opened, "notes2", {"notes2"}},
             {"a window that went", closed, std::nullopt, {"notes1"}},
             {"the window asked about went", closed, "notes1", {"notes1"}},
         }) {
        EXPECT_EQ(VantrelCommandService::changedWindowIds(before, after, window), expected) << label;
    }
    // Both directions at once.
    EXPECT_EQ(VantrelCommandService::changedWindowIds(closed, opened, std::nullopt),
              (Ids{"notes1", "notes2"}));
}

} // namespace VantrelCommandServiceErrorMappingTests
