/*
 * Checks the window-server bridge in WT::SkyLightUtils by running it against a simulated Mac with
 * two displays and one application. A test calls the bridge, then compares the answer with the
 * machine's own state, or with the machine's log of which window-server functions were called.
 * Fallback and failure paths are reached by removing, restoring or failing functions by name. The
 * bridge remembers some of what it looked up, so a test that needs a fresh lookup calls
 * resetForTesting first. Work that finishes later runs as a coroutine inside TestRuntime::run,
 * where sleeps let the machine's delayed events happen.
 */
#include "WindowTools/SkyLight/SkyLightUtils.hpp"
#include "WindowTools/SkyLight/WindowKeyboardEvents.hpp"

#include "SimulatedMac.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/CoreGraphics/CGSConnection.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "Platform/Darwin/Dyld.hpp"
#include "Platform/Darwin/MachOImageBuilder.hpp"
#include "Platform/SkyLight/SkyLightInterface.hpp"

#include <algorithm>
#include <cstring>

namespace SkyLightUtilsTests {

namespace WT = WindowTools;
using State = WT::SkyLightUtils::SkyLightWindowState;

// The fixture has the same name as the class under test. Inside a TEST_F body the plain name means
// this fixture, so calls to the bridge must be written WT::SkyLightUtils.
class SkyLightUtils : public WindowToolsTesting::SimulatedMac {
protected:
    // world is a static member of the base, so it may be called here before the base has been
    // constructed.
    SkyLightUtils() : SimulatedMac(world(WindowToolsTesting::twoDisplayWorld)) {}

    // Dereferences the result without a check, so it relies on the loaded world running
    // com.example.editor.
    Simulator::PID editor() { return *machine->processForBundleIdentifier("com.example.editor"); }
    // Returns the frontmost window with the title, so titles a test looks up should be unique. A
    // missing title records a failure but does not stop the test, which then goes on with window
    // 0.
    CGWindowID windowTitled(const std::string& title) {
        for (const auto& window : machine->windowsFrontToBack()) {
            if (window.title == title) {
                return window.id;
            }
        }
        ADD_FAILURE() << "no window " << title;
        return 0;
    }
    // Keeps the machine's order of desktops, so for display 1 index 0 is SPACE-A1 and index 1 is
    // SPACE-A2. Tests rely on these positions.
    std::vector<std::uint64_t> spaceIDs(Simulator::DisplayID display) {
        std::vector<std::uint64_t> ids;
        for (const auto& space : machine->spaces(display)) {
            ids.push_back(space.id);
        }
        return ids;
    }
    // Counts the calls logged under exactly this name since the machine was made. Resetting the
    // bridge does not start the count again, so later expectations in a test include earlier
    // calls.
    long calls(const std::string& name) {
        auto log = machine->skyLight().callLog();
        return std::count(log.begin(), log.end(), name);
    }
    // Removing only the current name would leave the older one to stand in, so a function counts
    // as missing only when both are gone.
    void removeBoth(const std::string& current, const std::string& older) {
        machine->skyLight().removeSymbol(current);
        machine->skyLight().removeSymbol(older);
    }
    // Counts occurrences of the text, not whole lines, so a fragment of a message is enough to
    // match.
    static int lines(const std::string& text, const std::string& line) {
        int count = 0;
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
            ++count;
        }
        return count;
    }
};

// MARK: - Resolution

TEST_F(SkyLightUtils, TheCurrentNameWinsAndTheOlderNameStandsIn) {
    auto window = windowTitled("Front");
    EXPECT_EQ(WT::SkyLightUtils::ownerPID(window), editor());
    EXPECT_EQ(calls("SLSGetWindowOwner"), 1);
    EXPECT_EQ(calls("CGSGetWindowOwner"), 0);

    // The reset makes the next call look its function up again, this time with the current name
    // gone.
    WT::SkyLightUtils::resetForTesting();
    machine->skyLight().removeSymbol("SLSGetWindowOwner");
    EXPECT_EQ(WT::SkyLightUtils::ownerPID(window), editor());
    EXPECT_EQ(calls("CGSGetWindowOwner"), 1);

    // The current name is still removed from the step before, so now neither name can be found and
    // the answer is empty rather than a made-up pid.
    WT::SkyLightUtils::resetForTesting();
    machine->skyLight().removeSymbol("CGSGetWindowOwner");
    EXPECT_EQ(WT::SkyLightUtils::ownerPID(window), std::nullopt);
}

TEST_F(SkyLightUtils, AMissingFrameworkPrintsALineForEveryLookupThatTriesIt) {
    auto window = windowTitled("Front");
    machine->skyLight().setFrameworkAvailable(false);
    // This message goes to standard output. The tests for a missing connection or a missing symbol
    // capture standard error instead.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(WT::SkyLightUtils::windowBounds(window));
    EXPECT_FALSE(WT::SkyLightUtils::windowLevel(window));
    EXPECT_FALSE(WT::SkyLightUtils::windowLevel(window));
    auto output = testing::internal::GetCapturedStdout();
    // The bounds entry, the connection (looked up once), the level entry twice.
    EXPECT_EQ(lines(output, "❌ Failed to load SkyLight.framework\n"), 4);

    // Once the framework opens, functions are found again, but the connection stays lost for the process.
    machine->skyLight().setFrameworkAvailable(true);
    // Shows that lookups work again, so the empty bounds two lines below come from the lost
    // connection and not from a missing function.
    EXPECT_NE(WT::SkyLightUtils::resolveSymbol({"SLSGetWindowBounds"}), nullptr);
    EXPECT_FALSE(WT::SkyLightUtils::connectionID());
    EXPECT_FALSE(WT::SkyLightUtils::windowBounds(window));
}

