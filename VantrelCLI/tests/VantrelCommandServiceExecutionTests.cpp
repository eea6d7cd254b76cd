/*
 * Tests how the command service takes a mutation from request to reply. A request is resolved
 * against a state, checked for readiness, resolved again when its turn comes, and executed or
 * previewed through the environment; the reply then draws on the states before and after. The
 * first three tests call these steps directly, while the last two go through submit and so run the
 * whole path. The environment is a fake whose `effect` edits the state in place of real window
 * work and whose `failures` map makes a named call throw.
 */
#include "VantrelCLI/tests/ServiceTestSupport.hpp"

#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <gtest/gtest.h>

namespace VantrelCommandServiceExecutionTests {

using namespace ServiceTesting;
using Concurrency::TestRuntime;
using VantrelCLI::CLIArguments;
using VantrelCLI::CLIError;
using VantrelCLI::CLIMutationResult;
using VantrelCLI::CLIResolvedCommand;
using VantrelCLI::CLIState;
using VantrelCLI::VantrelCommandService;
using Key = VantrelCommandService::MutationKey;
using Strings = std::vector<std::string>;

VantrelCLI::CLILayoutNode windowNode(std::string id) {
    VantrelCLI::CLILayoutNode node;
    node.type = VantrelCLI::CLINodeType::window;
    node.windowId = std::move(id);
    return node;
}

// A layout of desktop2 holding `first` and `second` side by side.
VantrelCLI::CLILayoutSpec twoWindowSpec(std::string first, std::string second) {
    VantrelCLI::CLILayoutSpec spec;
    spec.desktopId = "desktop2";
    spec.layout.type = VantrelCLI::CLINodeType::split;
    spec.layout.orientation = VantrelCLI::CLIStyle::columns;
    spec.layout.children = {windowNode(std::move(first)), windowNode(std::move(second))};
    return spec;
}

// The readiness checks in their order, each shown by the one state or request change that trips it.
TEST(VantrelCommandService, ReadinessRefusesWithTheFirstFailedCheck) {
    struct Case {
        const char* name;
        CLIRequest request;
        std::function<void(CLIState&)> change;
        std::optional<std::string> code; // none: passes
        std::string message;
        // The key decides one outcome: a set-frame on Safari1 that activates its desktop passes
        // under the shared key and is refused under the key of that window. A command that
        // switches desktops therefore has to hold the shared key.
        Key key = Key::shared();
        std::optional<std::string> resource = std::nullopt;
    };
    auto with = [](CLIRequest base, const std::function<void(CLIRequest&)>& edit) {
        edit(base);
        return base;
    };
    auto flow = [](CLIOperation operation, const std::function<void(CLIArguments&)>& configure) {
        return request(operation, configure);
    };
    // The members of group1 below. The reorder row depends on this list: supplying terminal2 alone
    // leaves out terminal10.
    const Strings tabs{"terminal10", "terminal2"};
    // A pause does not stop everything: focus, set-frame and resume pass, while resize, a mode
    // change and tiling are refused as busy. A pause request during a restoration is refused with
    // the same code but a message of its own. A null `change` leaves the prepared state as it is,
    // so there the request alone decides the outcome.
    std::vector<Case> cases{
        {"not ready", minimize("terminal2"), [](auto& s) { s.ready = false; }, "not_ready",
         "Vantrel's window inventory or selected mode is still initializing."},
        {"busy", minimize("terminal2"), [](auto& s) { s.busy = true; }, "busy",
         "The window engine is handling another operation."},
        {"pause during a restoration", request(CLIOperation::flowPause),
         [](auto& s) { s.layoutRestoreActive = true; }, "busy",
         "Workspace restoration owns the layout suspension."},
        {"focus while paused", request(CLIOperation::focus, [](auto& a) { a.window = "terminal2"; }),
         [](auto& s) { s.layoutPaused = true; }, std::nullopt, ""},
        {"set-frame while paused", setFrame("terminal2"), [](auto& s) { s.layoutPaused = true; },
         std::nullopt, ""},
        {"resume while paused", request(CLIOperation::flowResume), [](auto& s) { s.layoutPaused = true; },
         std::nullopt, ""},
        {"resize while paused",
         request(CLIOperation::resize,
                 [](auto& a) {
                     a.window = "terminal2";
                     a.direction = "grow";
                 }),
         [](auto& s) { s.layoutPaused = true; }, "busy",
         "Flow management is paused; resume it before changing layouts or mode."},
        {"mode while paused",
         request(CLIOperation::mode, [](auto& a) { a.mode = VantrelCLI::CLIMode::snap; }),
         [](auto& s) { s.layoutPaused = true; }, "busy",
         "Flow management is paused; resume it before changing layouts or mode."},
        {"tiling while paused", flow(CLIOperation::flowTile, [](auto& a) { a.windows = {"terminal2"}; }),
         [](auto& s) { s.layoutPaused = true; }, "busy",
         "Flow management is paused; resume it before changing layouts or mode."},
        {"another revision", with(minimize("terminal2"), [](auto& r) { r.ifRevision = "r0"; }), nullptr,
         "revision_conflict", "Window-management state changed; capture a new snapshot."},
        {"the layout's revision",
         flow(CLIOperation::flowApply,
              [](auto& a) {
                  a.spec = twoWindowSpec("terminal10", "terminal2");
                  // The condition may sit in the layout instead of on the request. It is honoured
                  // in both places, with the same error.
                  a.spec->ifRevision = "r0";
              }),
         nullptr, "revision_conflict", "Window-management state changed; capture a new snapshot."},
        {"resize by steps of a minimized window",
         request(CLIOperation::resize,
                 [](auto& a) {
                     // A minimized window may be resized by steps. The next row adds an edge, and
                     // that alone turns the result into a refusal.
                     a.window = "terminal2";
                     a.direction = "grow";
                 }),
         [](auto& s) { s.windows[1].minimized = true; }, std::nullopt, ""},
        {"resize by an edge of a minimized window",
         request(CLIOperation::resize,
                 [](auto& a) {
                     a.window = "terminal2";
                     a.direction = "grow";
                     a.edge = VantrelCLI::CLIDirection::left;
                 }),
         [](auto& s) { s.windows[1].minimized = true; }, "presentation_conflict",
         "Restore the window before resizing."},
        {"resize on an inactive desktop",
         request(CLIOperation::resize,
                 [](auto& a) {
                     a.window = "Safari1";
                     a.direction = "shrink";
                     a.axis = VantrelCLI::CLIAxis::horizontal;
                 }),
         nullptr, "desktop_not_active", "Activate the window's desktop before resizing."},
        {"focus of a full-screen desktop",
         request(CLIOperation::desktopFocus, [](auto& a) { a.desktop = "fullscreen1"; }), nullptr,
         "presentation_conflict", "Desktop focus requires an ordinary desktop."},
        {"set-frame of a hidden window", setFrame("terminal2"),
         [](auto& s) { s.windows[1].appHidden = true; }, "presentation_conflict",
         "Restore the window before setting its frame.", Key::shared(), "terminal2"},
        {"set-frame off every display",
         with(setFrame("terminal2"),
              [](auto& r) { r.arguments.frame = VantrelCLI::CLIRect::make(-500, 0, 400, 300); }),
         nullptr, "constraint_unsatisfied", "The frame must intersect a connected display."},
        {"set-frame on an inactive desktop, activating, shared",
         with(setFrame("Safari1"), [](auto& r) { r.arguments.activateDesktop = true; }), nullptr,
         std::nullopt, ""},
        {"set-frame on an inactive desktop, activating, on its window",
         with(setFrame("Safari1"), [](auto& r) { r.arguments.activateDesktop = true; }), nullptr,
         "desktop_not_active", "Activate the window's desktop before setting its frame.",
         Key::forWindow("Safari1")},
        {"set-frame on an inactive desktop, dry run",
         with(setFrame("Safari1"), [](auto& r) { r.dryRun = true; }), nullptr, std::nullopt, ""},
        {"layout on an inactive desktop",
         flow(CLIOperation::flowBalance, [](auto& a) { a.desktop = "desktop1"; }), nullptr,
         "desktop_not_active", "Activate the target desktop explicitly before applying its layout."},
        {"layout beside a minimized window",
         flow(CLIOperation::flowPlace,
              [](auto& a) {
                  a.target = "terminal2";
                  // The target is in order; the window it is placed beside is not. A window named
                  // in relativeTo counts as a participant, and the error names the one at fault.
                  a.relativeTo = "terminal10";
                  a.side = VantrelCLI::CLIDirection::left;
              }),
         [](auto& s) { s.windows[0].minimized = true; }, "presentation_conflict",
         "Restore the selected window's presentation before changing its layout.", Key::shared(),
         "terminal10"},
        {"tiling across desktops",
         flow(CLIOperation::flowTile,
              [](auto& a) {
                  a.windows = {"terminal2", "Safari1"};
              }),
         nullptr, "cross_desktop_group",
         "All layout participants must already belong to the target desktop."},
        {"reorder without every member",
         flow(CLIOperation::flowGroupReorder,
              [](auto& a) {
                  a.group = "group1";
                  a.windows = {"terminal2"};
              }),
         nullptr, "invalid_argument", "Reorder must supply every current group member exactly once."},
        {"active outside the selection",
         flow(CLIOperation::flowGroupCreate,
              [](auto& a) {
                  a.windows = {"terminal2", "terminal10"};
                  // notes1 is not among the listed windows, so it cannot become the active one of
                  // the new group.
                  a.active = "notes1";
              }),
         nullptr, "invalid_argument", "Active and anchor windows must be selected group members."},
        {"an unlisted floating window may be left out",
         flow(CLIOperation::flowApply, [](auto& a) { a.spec = twoWindowSpec("terminal10", "terminal2"); }),
         [](auto& s) {
             // A copy of terminal2 keeps its desktop, so the newcomer is a window that the layout
             // of desktop2 leaves out. It gets its own id, and clearing `focused` avoids a second
             // focused window.
             s.windows.push_back(s.windows[1]);
             s.windows.back().id = "floating1";
             s.windows.back().focused = false;
             // The placement separates this row from the next: a floating window may stay outside
             // the layout, while the copy below keeps the placement of terminal2 and is refused
             // with unlisted_window.
             s.windows.back().placement = VantrelCLI::CLIPlacement::floating;
         },
         std::nullopt, ""},
        {"an unlisted tiled window may not",
         flow(CLIOperation::flowApply, [](auto& a) { a.spec = twoWindowSpec("terminal10", "terminal2"); }),
         [](auto& s) {
             s.windows.push_back(s.windows[1]);
             s.windows.back().id = "tiled1";
             s.windows.back().focused = false;
         },
         "unlisted_window", "The layout omits a currently participating window."},
    };
    for (const auto& c : cases) {
        auto state = serviceState();
        state.groups = {VantrelCLI::CLIGroup{"group1", "desktop2", tabs, "terminal2", {}}};
        if (c.change) {
            c.change(state);
        }
        std::optional<CLIError> refusal;
        try {
            // resolve comes first because checkReadiness takes a resolved command. Both calls are
            // inside the try, so an error from resolving would show up as a wrong code or message,
            // or as a refusal in a row that should pass.
            VantrelCommandService::checkReadiness(VantrelCommandService::resolve(c.request, state), c.key);
        } catch (const CLIError& error) {
            refusal = error;
        }
        if (!c.code) {
            EXPECT_FALSE(refusal) << c.name << ": " << refusal->code() << " " << refusal->message();
            continue;
        }
        ASSERT_TRUE(refusal) << c.name;
        VantrelCLITest::expectError(*refusal, *c.code, c.message, c.resource);
    }
}

// A queued mutation is resolved again before it runs; a display or desktop that now stands for another one
// stops it.
TEST(VantrelCommandService, RevalidationStopsACommandWhoseDisplayOrDesktopChangedMeaning) {
    // Builds what the queue would hold: the command as resolved against the state at admission,
    // together with the shared key. revalidate then receives it with a later state.
    auto admitted = [](const CLIRequest& request, const CLIState& state) {
        return VantrelCommandService::Admission{
            VantrelCommandService::resolve(request, state), Key::shared(), {}};
    };
    auto refusal = [](const std::function<void()>& operation) {
        return VantrelCLITest::thrownError(operation);
    };
    const auto before = serviceState();

    auto toStudio = request(CLIOperation::move, [](auto& a) {
        a.window = "terminal2";
        a.display = "studio";
    });
    // Without its last display the state no longer leads from `studio` to the display found at
    // admission. The refusal carries the name as the request gave it.
    auto unplugged = before;
    unplugged.displays.pop_back();
    VantrelCLITest::expectError(
        refusal([&] { VantrelCommandService::revalidate(admitted(toStudio, before), unplugged); }),
        "stale_reference", "The display name changed while the command was queued.", "studio");

    auto toDesktop1 = request(CLIOperation::move, [](auto& a) {
        a.window = "terminal2";
        a.desktop = "desktop1";
    });
    auto reordered = before;
    // The id desktop1 is untouched. What differs is the native id behind it, so the comparison has
    // to use that and not the name.
    reordered.desktops[2].nativeId = "native-other";
    VantrelCLITest::expectError(
        refusal([&] { VantrelCommandService::revalidate(admitted(toDesktop1, before), reordered); }),
        "stale_reference", "The desktop order changed while the command was queued.", "desktop1");

    // Without display or desktop arguments a command is only resolved again, against the fresh state.
    auto moved = before;
    // Moving the window is no reason to refuse, as minimize names a window and no desktop. The
    // command returned carries the window's new desktop and the fresh state instead of the ones
    // from admission, so later steps must use it.
    moved.windows[1].desktopIds = {"desktop1"};
    auto again = VantrelCommandService::revalidate(admitted(minimize("terminal2"), before), moved);
    EXPECT_EQ(again.desktop->id, "desktop1");
    EXPECT_EQ(again.state, moved);
}

// What a real run reports: the environment's result with every changed window, sorted and once each; a
// dry run goes to the preview and reports its list as given.
TEST(VantrelCommandService, ExecutionReportsWhatTheEnvironmentDidAndWhatChanged) {
    // The lambda is a coroutine and captures nothing. Captures would live in the lambda object
    // rather than in the coroutine frame, and could be gone when the body resumes.
    TestRuntime::run([]() -> Task<void> {
        ServiceWorld world;
        auto& environment = *world.environment;
        auto environmentPointer =
            std::static_pointer_cast<VantrelCLI::VantrelCLIEnvironment>(world.environment);
        // Calls execute directly, without readiness checks, queue or revalidation. The request is
        // resolved against the environment's state at the time of the call, so later runs start
        // from what earlier ones left.
        auto execute = [&](const CLIRequest& request, Key key) {
            auto command = VantrelCommandService::resolve(request, environment.state);
            return VantrelCommandService::execute(environmentPointer, command, std::move(key));
        };
        environment.effect = [](const CLIResolvedCommand&, CLIState& state) {
            state.windows[1].frame = VantrelCLI::CLIRect::make(20, 20, 300, 200);
            state.revision = "r2";
            CLIMutationResult result;
            // Unsorted and with a duplicate. terminal2 also changed its frame, so it reaches the
            // merged list from both sources and must still appear once. In the sorted reply the
            // capital S comes before the small t.
            result.affectedWindowIds = {"terminal2", "Safari1", "Safari1"};
            return result;
        };
        auto reply = co_await execute(setFrame("terminal2"), Key::forWindow("terminal2"));
        EXPECT_EQ(reply.result->affectedWindowIds, (Strings{"Safari1", "terminal2"}));
        EXPECT_EQ(reply.changed, true);
        EXPECT_EQ(reply.beforeRevision, "r1");
        EXPECT_EQ(reply.afterRevision, "r2");
        EXPECT_EQ(reply.state, environment.state);
        EXPECT_FALSE(reply.error);

        // Changed windows count although the environment named none.
        environment.effect = [](const CLIResolvedCommand&, CLIState& state) {
            // This is notes1, while the command names terminal10 and the result lists nothing. The
            // id in the reply can therefore come from comparing the states alone.
            state.windows[3].desktopIds = {"desktop9"};
            state.revision = "r3";
            return CLIMutationResult{};
        };
        reply = co_await execute(minimize("terminal10"), Key::shared());
        EXPECT_EQ(reply.result->affectedWindowIds, (Strings{"notes1"}));

        environment.effect = [](const CLIResolvedCommand&, CLIState& state) {
            // A window other than the key's changes during the preview. It is neither added to the
            // list nor counted in `changed`, which for a window key looks at that window.
            state.windows[0].title = "moved meanwhile";
            CLIMutationResult result;
            result.affectedWindowIds = {"terminal2", "terminal2"};
            return result;
        };
        auto dryRun = setFrame("terminal2");
        dryRun.dryRun = true;
        reply = co_await execute(dryRun, Key::forWindow("terminal2"));
        EXPECT_EQ(reply.result->affectedWindowIds, (Strings{"terminal2", "terminal2"}));
        EXPECT_EQ(environment.mutationCalls().back(), "previewCommand setFrame");
        EXPECT_EQ(reply.changed, false) << "the key window itself did not change";
    });
}

// An environment that fails: a plain failure when nothing changed (for the shared key: the revision stayed),
// a partial one when its window did; a failing preview is thrown; a refusal calls nothing.
TEST(VantrelCommandService, ExecutionFailuresAreReportedAsPartialWhenSomethingChanged) {
    TestRuntime::run([]() -> Task<void> {
        ServiceWorld world;
        auto& environment = *world.environment;
        auto busy = CLIError("busy", "The window is animating.");
        environment.failures["executeCommand"] = std::make_exception_ptr(busy);
        auto plain = co_await world.service->submit(setFrame("terminal2"));
        EXPECT_EQ(plain.error, busy);
        EXPECT_EQ(plain.changed, false);
        // With nothing changed, the environment's error is passed on as it is, and the window that
        // was asked for is listed as failed.
        EXPECT_EQ(plain.result->failedWindowIds, (Strings{"terminal2"}));
        EXPECT_EQ(plain.operation->status, "failed");

        // The window moved before the failure.
        environment.effect = [&](const CLIResolvedCommand&, CLIState& state) -> CLIMutationResult {
            // The state is edited before the throw, so the comparison afterwards finds terminal2
            // changed. The lambda states its return type because a body without a return statement
            // would deduce void.
            state.windows[1].frame = VantrelCLI::CLIRect::make(20, 20, 300, 200);
            throw busy;
        };
        auto partial = co_await world.service->submit(setFrame("terminal2"));
        // The coroutine form is needed because the plain ASSERT macros use `return`, which a
        // coroutine does not allow.
        CO_ASSERT_TRUE(partial.error);
        // The original code moves into the text, as "busy: " before the message, because the code
        // itself is now partial_failure. The result's own message goes without that prefix.
        VantrelCLITest::expectError(*partial.error, "partial_failure", "busy: The window is animating.",
                                    std::nullopt);
        EXPECT_EQ(partial.changed, true);
        EXPECT_EQ(partial.result->affectedWindowIds, (Strings{"terminal2"}));
        // terminal2 is affected and failed at once but not completed: something happened to it,
        // yet the work on it was not finished.
        EXPECT_TRUE(partial.result->completedWindowIds.empty());
        EXPECT_EQ(partial.result->failedWindowIds, (Strings{"terminal2"}));
        EXPECT_EQ(partial.result->message, "The window is animating.");
        EXPECT_EQ(partial.operation->status, "partial");

        // Under the shared key only the revision counts.
        environment.effect = [&](const CLIResolvedCommand&, CLIState& state) -> CLIMutationResult {
            // notes1 is retitled without a new revision. For the shared key this counts as
            // unchanged, so the reply keeps the plain error. A change has to come with a new
            // revision to be noticed here.
            state.windows[3].title = "retitled";
            throw busy;
        };
        auto shared = co_await world.service->submit(minimize("terminal2"));
        EXPECT_EQ(shared.error, busy);
        EXPECT_EQ(shared.changed, false);

        environment.effect = nullptr;
        environment.failures["previewCommand"] = std::make_exception_ptr(std::runtime_error("no preview"));
        auto dryRun = setFrame("terminal2");
        dryRun.dryRun = true;
        auto reads = environment.count("currentState");
        auto preview = co_await world.service->submit(dryRun);
        VantrelCLITest::expectError(*preview.error, "operation_failed", "no preview", std::nullopt);
        EXPECT_FALSE(preview.state);
        EXPECT_EQ(environment.count("currentState"), reads + 2) << "admission and revalidation only";

        auto calls = environment.mutationCalls().size();
        // A busy state is refused before the environment is asked to do anything, which the
        // unchanged number of mutation calls shows.
        environment.state.busy = true;
        auto refused = co_await world.service->submit(minimize("terminal2"));
        EXPECT_EQ(refused.error->code(), "busy");
        EXPECT_EQ(environment.mutationCalls().size(), calls);
    });
}

// Work that was done is reported as done even when the state after it cannot be read, so that nobody runs it
// again: its result, a message saying so, and no state, revision or change flag.
TEST(VantrelCommandService, WorkDoneIsReportedAlthoughTheStateAfterItCannotBeRead) {
    TestRuntime::run([]() -> Task<void> {
        ServiceWorld world;
        auto& environment = *world.environment;
        CLIMutationResult returned;
        returned.affectedWindowIds = {"terminal2", "notes1"};
        returned.completedWindowIds = {"terminal2"};
        environment.effect = [&](const CLIResolvedCommand&, CLIState&) {
            // Planted inside the effect, the failure cannot hit the reads that come before the
            // mutation; it meets the read after it.
            environment.failures["currentState"] =
                std::make_exception_ptr(std::runtime_error("window server gone"));
            return returned;
        };
        auto done = co_await world.service->submit(minimize("terminal2"));
        EXPECT_FALSE(done.error);
        EXPECT_FALSE(done.state);
        EXPECT_FALSE(done.afterRevision);
        // `changed` is an optional, so this demands that it is empty; a stored false would fail
        // the check.
        EXPECT_FALSE(done.changed);
        EXPECT_EQ(done.beforeRevision, "r1");
        EXPECT_EQ(done.result->affectedWindowIds, (Strings{"notes1", "terminal2"}));
        EXPECT_EQ(done.result->completedWindowIds, (Strings{"terminal2"}));
        EXPECT_EQ(done.result->message, "The command ran, but the state after it could not be read.");
        EXPECT_EQ(done.operation->status, "succeeded");

        // A failed window makes the outcome partial even though the state cannot be read. The
        // environment's own message takes precedence over the note about the unreadable state.
        returned.failedWindowIds = {"notes1"};
        returned.message = "One window refused.";
        auto partial = co_await world.service->submit(minimize("terminal2"));
        EXPECT_EQ(partial.error->code(), "partial_failure");
        EXPECT_EQ(partial.result->message, "One window refused.");
        EXPECT_EQ(partial.operation->status, "partial");
    });
}

} // namespace VantrelCommandServiceExecutionTests
