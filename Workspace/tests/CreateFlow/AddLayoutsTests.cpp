/*
 * Exercises addLayouts, which records chosen live desktops as new layouts in a profile the caller
 * passes in. The fixture starts from a profile with one layout and one registry mapping, so every
 * test can tell what was added from what had to survive. Success is read from the edited copy and
 * from the registry's window numbers for that profile. Failure and cancellation compare both with
 * copies taken just before the call, because a half-done addition could show in either place.
 */
#include "Workspace/tests/CreateFlow/CreateFlowTesting.hpp"

#include "Platform/Concurrency/MainActor.hpp"

#include <gtest/gtest.h>

namespace AddLayoutsTests {

using namespace CreateFlowTesting;

class AddLayouts : public CreateFlowMac {
protected:
    AddLayouts() {
        profile = WorkspaceTesting::emptyProfile("Edited");
        auto screen = WorkspaceDisplaySnapshot::currentDisplays().at(0);
        auto existing = WorkspaceTesting::layout(screen, {fixedWindow("com.example.kept", 1)});
        profile.bindings = {existing};
        // A mapping the profile already has, for a window that is live.
        registry->replaceWindowIDs(profile.id, {{existing.windows[0].uuid, windowNumber("Editor A4")}});
        model = makeModel(profile);
        await(model->refresh());
    }

    // Taken under the registry's lock and returned by value, so a state kept from before a call
    // can be compared with a later one.
    WorkspaceWindowIDRegistry::State registryState() const {
        return registry->withLock([](WorkspaceWindowIDRegistry::Locked& locked) { return locked.state(); });
    }
    // `edited` is changed in place. The result holds the new layouts' ids, or nullopt when nothing
    // was added.
    std::optional<std::vector<Foundation::UUID>> add(std::set<std::string> ids, WorkspaceProfile& edited) {
        return await(model->addLayouts(std::move(ids), edited));
    }

    WorkspaceProfile profile;
    std::shared_ptr<WorkspaceCUViewModel> model;
};

TEST_F(AddLayouts, AppendsOneUnassignedLayoutPerDesktopAndMapsItsWindows) {
    auto edited = profile;
    auto added = add({"DISPLAY-A-A2", "DISPLAY-B-B1"}, edited);
    ASSERT_TRUE(added);
    ASSERT_EQ(added->size(), 2u);
    ASSERT_EQ(edited.bindings.size(), 3u);
    EXPECT_EQ(edited.bindings[0], profile.bindings[0]);
    EXPECT_EQ(edited.bindings[1].id, (*added)[0]) << "desktop order";
    EXPECT_EQ(edited.bindings[2].id, (*added)[1]);
    EXPECT_EQ(edited.bindings[1].windows.size(), 2u);
    EXPECT_EQ(edited.displays, profile.displays) << "no desktop is made or assigned";
    EXPECT_EQ(edited.bindingRelationships, profile.bindingRelationships);

    auto mapped = registry->windowIDs(profile.id);
    EXPECT_EQ(mapped.at(profile.bindings[0].windows[0].uuid), windowNumber("Editor A4")) << "earlier mappings stay";
    EXPECT_EQ(mapped.at(edited.bindings[1].windows[0].uuid), windowNumber("Editor A2"));
    EXPECT_EQ(mapped.at(edited.bindings[2].windows[0].uuid), windowNumber("Editor B1"));
    EXPECT_EQ(model->liveOptions().size(), 8u) << "the model's own state stays";
}

TEST_F(AddLayouts, EveryFailureLeavesProfileAndRegistryAsTheyWere) {
    struct Case {
        const char* name;
        std::set<std::string> ids;
        std::function<void()> before;
    };
    // Two cases pair the usable DISPLAY-A-A2 with a bad choice: one bad desktop must refuse the
    // whole set, not just its own part.
    const std::vector<Case> cases = {
        {"nothing chosen", {}, [] {}},
        {"an identifier that names no live desktop", {"DISPLAY-A-A2", "DISPLAY-A-GONE"}, [] {}},
        {"a chosen desktop without windows", {"DISPLAY-A-A2", "DISPLAY-A-A1"}, [] {}},
        {"the recorder cannot record", {"DISPLAY-A-A2"}, [this] { denyAutomation(); }},
        {"a desktop now on another display",
         {"DISPLAY-B-A2"},
         [this] {
             // The last capture saw A2 on display B; the window server has it on A.
             auto moved = option("DISPLAY-B", "A2", 0, 1);
             // An option's id is its display, then its desktop, so this gives the model the
             // DISPLAY-B-A2 that the case chooses.
             model->applySnapshots({moved});
         }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        testCase.before();
        // Read after the case's own step, so that only changes made by addLayouts count.
        auto before = registryState();
        auto edited = profile;
        EXPECT_EQ(add(testCase.ids, edited), std::nullopt);
        EXPECT_EQ(edited, profile);
        EXPECT_EQ(registryState(), before);
    }
}

TEST_F(AddLayouts, ACaptureCancelledWhileRecordingAddsNothing) {
    provider->beforeLayoutAnswer = [](const std::string&) -> Task<void> {
        co_await Concurrency::sleep(std::chrono::seconds(1));
    };
    auto before = registryState();
    auto edited = profile;
    // Starts as an empty list rather than nullopt, so the final check can't pass unless the task
    // has assigned a result.
    std::optional<std::vector<Foundation::UUID>> added{std::vector<Foundation::UUID>{}};
    TestRuntime::run([&]() -> Task<void> {
        auto capturing = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<void> {
            try {
                added = co_await model->addLayouts(RecorderTesting::setOf<std::string>("DISPLAY-A-A2"), edited);
            } catch (const Concurrency::CancellationError&) {
                added = std::nullopt;
            }
        });
        // The layout answer takes a second, so cancelling at 500 ms lands while the recorder is
        // still waiting for it.
        co_await Concurrency::sleep(std::chrono::milliseconds(500));
        capturing.cancel();
        // The task writes to locals of this test by reference, so it has to end before they are
        // compared.
        co_await capturing.value();
    });
    EXPECT_FALSE(provider->layoutRequests.empty()) << "the sheet closed while the recorder worked";
    EXPECT_EQ(added, std::nullopt);
    EXPECT_EQ(edited, profile);
    EXPECT_EQ(registryState(), before);
}

} // namespace AddLayoutsTests