// Contrasts two kinds of entry. The one behind spacesForWindows remembers that it found nothing,
// while the one behind windowBounds searches again on the next call.
TEST_F(SkyLightUtils, OnceEntriesKeepTheirMissLazyEntriesLookAgain) {
    auto window = windowTitled("Front");
    removeBoth("SLSCopySpacesForWindows", "CGSCopySpacesForWindows");
    removeBoth("SLSGetWindowBounds", "CGSGetWindowBounds");
    EXPECT_FALSE(WT::SkyLightUtils::spacesForWindows({window}, 7));
    EXPECT_FALSE(WT::SkyLightUtils::windowBounds(window));
    // Only the older names come back, so the bounds read at the end succeeds through the fallback
    // name.
    machine->skyLight().restoreSymbol("CGSCopySpacesForWindows");
    machine->skyLight().restoreSymbol("CGSGetWindowBounds");
    EXPECT_FALSE(WT::SkyLightUtils::spacesForWindows({window}, 7));
    EXPECT_EQ(WT::SkyLightUtils::windowBounds(window), CGRectMake(100, 100, 600, 400));
}

// What "no answer" looks like depends on the return type: an empty optional for most reads, an
// empty list for allSpaceIDs, and 1000 for calls that return a status.
TEST_F(SkyLightUtils, WithoutTheConnectionEveryOperationFallsBack) {
    auto window = windowTitled("Front");
    machine->skyLight().removeSymbol("CGSMainConnectionID");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WT::SkyLightUtils::connectionID());
    EXPECT_FALSE(WT::SkyLightUtils::ownerPID(window));
    EXPECT_FALSE(WT::SkyLightUtils::processWindowIDs(editor(), false));
    EXPECT_TRUE(WT::SkyLightUtils::allSpaceIDs().empty());
    EXPECT_FALSE(WT::SkyLightUtils::windowIDs(spaceIDs(1), 0, WT::CGSCopyWindowsOptions::flag2, 0, 0));
    EXPECT_FALSE(WT::SkyLightUtils::windowStates({window}));
    EXPECT_FALSE(WT::SkyLightUtils::isWindowOrderedIn(window));
    EXPECT_FALSE(WT::SkyLightUtils::windowLevel(window));
    EXPECT_FALSE(WT::SkyLightUtils::captureWindow(window, {}));
    EXPECT_FALSE(WT::SkyLightUtils::windowShadowParameters(window));
    EXPECT_EQ(WT::SkyLightUtils::setWindowShadowParameters(window, 1, 1, 0, 0), 1000);
    EXPECT_EQ(WT::SkyLightUtils::setShadowOffTag(window), 1000);
    EXPECT_FALSE(WT::SkyLightUtils::windowTags(window));
    EXPECT_FALSE(WT::SkyLightUtils::isManagedDisplayAnimating("DISPLAY-A"));
    auto faults = testing::internal::GetCapturedStderr();
    // Many calls above needed the connection, yet the message appears once, because the failed
    // lookup is remembered.
    EXPECT_EQ(lines(faults, "SkyLight connection ID not found"), 1);
    EXPECT_EQ(lines(faults, "SkyLightNotify"), 1);
    // Nothing private was called; the linked read still answers.
    for (const auto& name : machine->skyLight().callLog()) {
        // Searching backwards from position 0 can only match at the very start, so this tests for
        // the prefix: npos means the name does not begin with SLS.
        EXPECT_EQ(name.rfind("SLS", 0), std::string::npos) << name;
    }
    EXPECT_EQ(WT::SkyLightUtils::activeSpaceID(), machine->currentSpace(1));
}

// MARK: - Queries

TEST_F(SkyLightUtils, OwnerOfAWindow) {
    EXPECT_EQ(WT::SkyLightUtils::ownerPID(windowTitled("External")), editor());
    EXPECT_FALSE(WT::SkyLightUtils::ownerPID(999999));
    // A window whose owner connection maps to pid 0 has no owner.
    auto kernelWindow = machine->createWindow(0, Simulator::WindowSpec::titled("k", CGRectMake(0, 0, 10, 10)));
    EXPECT_FALSE(WT::SkyLightUtils::ownerPID(kernelWindow));
}

TEST_F(SkyLightUtils, WindowsOfAProcessOnEveryDesktop) {
    // Pids that cannot belong to an application are refused before the window server is asked,
    // which the empty log below confirms.
    for (std::int32_t pid : {0, -1}) {
        EXPECT_FALSE(WT::SkyLightUtils::processWindowIDs(pid, false));
    }
    // Must stay ahead of the queries below, since the log only grows. Looking windows up by title
    // does not disturb it, because that reads the machine directly.
    EXPECT_TRUE(machine->skyLight().callLog().empty());

    // The expected set spans both displays and includes a desktop that is not showing, so an
    // answer limited to visible windows would fail.
    std::set<CGWindowID> editorWindows{windowTitled("Front"), windowTitled("Other desktop"), windowTitled("External")};
    EXPECT_EQ(WT::SkyLightUtils::processWindowIDs(editor(), false), editorWindows);
    // Minimizing must not drop the window from the answer.
    machine->setWindowMinimized(windowTitled("Front"), true);
    EXPECT_EQ(WT::SkyLightUtils::processWindowIDs(editor(), false), editorWindows);

    // A floating panel with only the on-screen tag is not an ordinary window until it carries a user tag.
    auto panel = machine->createWindow(editor(), Simulator::WindowSpec::titled("Panel", CGRectMake(10, 40, 50, 50)));
    machine->setWindowLevel(panel, kCGFloatingWindowLevel);
    machine->setWindowTagsOverride(panel, 0x1, 0);
    EXPECT_FALSE(WT::SkyLightUtils::processWindowIDs(editor(), false)->count(panel));
    // Passing true lifts the ordinary-window filter, so the same panel is now listed with its tags
    // unchanged.
    EXPECT_TRUE(WT::SkyLightUtils::processWindowIDs(editor(), true)->count(panel));
    // Adds bit 56 to the on-screen tag. The rules table at the end has the same pair: level 3 with
    // bit 0 alone is no user window, with bit 56 as well it is one.
    machine->setWindowTagsOverride(panel, 0x1 | (1ull << 56), 0);
    EXPECT_TRUE(WT::SkyLightUtils::processWindowIDs(editor(), false)->count(panel));

    // An application without windows gives an empty set. That is a real answer, and differs from
    // the empty optional that a process without an application gets below.
    Simulator::ApplicationSpec empty;
    empty.bundleIdentifier = "com.example.empty";
    empty.name = "Empty";
    machine->installApplication(empty);
    auto emptyPID = machine->launchApplicationNow("com.example.empty");
    EXPECT_EQ(WT::SkyLightUtils::processWindowIDs(emptyPID, false), std::set<CGWindowID>());
    // A process the process manager does not know (no application) gives no answer.
    EXPECT_FALSE(WT::SkyLightUtils::processWindowIDs(startProcess("daemon"), false));
}

TEST_F(SkyLightUtils, DesktopsAndTheirWindows) {
    auto a = spaceIDs(1);
    auto b = spaceIDs(2);
    // The expected order is display by display, and within a display desktop by desktop.
    std::vector<std::uint64_t> all{a[0], a[1], b[0], b[1]};
    EXPECT_EQ(WT::SkyLightUtils::allSpaceIDs(), all);
    EXPECT_EQ(WT::SkyLightUtils::spacesForWindows({windowTitled("Other desktop")}, 7),
              std::vector<std::uint64_t>{a[1]});
    // A window the server does not know yields an empty list, whereas the failed call below yields
    // no list at all. Callers can tell the two apart.
    EXPECT_EQ(WT::SkyLightUtils::spacesForWindows({999999}, 7), std::vector<std::uint64_t>());
    machine->skyLight().failNextCall("SLSCopySpacesForWindows");
    EXPECT_FALSE(WT::SkyLightUtils::spacesForWindows({windowTitled("Front")}, 7));

    auto inFirst = WT::SkyLightUtils::windowIDs({a[0]}, 0, WT::CGSCopyWindowsOptions::flag2, 0, 0);
    ASSERT_TRUE(inFirst);
    EXPECT_NE(std::find(inFirst->begin(), inFirst->end(), windowTitled("Front")), inFirst->end());
    // The window on the second desktop must be absent, which shows that the result is limited to
    // the desktops passed in.
    EXPECT_EQ(std::find(inFirst->begin(), inFirst->end(), windowTitled("Other desktop")), inFirst->end());

    // Turning separate desktops per display off must change neither the list nor its order.
    machine->setDisplaysHaveSeparateSpaces(false);
    EXPECT_EQ(WT::SkyLightUtils::allSpaceIDs(), all);
    machine->skyLight().failNextCall("SLSCopyManagedDisplaySpaces");
    // allSpaceIDs returns a plain list, so here a failed query looks the same as having no
    // desktops.
    EXPECT_TRUE(WT::SkyLightUtils::allSpaceIDs().empty());
}

TEST_F(SkyLightUtils, WindowStatesInOneQuery) {
    // An empty request is answered with an empty map and without asking the window server.
    EXPECT_EQ(WT::SkyLightUtils::windowStates({}), (std::unordered_map<CGWindowID, State>()));
    EXPECT_TRUE(machine->skyLight().callLog().empty());
    auto front = windowTitled("Front");
    auto states = WT::SkyLightUtils::windowStates({front, 999999});
    ASSERT_TRUE(states);
    // The unknown id is left out of the map instead of making the whole query fail, so callers
    // must not assume an entry for each id they asked about.
    ASSERT_EQ(states->size(), 1u);
    auto state = states->at(front);
    EXPECT_EQ(state, (State{front, 0, 0, machine->windowAttributes(front), machine->windowTags(front)}));
    EXPECT_TRUE(state.userWindowHint());
    // The window is a user window but is showing, so it does not classify as a minimised one.
    // After it is minimised below, even the strict form accepts it.
    EXPECT_FALSE(state.classifyUserWindow(false));
    machine->setWindowMinimized(front, true);
    EXPECT_TRUE(WT::SkyLightUtils::windowStates({front})->at(front).classifyUserWindow(true));
    // Three calls to windowStates made two queries: the empty list made none, and the list of two
    // ids needed just one.
    EXPECT_EQ(calls("SLSWindowQueryWindows"), 2);
    // In a fresh process without one of the eight functions there is no answer.
    WT::SkyLightUtils::resetForTesting();
    machine->skyLight().removeSymbol("SLSWindowIteratorGetLevel");
    machine->skyLight().removeSymbol("CGSWindowIteratorGetLevel");
    EXPECT_FALSE(WT::SkyLightUtils::windowStates({front}));
}

TEST_F(SkyLightUtils, OneWindowsReads) {
    auto front = windowTitled("Front");
    EXPECT_EQ(WT::SkyLightUtils::isWindowOrderedIn(front), true);
    machine->setWindowOrderedIn(front, false);
    // Compares with false on purpose. EXPECT_FALSE on an optional asks whether there is no answer,
    // as in the next line, and would fail for an answer of false.
    EXPECT_EQ(WT::SkyLightUtils::isWindowOrderedIn(front), false);
    EXPECT_FALSE(WT::SkyLightUtils::isWindowOrderedIn(999999));
    EXPECT_EQ(WT::SkyLightUtils::windowLevel(front), 0);
    EXPECT_FALSE(WT::SkyLightUtils::windowBounds(999999));
    EXPECT_EQ(WT::SkyLightUtils::activeSpaceID(), machine->currentSpace(1));
    EXPECT_EQ(WT::SkyLightUtils::activeMenuBarDisplayIdentifier(), "DISPLAY-A");

    auto image = WT::SkyLightUtils::captureWindow(front, WT::captureOption0x800 | WT::captureOption0x80000);
    ASSERT_TRUE(image);
    // The image has two pixels per point: the 600 point window gives 1200, and the 1920 point
    // display below gives 3840.
    EXPECT_EQ(image->width(), 1200u);
    EXPECT_EQ(WT::SkyLightUtils::captureSpace(spaceIDs(2)[0], WT::captureOption0x800)->width(), 3840u);
    // A window of zero width has nothing to capture, so the result is empty rather than an image
    // without pixels.
    machine->setWindowBounds(front, CGRectMake(0, 0, 0, 100));
    EXPECT_FALSE(WT::SkyLightUtils::captureWindow(front, {}));
    EXPECT_FALSE(WT::SkyLightUtils::captureSpace(424242, {}));
}

TEST_F(SkyLightUtils, DisplayAnimationWhileADesktopSwitches) {
    Concurrency::TestRuntime::run([this]() -> Concurrency::Task<void> {
        EXPECT_EQ(WT::SkyLightUtils::isManagedDisplayAnimating("DISPLAY-A"), false);
        // Starts an animated switch on the first display. Only that display may report an
        // animation, so the second one is checked as well.
        machine->switchToSpace(spaceIDs(1)[1]);
        EXPECT_EQ(WT::SkyLightUtils::isManagedDisplayAnimating("DISPLAY-A"), true);
        EXPECT_EQ(WT::SkyLightUtils::isManagedDisplayAnimating("DISPLAY-B"), false);
        // Long enough for the switch to finish, after which the answer is false again and not
        // missing.
        co_await Concurrency::sleep(Concurrency::seconds(1));
        EXPECT_EQ(WT::SkyLightUtils::isManagedDisplayAnimating("DISPLAY-A"), false);
    });
    removeBoth("SLSManagedDisplayIsAnimating", "CGSManagedDisplayIsAnimating");
    WT::SkyLightUtils::resetForTesting();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WT::SkyLightUtils::isManagedDisplayAnimating("DISPLAY-A"));
    EXPECT_FALSE(WT::SkyLightUtils::isManagedDisplayAnimating("DISPLAY-A"));
    // Two calls give two messages: this one is repeated for each call, unlike the message for the
    // missing connection, which is printed once.
    EXPECT_EQ(lines(testing::internal::GetCapturedStderr(), "SLSManagedDisplayIsAnimating symbol not found"), 2);
}

// MARK: - The symbol-table scan

TEST_F(SkyLightUtils, ScansACraftedImage) {
    const std::string wanted = "__ZL54Wanted";
    Darwin::MachOImageBuilder builder;
    builder.setLinkEdit(0x8000, 0x1000);
    // An unrelated command and three other symbols come before the wanted one, so the scan has to
    // step over them instead of taking what it meets first.
    builder.addOtherCommand(0x1d, 16).addSymbol("", 0x10).addSymbol("", 0x20).addSymbol("_other", 0x30);
    builder.addSymbol(wanted, 0x4242);
    auto image = builder.build();
    // Placed so that the link-edit base is the image itself.
    auto slide = builder.slideFor(image.data());
    // The result is the slide plus the symbol's value, here the slide plus 0x4242.
    EXPECT_EQ(WT::SkyLightUtils::findSymbol(image.data(), slide, wanted), static_cast<std::uintptr_t>(slide) + 0x4242);
    EXPECT_FALSE(WT::SkyLightUtils::findSymbol(image.data(), slide, "__ZL54Missing"));
    // This is a leading part of a symbol that does exist. Names must match in full, so it is not
    // found.
    EXPECT_FALSE(WT::SkyLightUtils::findSymbol(image.data(), slide, "__ZL54Want"));

    // Pairs a damaged image with the reason it should give no result. The reason is printed when
    // the expectation fails, since the cases share one line of code.
    struct Broken {
        Darwin::MachOImageBuilder builder;
        const char* why;
    };
    std::vector<Broken> broken;
    // The wanted symbol is present in the first three cases, so the miss is due to the command or
    // segment that is absent or renamed.
    broken.push_back({Darwin::MachOImageBuilder().addSymbol(wanted, 1).omitSymbolTableCommand(), "no symbol table"});
    broken.push_back({Darwin::MachOImageBuilder().addSymbol(wanted, 1).omitLinkEditCommand(), "no link-edit segment"});
    broken.push_back({Darwin::MachOImageBuilder().addSymbol(wanted, 1).setLinkEditSegmentName("__DATA"),
                      "another segment"});
    broken.push_back({Darwin::MachOImageBuilder(), "no symbols"});
    broken.push_back({Darwin::MachOImageBuilder().omitSymbolTableCommand().omitLinkEditCommand(), "no commands"});
    for (auto& entry : broken) {
        // The slide is worked out from the address of these bytes, so they must stay in place
        // until findSymbol has returned.
        auto bytes = entry.builder.build();
        EXPECT_FALSE(WT::SkyLightUtils::findSymbol(bytes.data(), entry.builder.slideFor(bytes.data()), wanted))
            << entry.why;
    }
    // A slide that puts the link-edit base at or below zero.
    EXPECT_FALSE(WT::SkyLightUtils::findSymbol(image.data(), -0x7000, wanted));
}

TEST_F(SkyLightUtils, TheFirstImageWithTheExactPathDecides) {
    const std::string wanted = "__ZL54Wanted";
    Darwin::MachOImageBuilder without;
    without.addSymbol("_unrelated", 1);
    Darwin::MachOImageBuilder with;
    with.addSymbol(wanted, 0x99);
    auto first = without.build();
    auto second = with.build();
    const std::string path = "/System/Library/Test.framework/Versions/A/Test";
    // This image does contain the wanted symbol, but its path lacks the Versions/A part. The miss
    // that follows shows that the path must match exactly.
    auto unversioned = Darwin::DyldImages::add({"/System/Library/Test.framework/Test", second.data(), with.slideFor(second.data())});
    EXPECT_FALSE(WT::SkyLightUtils::findSymbol(path, wanted));
    auto a = Darwin::DyldImages::add({path, first.data(), without.slideFor(first.data())});
    auto b = Darwin::DyldImages::add({path, second.data(), with.slideFor(second.data())});
    // The second image at this path has the symbol, but the first one does not, and the search
    // stops at the first.
    EXPECT_FALSE(WT::SkyLightUtils::findSymbol(path, wanted));
    // With the first image gone, the second becomes the first match and its symbol is found, at
    // its slide plus 0x99.
    Darwin::DyldImages::remove(a);
    EXPECT_EQ(WT::SkyLightUtils::findSymbol(path, wanted),
              static_cast<std::uintptr_t>(with.slideFor(second.data())) + 0x99);
    // The image list outlives this test while the image bytes are local, so the entries have to be
    // removed before the bytes are freed.
    Darwin::DyldImages::remove(b);
    Darwin::DyldImages::remove(unversioned);
}

TEST_F(SkyLightUtils, FindsTheFrameworksLocalFunction) {
    // Opening the framework lists its image.
    ASSERT_NE(WT::SkyLightUtils::resolveSymbol({"SLSGetWindowOwner"}), nullptr);
    // The ordinary lookup by name does not see this function, which is why the bridge also has a
    // scan of the symbol table.
    EXPECT_EQ(WT::SkyLightUtils::resolveSymbol({skyLightBridgedOperationSymbol}), nullptr);
    auto address = WT::SkyLightUtils::findSymbol(WT::SkyLightUtils::frameworkImagePath, skyLightBridgedOperationSymbol);
    ASSERT_TRUE(address);
    // Calling through the address proves that it is the right function, as the machine logs the
    // call under its name.
    auto* perform = reinterpret_cast<void (*)(void*)>(*address);
    perform(nullptr);
    EXPECT_EQ(calls("SLSPerformAsynchronousBridgedWindowManagementOperation"), 1);
}

// MARK: - Shadows and tags

TEST_F(SkyLightUtils, TurningShadowsOffAndOnRemembersTheirParameters) {
    auto window = windowTitled("Front");
    // A copy taken before the first suppression, used below to check that every shadow value is
    // restored.
    auto original = machine->window(window)->shadow;
    EXPECT_EQ(WT::SkyLightUtils::disableWindowShadow(window, true), 0);
    EXPECT_EQ(machine->window(window)->shadow.density, 0);
    EXPECT_EQ(WT::SkyLightUtils::windowHasShadow(window), false);
    EXPECT_EQ(machine->window(window)->shadowInvalidations, 1);
    EXPECT_EQ(machine->window(window)->shadowProperties.at("com.apple.WindowShadowDensityInactive"), 0);
    // A second suppression reads density 0 and keeps what the first one saved.
    EXPECT_EQ(WT::SkyLightUtils::disableWindowShadow(window, false), 0);
    // The saved shadow comes back whole, as the next check shows. The 0.2 passed here ends up in
    // the active density property.
    EXPECT_EQ(WT::SkyLightUtils::setWindowShadowEnabled(window, true, false, 0.2, 0.1), 0);
    EXPECT_EQ(machine->window(window)->shadow, original);
    EXPECT_EQ(WT::SkyLightUtils::windowHasShadow(window), true);
    EXPECT_EQ(machine->window(window)->shadowProperties.at("com.apple.WindowShadowDensityActive"), 0.2);

    // A shadow that was off before: nothing saved, and turning it on raises it to the minimum.
    auto faint = windowTitled("External");
    // Sets the density to 0 beforehand, so that the suppression on the next line finds no shadow
    // worth saving.
    WT::SkyLightUtils::setWindowShadowAndRimParameters(faint, WT::SkyLightWindowShadowParameters{10, 0, 0, -5, 0});
    WT::SkyLightUtils::disableWindowShadow(faint, false);
    EXPECT_EQ(WT::SkyLightUtils::setWindowShadowEnabled(faint, true, true, 0.3, 0.3), 0);
    // Only the density changes, from 0 to the 0.3 passed in. The other four values stay as they
    // were set.
    EXPECT_EQ(machine->window(faint)->shadow, (Simulator::ShadowParameters{10, 0.3, 0, -5, 0}));
}

TEST_F(SkyLightUtils, TurningAShadowOffSucceedsWhenTheTagOrTheParametersDo) {
    auto window = windowTitled("Front");
    // Only the tag step works.
    removeBoth("SLSGetWindowShadowAndRimParameters", "CGSGetWindowShadowAndRimParameters");
    removeBoth("SLSWindowSetShadowProperties", "CGSWindowSetShadowProperties");
    EXPECT_EQ(WT::SkyLightUtils::disableWindowShadow(window, false), 0);
    // Only the density step works: its own result is the answer.
    WT::SkyLightUtils::resetForTesting();
    // Only the current name is restored. The read of the shadow parameters is still removed, so
    // the density step has to succeed without it.
    machine->skyLight().restoreSymbol("SLSWindowSetShadowProperties");
    removeBoth("SLSSetWindowTags", "CGSSetWindowTags");
    EXPECT_EQ(WT::SkyLightUtils::disableWindowShadow(window, false), 0);
    // Nothing works: the density step's failure.
    WT::SkyLightUtils::resetForTesting();
    removeBoth("SLSWindowSetShadowProperties", "CGSWindowSetShadowProperties");
    EXPECT_EQ(WT::SkyLightUtils::disableWindowShadow(window, true), 1000);
    // The count is kept on the machine's window, so zero covers all three attempts above, not just
    // the last.
    EXPECT_EQ(machine->window(window)->shadowInvalidations, 0);
}

TEST_F(SkyLightUtils, TagsShapesAndCorners) {
    auto window = windowTitled("Front");
    machine->setWindowTagsOverride(window, 0);
    EXPECT_EQ(WT::SkyLightUtils::windowHasShadow(window), true);
    // The shadow answer follows the tag with value 8: set means no shadow, clear means there is
    // one.
    machine->setWindowTagsOverride(window, 0x8);
    EXPECT_EQ(WT::SkyLightUtils::windowHasShadow(window), false);
    // Lifts the override so that the tag changes below start from the window's own tags.
    machine->setWindowTagsOverride(window, std::nullopt);
    EXPECT_EQ(WT::SkyLightUtils::setWindowTag32(window), 0);
    EXPECT_NE(*WT::SkyLightUtils::windowTags(window) & 32u, 0u);
    EXPECT_EQ(WT::SkyLightUtils::setShadowOffTag(window), 0);
    EXPECT_EQ(WT::SkyLightUtils::clearShadowOffTag(window), 0);
    EXPECT_EQ(*WT::SkyLightUtils::windowTags(window) & 8u, 0u);
    machine->skyLight().failNextCall("SLSWindowQueryWindows");
    // A failed query must give no answer. Reporting false would claim that the window has no
    // shadow.
    EXPECT_FALSE(WT::SkyLightUtils::windowHasShadow(window));
    EXPECT_FALSE(WT::SkyLightUtils::windowTags(999999));

    machine->setWindowCorners(window, {12, 12, 4, 4}, 0b0011);
    EXPECT_EQ(WT::SkyLightUtils::windowCornerRadii(window, false), (std::vector<CGFloat>{12, 12, 4, 4}));
    // Passing true applies the corner mask. Mask 0b0011 keeps the first two radii and zeroes the
    // others, so 12, 12, 4, 4 becomes 12, 12, 0, 0.
    EXPECT_EQ(WT::SkyLightUtils::windowCornerRadii(window, true), (std::vector<CGFloat>{12, 12, 0, 0}));
    EXPECT_EQ(WT::SkyLightUtils::windowCornerMaskFlags(window), 0b0011u);
    WT::SkyLightUtils::resetForTesting();
    machine->skyLight().removeSymbol("SLSWindowIteratorGetResolvedCornerRadii");
    EXPECT_FALSE(WT::SkyLightUtils::windowCornerRadii(window, true));

    EXPECT_TRUE(WT::SkyLightUtils::copyWindowShape(window));
    EXPECT_TRUE(WT::SkyLightUtils::copySpecifiedWindowShape(window, 1));
    EXPECT_FALSE(WT::SkyLightUtils::copyWindowShape(999999));

    EXPECT_EQ(WT::shadowPropertyKeyFromRawValue("com.apple.WindowShadowRadius"),
              WT::SkyLightWindowShadowPropertyKey::radius);
    // Differs from the key above only in upper and lower case, and is therefore not recognised.
    EXPECT_FALSE(WT::shadowPropertyKeyFromRawValue("com.apple.windowshadowradius"));
    EXPECT_EQ(WT::SkyLightUtils::setWindowShadowProperties(
                  window, {{WT::SkyLightWindowShadowPropertyKey::radius, CFValue(8.0)}}),
              0);
    EXPECT_EQ(machine->window(window)->shadowProperties.at("com.apple.WindowShadowRadius"), 8);
}

// MARK: - The user-window rules

// MARK: - Window moves, overlay desktop and focus

TEST_F(SkyLightUtils, AWindowMoveLandsLateAndSitsOnBothDesktopsForAMoment) {
    Concurrency::TestRuntime::run([this]() -> Concurrency::Task<void> {
        auto window = windowTitled("Front");
        auto desktops = spaceIDs(1);
        EXPECT_FALSE(WT::SkyLightUtils::moveWindows({}, desktops[1]));
        // The plain ASSERT macros leave the function with a return statement, which a coroutine
        // does not allow, so this variant is needed.
        CO_ASSERT_TRUE(WT::SkyLightUtils::moveWindows({window}, desktops[1]));
        // Handed over, not done: the window is still where it was.
        EXPECT_EQ(WT::SkyLightUtils::spacesForWindows({window}, 7), std::vector<std::uint64_t>{desktops[0]});
        // Zero shows that the move went through the bridged operation. The route used without it,
        // tested next, makes these calls.
        EXPECT_EQ(calls("SLSSpaceSetCompatID"), 0);

        // The waits are taken from the machine's own settings, so the test keeps working if those
        // delays change.
        auto behaviour = machine->desktopOperationBehaviour();
        // One millisecond past the delay falls inside the overlap, when the window is listed on
        // both desktops.
        co_await Concurrency::sleep(behaviour.windowMoveDelay + Concurrency::milliseconds(1));
        EXPECT_EQ(WT::SkyLightUtils::spacesForWindows({window}, 7), desktops);
        auto arrived = co_await WT::waitForWindow(window, desktops[1]);
        EXPECT_TRUE(arrived);
        // Together with the extra millisecond above, this passes the end of the overlap, leaving
        // the window on the new desktop only.
        co_await Concurrency::sleep(behaviour.windowMoveOverlap);
        EXPECT_EQ(WT::SkyLightUtils::spacesForWindows({window}, 7), std::vector<std::uint64_t>{desktops[1]});

        // A window that never arrives: six checks, about 630 ms.
        auto start = Concurrency::ContinuousClock::now();
        auto never = co_await WT::waitForWindow(window, desktops[0]);
        EXPECT_FALSE(never);
        // Can be compared exactly only because the clock belongs to the test runtime. Real time
        // would drift by a little.
        EXPECT_EQ(Concurrency::ContinuousClock::now() - start, Concurrency::milliseconds(630));
    });
}

TEST_F(SkyLightUtils, WithoutTheBridgedOperationAWindowMovesByItsWorkspaceTag) {
    machine->skyLight().removeSymbol("SLSBridgedMoveWindowsToManagedSpaceOperation");
    auto window = windowTitled("Front");
    auto desktops = spaceIDs(1);
    EXPECT_TRUE(WT::SkyLightUtils::moveWindows({window}, desktops[1]));
    // No sleep is needed here: on this route the window has moved by the time the call returns,
    // unlike with the bridged operation.
    EXPECT_EQ(WT::SkyLightUtils::spacesForWindows({window}, 7), std::vector<std::uint64_t>{desktops[1]});
    // One call marks the desktop and one clears the mark, so the desktop must end with a compatID
    // of 0.
    EXPECT_EQ(calls("SLSSpaceSetCompatID"), 2);
    EXPECT_EQ(machine->space(desktops[1])->compatID, 0);
}

TEST_F(SkyLightUtils, TheOverlayDesktopIsMadeOnceAndAgainWhenItIsGone) {
    auto front = windowTitled("Front");
    auto other = windowTitled("External");
    EXPECT_TRUE(WT::SkyLightUtils::addWindowToOverlaySpace(front));
    EXPECT_TRUE(WT::SkyLightUtils::addWindowToOverlaySpace(other));
    // Two windows were added but one desktop was created, so the second window reused the first
    // one's overlay.
    EXPECT_EQ(calls("SLSSpaceCreate"), 1);
    auto overlay = WT::SkyLightUtils::spacesForWindows({front}, 15)->front();
    EXPECT_TRUE(machine->space(overlay)->shownAsOverlay);

    // The window server dropped it: the next window gets a new one rather than none.
    machine->removeSpace(overlay);
    EXPECT_TRUE(WT::SkyLightUtils::addWindowToOverlaySpace(front));
    EXPECT_EQ(calls("SLSSpaceCreate"), 2);
    auto remadeSpaces = WT::SkyLightUtils::spacesForWindows({front}, 15);
    // Stops the test here if the list is missing or empty, because front on an empty list is
    // undefined.
    ASSERT_TRUE(remadeSpaces && !remadeSpaces->empty());
    auto remade = remadeSpaces->front();
    EXPECT_NE(remade, overlay);
    EXPECT_TRUE(machine->space(remade)->shownAsOverlay);

    // A creation that fails is tried again on the next call.
    machine->removeSpace(remade);
    machine->skyLight().failNextCall("SLSSpaceCreate");
    // The failure must not be remembered, or the retry on the next line would fail too.
    EXPECT_FALSE(WT::SkyLightUtils::addWindowToOverlaySpace(front));
    EXPECT_TRUE(WT::SkyLightUtils::addWindowToOverlaySpace(front));
}

TEST_F(SkyLightUtils, FocusBringsTheProcessForwardAndPostsTwoKeyWindowRecords) {
    // The two records differ only in their last argument, so comparing them shows which bytes
    // depend on it.
    auto first = WT::SkyLightUtils::keyWindowRecord(0x11223344, 1);
    auto second = WT::SkyLightUtils::keyWindowRecord(0x11223344, 2);
    ASSERT_EQ(first.size(), 248u);
    // Byte 4 holds the record's length: 0xF8 is 248.
    EXPECT_EQ(first[4], 0xF8);
    // The window id is stored from byte 60 with its lowest byte first, so 0x11223344 starts with
    // 0x44 and ends with 0x11 at byte 63.
    EXPECT_EQ(first[60], 0x44);
    EXPECT_EQ(first[63], 0x11);
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Byte 8 must differ and all others must be equal, so both sides of the comparison are
        // true or false together.
        EXPECT_EQ(first[i] == second[i], i != 8) << i;
    }

    auto back = windowTitled("Other desktop");
    ProcessSerialNumber psn;
    ASSERT_EQ(GetProcessForPID(editor(), &psn), noErr);
    EXPECT_EQ(WT::SkyLightUtils::setFrontProcess(psn, back, 0x200), kCGErrorSuccess);
    WT::SkyLightUtils::makeKeyWindow(psn, back);
    EXPECT_EQ(calls("SLPSPostEventRecordTo"), 2);
    EXPECT_EQ(machine->frontmostApplication(), editor());
    // Bringing the process forward is not enough. The requested window must also be the frontmost
    // of the editor's windows, so the first one it owns is looked up.
    auto ordered = machine->windowsFrontToBack();
    auto firstOfEditor = std::find_if(ordered.begin(), ordered.end(),
                                      [&](const Simulator::Window& window) { return window.owner == editor(); });
    ASSERT_NE(firstOfEditor, ordered.end());
    EXPECT_EQ(firstOfEditor->id, back);
}

TEST_F(SkyLightUtils, NotifyProceduresHearTheWindowServersEvents) {
    struct Heard {
        std::vector<std::pair<std::uint32_t, CGWindowID>> events;
    } heard;
    // The plus sign turns the lambda into a plain function pointer, which the registration needs.
    // It can therefore capture nothing, and reaches its results through the context pointer.
    auto procedure = +[](std::uint32_t event, void* data, std::size_t length, void* context) {
        CGWindowID window = 0;
        // The window id takes four bytes at offset 8, so at least 12 bytes are required. Shorter
        // data leaves the id at 0. The copy also avoids reading from an unaligned address.
        if (length >= 12) {
            std::memcpy(&window, static_cast<std::uint8_t*>(data) + 8, sizeof(window));
        }
        static_cast<Heard*>(context)->events.emplace_back(event, window);
    };
    for (std::uint32_t event : {1325u, 1326u, 1401u}) {
        EXPECT_EQ(WT::SkyLightUtils::registerNotifyProc(reinterpret_cast<void*>(procedure), event, &heard), 0);
    }
    Concurrency::TestRuntime::run([&]() -> Concurrency::Task<void> {
        auto window = machine->createWindow(editor(), Simulator::WindowSpec::titled("New", CGRectMake(0, 0, 50, 50)));
        machine->closeWindow(window);
        machine->showSpace(spaceIDs(1)[1]);
        // Gives the notifications time to be delivered. They are then expected in the order in
        // which the changes were made.
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        using Event = std::pair<std::uint32_t, CGWindowID>;
        EXPECT_EQ(heard.events, (std::vector<Event>{{1325, window}, {1326, window}, {1401, 0}}));
    });
    // The context points to a local variable, and the fixture still drains the main queue after
    // this test body ends. The procedures must be removed before that. Removal passes the same
    // procedure, event and context as registration.
    for (std::uint32_t event : {1325u, 1326u, 1401u}) {
        EXPECT_EQ(WT::SkyLightUtils::removeNotifyProc(reinterpret_cast<void*>(procedure), event, &heard), 0);
    }
    // Both ways of registering, each under both names, have to be gone before registration reports
    // -1.
    removeBoth("SLSRegisterConnectionNotifyProc", "CGSRegisterConnectionNotifyProc");
    removeBoth("SLSRegisterNotifyProc", "CGSRegisterNotifyProc");
    WT::SkyLightUtils::resetForTesting();
    EXPECT_EQ(WT::SkyLightUtils::registerNotifyProc(reinterpret_cast<void*>(procedure), 1325, &heard), -1);
}

TEST_F(SkyLightUtils, AKeyPressGoesToTheProcessAsDownThenUpWithTheSameFlags) {
    WT::WindowKeyboardEvents::postKeyPress(45, kCGEventFlagMaskCommand, editor());
    auto events = machine->postedEvents();
    ASSERT_EQ(events.size(), 2u);
    // Types 10 and 11 are CoreGraphics' key down and key up.
    EXPECT_EQ(events[0].type, 10u);
    EXPECT_EQ(events[1].type, 11u);
    for (const auto& event : events) {
        EXPECT_EQ(event.destination, Simulator::SyntheticEvent::Destination::process);
        EXPECT_EQ(event.targetPID, editor());
        EXPECT_EQ(event.flags, kCGEventFlagMaskCommand);
        EXPECT_EQ(event.keyCode, 45);
    }
}

// These rules depend only on the values in the state, so this is a plain test that needs no
// simulated Mac.
TEST(SkyLightWindowState, UserWindowRules) {
    constexpr std::uint64_t bit0 = 1, bit1 = 2, bit31 = 1ull << 31, bit56 = 1ull << 56, bit57 = 1ull << 57,
                            bit58 = 1ull << 58, bit60 = 1ull << 60;
    // One state with its four expected answers. The loose and strict columns are the results of
    // classifyUserWindow with false and with true.
    struct Case {
        State state;
        bool tagTest;
        bool hint;
        bool minimisedLoose;
        bool minimisedStrict;
    };
    // A state lists window, parent, level, attributes and tags. Neighbouring rows mostly vary one
    // input: against the first row, the second has parent 5 and the third level 2, and either
    // change alone makes the hint false.
    const Case cases[] = {
        {{1, 0, 0, 2, bit0}, true, true, false, false},
        {{1, 5, 0, 2, bit0}, true, false, false, false},
        {{1, 0, 2, 2, bit0}, true, false, false, false},
        {{1, 0, 0, 0, bit1 | bit31 | bit60}, true, true, true, true},
        {{1, 0, 0, 0, bit1}, false, false, false, false},
        {{1, 0, 8, 0, bit58 | bit0}, true, true, false, false},
        {{1, 0, 0, 0, bit0 | bit56}, true, true, true, false},
        {{1, 0, 3, 0, bit0}, true, false, false, false},
        {{1, 0, 3, 0, bit0 | bit56}, true, true, true, false},
        {{1, 0, 0, 1, bit1 | bit31 | bit57}, true, true, true, false},
        // Shown through its attribute bit, so never a minimised one.
        {{1, 0, 0, 2, bit1 | bit31 | bit60}, true, true, false, false},
    };
    for (const auto& c : cases) {
        // The checks share the same lines for each row, so the trace names the state that failed.
        SCOPED_TRACE(testing::Message() << "parent " << c.state.parentID << " level " << c.state.level
                                        << " attributes " << c.state.attributes << " tags " << c.state.tags);
        EXPECT_EQ(c.state.passesTagTest(), c.tagTest);
        EXPECT_EQ(c.state.userWindowHint(), c.hint);
        EXPECT_EQ(c.state.classifyUserWindow(false), c.minimisedLoose);
        EXPECT_EQ(c.state.classifyUserWindow(true), c.minimisedStrict);
    }
    // Only known raw values convert. 3 and 0x300 give nothing, instead of an enum value without a
    // name.
    EXPECT_EQ(WT::symbolicHotKeyFromRawValue(3), std::nullopt);
    EXPECT_EQ(WT::symbolicHotKeyFromRawValue(6), WT::CGSSymbolicHotKey::commandKeyAboveTab);
    EXPECT_EQ(WT::slpsModeFromRawValue(0x300), std::nullopt);
    EXPECT_EQ(WT::slpsModeFromRawValue(0x200), WT::SLPSMode::userGenerated);
}

} // namespace SkyLightUtilsTests
