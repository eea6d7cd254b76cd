/*
 * Exercises how a workspace profile maps layouts to desktops, and what edits, lookups, validation
 * and live resolution do with that mapping. The mapping is a list of relationships kept apart from
 * the layouts and the displays, so results are read back through the profile's lookups as well as
 * from the raw lists. Most tests start from one prepared arrangement, and where an edit should be
 * refused they compare the whole profile with its earlier state. The last two tests also rely on
 * state outside the profile: a colour source with its cache, and a simulated set of displays and
 * Spaces.
 */
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/tests/WorkspaceTestSupport.hpp"
#include "WindowTools/tests/SimulatedMac.hpp"

#include <gtest/gtest.h>

namespace WorkspaceProfileArrangementTests {

using namespace WorkspaceTesting;

namespace {

// A profile on one display with desktops D0 (holding L0) and D1 (holding L1), a full-screen desktop F (holding the
// full-screen layout LF), an unassigned layout U and an empty layout E.
struct Arranged {
    // Serves as the display of the target and of each desktop in it. The two have to agree, since
    // validation rejects a desktop that names another display than its owner.
    WorkspaceDisplaySnapshot main = display("DISPLAY-A");
    WorkspaceProfile profile = emptyProfile();
    // Ids are read back from the built profile. Copying an Arranged copies them too, so a test can
    // edit a copy and still use the same names after positions in the lists have changed.
    Foundation::UUID d0, d1, f, l0, l1, lf, u, e;

    Arranged() {
        profile.displays = {TargetDisplay{main,
                                          {TargetDesktop{Foundation::UUID(), main, false},
                                           TargetDesktop{Foundation::UUID(), main, false},
                                           TargetDesktop{Foundation::UUID(), main, true}}}};
        d0 = profile.displays[0].desktops[0].id;
        d1 = profile.displays[0].desktops[1].id;
        f = profile.displays[0].desktops[2].id;
        // The third layout's window is created with the full-screen flag, which makes the layout a
        // full-screen one; the refused moves depend on that.
        profile.bindings = {layout(main, {window("a")}), layout(main, {window("b")}),
                            layout(main, {window("c", true)}), layout(main, {window("d")}), layout(main, {})};
        l0 = profile.bindings[0].id;
        l1 = profile.bindings[1].id;
        lf = profile.bindings[2].id;
        u = profile.bindings[3].id;
        e = profile.bindings[4].id;
        // Three relationships for five layouts; later counts, such as two left after one removal,
        // start from here.
        profile.bindingRelationships = {{l0, d0}, {l1, d1}, {lf, f}};
    }

    // Keeps the order the profile reports, so an expectation checks the order of the pool as well
    // as its members.
    std::vector<Foundation::UUID> unassigned() const {
        std::vector<Foundation::UUID> ids;
        for (const auto& layout : profile.unassignedBindings()) {
            ids.push_back(layout.id);
        }
        return ids;
    }
    std::vector<Foundation::UUID> order() const {
        std::vector<Foundation::UUID> ids;
        for (const auto& layout : profile.bindings) {
            ids.push_back(layout.id);
        }
        return ids;
    }
    // Goes through targetDesktop, so a relationship to a missing desktop reads as no desktop and
    // not as its dangling id.
    std::optional<Foundation::UUID> desktopOf(const Foundation::UUID& layout) const {
        auto desktop = profile.targetDesktop(layout);
        return desktop ? std::optional(desktop->id) : std::nullopt;
    }
};

// Wraps the expected case in WorkspaceRestoreError before comparing, so the data carried by the
// error counts as well as its kind. An exception of another type is not caught here and goes on to
// the test framework.
template <class Case> void expectRestoreError(const std::function<void()>& body, const Case& expected) {
    try {
        body();
        // ADD_FAILURE records the failure without leaving the test, so the caller's remaining
        // checks still run.
        ADD_FAILURE() << "no error";
    } catch (const WorkspaceRestoreError& error) {
        EXPECT_EQ(error, WorkspaceRestoreError(expected)) << error.errorDescription();
    }
}

} // namespace

TEST(WorkspaceProfile, LookUpsOverTheArrangement) {
    Arranged a;
    EXPECT_EQ(a.profile.allDesktops().size(), 3u);
    EXPECT_EQ(a.profile.allWindows().size(), 4u);
    // The empty layout is never unassigned; a relationship to a missing desktop does not count.
    EXPECT_EQ(a.unassigned(), std::vector<Foundation::UUID>{a.u});
    // Pushed straight into the list, because assign refuses an unknown desktop. Four relationships
    // are now stored and three are valid.
    a.profile.bindingRelationships.push_back({a.u, Foundation::UUID()});
    EXPECT_EQ(a.profile.validRelationships().size(), 3u);
    EXPECT_EQ(a.unassigned(), std::vector<Foundation::UUID>{a.u});
    EXPECT_EQ(a.profile.targetDesktop(a.u), std::nullopt);
    // Only the first relationship of a layout counts.
    a.profile.bindingRelationships.insert(a.profile.bindingRelationships.begin(), {a.l1, a.d0});
    // L1 now has D0 at the front of the list and D1 further back. The front entry decides, even
    // though L0 claims D0 as well.
    EXPECT_EQ(a.desktopOf(a.l1), a.d0);

    // The index counts regular desktops from zero within their display. F is third in the list and
    // still has no index.
    EXPECT_EQ(a.profile.desktopIndex(a.d1), 1);
    EXPECT_EQ(a.profile.desktopIndex(a.f), std::nullopt);
    EXPECT_EQ(a.profile.desktopIndex(Foundation::UUID()), std::nullopt);
}

TEST(WorkspaceProfile, RequiredDisplaysByRestoreMode) {
    Arranged a;
    auto side = display("DISPLAY-B");
    a.profile.displays.push_back(TargetDisplay{side, {TargetDesktop{Foundation::UUID(), side, false}}});
    // A display without desktops is required in neither mode: DISPLAY-C is missing from both
    // expected sets.
    a.profile.displays.push_back(TargetDisplay{display("DISPLAY-C"), {}});
    // DISPLAY-B holds only the empty layout.
    a.profile.bindingRelationships.push_back({a.e, a.profile.displays[1].desktops[0].id});
    EXPECT_EQ(a.profile.requiredDisplayIdentifiers(), std::set<std::string>{"DISPLAY-A"});
    // Until here the profile is in partial mode, its default, where a display counts only if a
    // layout with windows is on it. Full mode brings in DISPLAY-B too.
    a.profile.restoreMode = WorkspaceRestoreMode::full;
    EXPECT_EQ(a.profile.requiredDisplayIdentifiers(), (std::set<std::string>{"DISPLAY-A", "DISPLAY-B"}));
}

TEST(WorkspaceProfile, AddingDesktops) {
    Arranged a;
    auto added = a.profile.addDesktop(a.main);
    ASSERT_TRUE(added);
    // Before the full-screen desktop.
    EXPECT_EQ(a.profile.displays[0].desktops[2].id, added->id);
    EXPECT_EQ(a.profile.displays[0].desktops[3].id, a.f);
    EXPECT_EQ(added->display, a.main);
    EXPECT_FALSE(added->isFullScreen);

    // Fills the display to the limit of 16 regular desktops: two from the arrangement and the one
    // just added make 3, so the loop adds 13. The ASSERT also ends the loop if an addition is
    // refused early; without it the count would stop growing and the loop would never finish.
    while (a.profile.displays[0].regularDesktops().size() < 16) {
        ASSERT_TRUE(a.profile.addDesktop(a.main));
    }
    auto full = a.profile;
    EXPECT_EQ(a.profile.addDesktop(a.main), std::nullopt);
    EXPECT_EQ(a.profile, full);
    // The limit counts regular desktops only, so a full-screen one still fits. It goes to the very
    // end, behind F.
    auto fullScreen = a.profile.addFullScreenDesktop(a.main);
    ASSERT_TRUE(fullScreen);
    EXPECT_TRUE(fullScreen->isFullScreen);
    EXPECT_EQ(a.profile.displays[0].desktops.back().id, fullScreen->id);

    auto other = display("DISPLAY-NEW");
    // A display the profile lacks is appended together with its first desktop. An entry without
    // desktops would fail validation.
    auto onNewDisplay = a.profile.addDesktop(other);
    ASSERT_TRUE(onNewDisplay);
    EXPECT_EQ(a.profile.displays.back().display, other);
    EXPECT_EQ(a.profile.displays.back().desktops, std::vector<TargetDesktop>{*onNewDisplay});

    auto before = a.profile;
    EXPECT_EQ(a.profile.addDesktop(WorkspaceDisplaySnapshot::empty()), std::nullopt);
    EXPECT_EQ(a.profile.addFullScreenDesktop(WorkspaceDisplaySnapshot::empty()), std::nullopt);
    EXPECT_EQ(a.profile, before);
}

TEST(WorkspaceProfile, RemovingDesktopsAndDisplays) {
    Arranged a;
    auto side = display("DISPLAY-B");
    // Creates DISPLAY-B with exactly one desktop, so that removing this desktop leaves the display
    // with none.
    auto onSide = a.profile.addDesktop(side);
    ASSERT_TRUE(a.profile.assign(a.u, onSide->id));

    // The only desktop of a display: the display goes too, and its layout becomes unassigned.
    EXPECT_TRUE(a.profile.removeDesktop(onSide->id));
    EXPECT_EQ(a.profile.displays.size(), 1u);
    EXPECT_EQ(a.unassigned(), std::vector<Foundation::UUID>{a.u});
    // The id is gone by now, so the second removal reports false.
    EXPECT_FALSE(a.profile.removeDesktop(onSide->id));

    // D0 takes its relationship with it, leaving those of L1 and LF. The layout L0 itself stays,
    // so there are still five layouts.
    EXPECT_TRUE(a.profile.removeDesktop(a.d0));
    EXPECT_EQ(a.profile.bindingRelationships.size(), 2u);
    EXPECT_EQ(a.profile.bindings.size(), 5u);

    EXPECT_FALSE(a.profile.removeDisplay("DISPLAY-GONE"));
    // Removing a display drops its desktops and their relationships but no layout. The pool then
    // holds every layout that has windows, in the order of the layout list.
    EXPECT_TRUE(a.profile.removeDisplay("DISPLAY-A"));
    EXPECT_TRUE(a.profile.displays.empty());
    EXPECT_TRUE(a.profile.bindingRelationships.empty());
    EXPECT_EQ(a.unassigned(), (std::vector<Foundation::UUID>{a.l0, a.l1, a.lf, a.u}));
}

TEST(WorkspaceProfile, AssigningAndMovingLayouts) {
    Arranged a;
    // Assigning onto an occupied desktop unassigns the occupant.
    auto assigned = a;
    // L1 gets nothing in exchange for D1, although D0 has just become free. This is where assign
    // differs from moveBinding.
    EXPECT_TRUE(assigned.profile.assign(assigned.l0, assigned.d1));
    EXPECT_EQ(assigned.desktopOf(assigned.l0), assigned.d1);
    EXPECT_EQ(assigned.desktopOf(assigned.l1), std::nullopt);
    // Again: nothing changes.
    auto same = assigned.profile;
    // A repeated assignment still returns true: the result says that the layout is where it was
    // asked to be, not that something changed.
    EXPECT_TRUE(assigned.profile.assign(assigned.l0, assigned.d1));
    EXPECT_EQ(assigned.profile, same);

    // Moving instead swaps the two.
    auto moved = a;
    // L0 had a desktop to give up, so L1 can take it: L0 goes from D0 to D1 and L1 from D1 to D0.
    EXPECT_TRUE(moved.profile.moveBinding(moved.l0, moved.d1));
    EXPECT_EQ(moved.desktopOf(moved.l0), moved.d1);
    EXPECT_EQ(moved.desktopOf(moved.l1), moved.d0);
    // From the pool the occupant is pushed out.
    EXPECT_TRUE(moved.profile.moveBinding(moved.u, moved.d0));
    // U came from no desktop, so there is none to hand to L1.
    EXPECT_EQ(moved.desktopOf(moved.l1), std::nullopt);

    // Refusals leave everything as it was.
    auto refused = a;
    // The five calls run in order on the same copy while this list is built, before the loop
    // starts. A call that returned false but still changed something would show only in the
    // comparison after the loop.
    for (const auto& [label, result] : std::vector<std::pair<std::string, bool>>{
             {"unknown desktop", refused.profile.assign(refused.l0, Foundation::UUID())},
             {"unknown layout", refused.profile.assign(Foundation::UUID(), refused.d0)},
             {"full-screen layout onto a desktop", refused.profile.moveBinding(refused.lf, refused.d0)},
             {"empty layout onto a full-screen desktop", refused.profile.moveBinding(refused.e, refused.f)},
             {"regular layout onto a full-screen desktop", refused.profile.moveBinding(refused.l0, refused.f)}}) {
        EXPECT_FALSE(result) << label;
    }
    EXPECT_EQ(refused.profile, a.profile);

    auto unassigned = a;
    // A null desktop is a valid request, unlike an unknown one. The relationship of L0 is erased
    // rather than kept without a target, so two remain.
    EXPECT_TRUE(unassigned.profile.assign(unassigned.l0, std::nullopt));
    EXPECT_EQ(unassigned.desktopOf(unassigned.l0), std::nullopt);
    EXPECT_EQ(unassigned.profile.bindingRelationships.size(), 2u);
}

TEST(WorkspaceProfile, UnassigningIntoThePool) {
    Arranged a;
    // One copy is carried through all the steps, so each expectation builds on the pool left by
    // the step before.
    auto pool = a;
    // Assigned, no other layout: to the end of the pool and of the layouts.
    EXPECT_TRUE(pool.profile.unassignBinding(pool.l0, std::nullopt));
    EXPECT_EQ(pool.unassigned(), (std::vector<Foundation::UUID>{pool.u, pool.l0}));
    // The pool follows the order of the layout list. L0 therefore moves from the front of that
    // list to its end, which puts it after U.
    EXPECT_EQ(pool.order().back(), pool.l0);
    // Before another unassigned layout.
    EXPECT_TRUE(pool.profile.unassignBinding(pool.l1, pool.u));
    EXPECT_EQ(pool.unassigned(), (std::vector<Foundation::UUID>{pool.l1, pool.u, pool.l0}));
    // Already in place: nothing moves.
    auto placed = pool.profile;
    EXPECT_TRUE(pool.profile.unassignBinding(pool.l1, pool.u));
    // Compares the whole profile, so taking the layout out and putting it back elsewhere in the
    // list would fail even if the pool looked the same.
    EXPECT_EQ(pool.profile, placed);

    auto refused = a;
    // A layout cannot be placed before itself, nor before one outside the pool. In both cases L0
    // also keeps its desktop, as the final comparison shows.
    EXPECT_FALSE(refused.profile.unassignBinding(refused.l0, refused.l0));
    EXPECT_FALSE(refused.profile.unassignBinding(refused.l0, refused.l1)); // l1 is assigned
    EXPECT_FALSE(refused.profile.unassignBinding(Foundation::UUID(), std::nullopt));
    EXPECT_EQ(refused.profile, a.profile);
}

TEST(WorkspaceProfile, AttachingRecordedLayouts) {
    Arranged a;
    // A regular location beyond the display's desktops adds desktops up to it, past the limit on added ones.
    WorkspaceDesktopLocation fourth{a.main, 3, "SPACE-4", false};
    // Index 3 counts regular desktops from zero, so four are needed. The display has two, two more
    // are added, and U goes to the last of them.
    a.profile.attachRecordedBinding(a.u, fourth);
    auto regular = a.profile.displays[0].regularDesktops();
    ASSERT_EQ(regular.size(), 4u);
    EXPECT_EQ(a.desktopOf(a.u), regular[3].id);
    // The added desktops go in before F, so the full-screen desktop stays at the end.
    EXPECT_EQ(a.profile.displays[0].desktops.back().id, a.f);

    // A full-screen location: a new full-screen desktop, unless the layout already has one on that display.
    a.profile.attachRecordedBinding(a.l0, WorkspaceDesktopLocation{a.main, 0, "FS", true});
    // L0 is a regular layout, which moveBinding refuses on a full-screen desktop. A recorded
    // location is followed all the same.
    auto fullScreenDesktop = a.profile.targetDesktop(a.l0);
    ASSERT_TRUE(fullScreenDesktop);
    EXPECT_TRUE(fullScreenDesktop->isFullScreen);
    // Counts desktops before the same recording is attached again. Without reuse, each repeat
    // would leave one more full-screen desktop behind.
    auto desktops = a.profile.allDesktops().size();
    a.profile.attachRecordedBinding(a.l0, WorkspaceDesktopLocation{a.main, 0, "FS", true});
    EXPECT_EQ(a.profile.allDesktops().size(), desktops);

    // A location on a display the profile lacks appends it.
    a.profile.attachRecordedBinding(a.l1, WorkspaceDesktopLocation{display("DISPLAY-B"), 0, "B1", false});
    EXPECT_EQ(a.profile.displays.back().display.displayIdentifier, "DISPLAY-B");
    EXPECT_EQ(a.desktopOf(a.l1), a.profile.displays.back().desktops[0].id);

    // A negative index, an empty display and an unknown layout are each ignored, so L1 keeps its
    // desktop on DISPLAY-B.
    auto before = a.profile;
    a.profile.attachRecordedBinding(a.l1, WorkspaceDesktopLocation{a.main, -1, "X", false});
    a.profile.attachRecordedBinding(a.l1, WorkspaceDesktopLocation{WorkspaceDisplaySnapshot::empty(), 0, "X", false});
    a.profile.attachRecordedBinding(Foundation::UUID(), fourth);
    EXPECT_EQ(a.profile, before);
    // No location at all differs from an unusable one: it takes the layout off its desktop.
    a.profile.attachRecordedBinding(a.l1, std::nullopt);
    EXPECT_EQ(a.desktopOf(a.l1), std::nullopt);
}

TEST(WorkspaceProfile, ValidatingTheArrangement) {
    Arranged a;
    // The unchanged arrangement has to pass, with U and E on no desktop. Otherwise the broken
    // copies could fail for a reason other than the one in their label.
    EXPECT_NO_THROW(a.profile.validateDesktopConfiguration());

    auto none = a;
    // Having no relationships is an error in partial mode and accepted in full mode, as long as
    // there are displays. Without displays, full mode reports the same missing mappings.
    none.profile.bindingRelationships.clear();
    expectRestoreError([&] { none.profile.validateDesktopConfiguration(); },
                       WorkspaceRestoreError::MissingDesktopMappings{});
    none.profile.restoreMode = WorkspaceRestoreMode::full;
    EXPECT_NO_THROW(none.profile.validateDesktopConfiguration());
    none.profile.displays.clear();
    expectRestoreError([&] { none.profile.validateDesktopConfiguration(); },
                       WorkspaceRestoreError::MissingDesktopMappings{});

    // Each entry breaks one rule. They all give the same error, which carries no data, so the
    // traced label is what tells a failing case apart.
    std::vector<std::pair<std::string, std::function<void(WorkspaceProfile&)>>> broken{
        {"two displays with one identifier", [](WorkspaceProfile& p) { p.displays.push_back(p.displays[0]); }},
        {"an empty identifier", [](WorkspaceProfile& p) { p.displays[0].display.displayIdentifier = ""; }},
        {"two desktops with one id", [](WorkspaceProfile& p) { p.displays[0].desktops[1].id = p.displays[0].desktops[0].id; }},
        {"two layouts with one id", [](WorkspaceProfile& p) { p.bindings[4].id = p.bindings[3].id; }},
        {"two windows with one uuid", [](WorkspaceProfile& p) { p.bindings[1].windows[0].uuid = p.bindings[0].windows[0].uuid; }},
        {"a display without desktops", [](WorkspaceProfile& p) { p.displays.push_back(TargetDisplay{display("B"), {}}); }},
        {"a desktop of another display", [](WorkspaceProfile& p) { p.displays[0].desktops[1].display = display("B"); }},
    };
    for (const auto& [label, breakIt] : broken) {
        SCOPED_TRACE(label);
        // A fresh copy for each case keeps an earlier breakage from producing the error expected
        // of a later one.
        auto copy = a;
        breakIt(copy.profile);
        expectRestoreError([&] { copy.profile.validateDesktopConfiguration(); },
                           WorkspaceRestoreError::InvalidDesktopConfiguration{});
    }

    // Each names the appended relationship's layout.
    std::vector<std::pair<std::string, BindingRelationship>> mappings{
        {"second layout on a used desktop", {a.u, a.d0}},
        {"a layout twice", {a.l0, a.f}},
        {"an unknown layout", {Foundation::UUID(), a.d0}},
        {"an unknown desktop", {a.u, Foundation::UUID()}},
    };
    for (const auto& [label, relationship] : mappings) {
        SCOPED_TRACE(label);
        auto copy = a;
        // Appended after the three good relationships, so the later of two claims is blamed: for U
        // on D0 the error names U, not L0, which had the desktop first.
        copy.profile.bindingRelationships.push_back(relationship);
        expectRestoreError([&] { copy.profile.validateDesktopConfiguration(); },
                           WorkspaceRestoreError::InvalidDesktopMapping{relationship.bindingID});
    }
}

TEST(WorkspaceProfile, DefaultSymbolColorIsWorkedOutOncePerBundleIdentifier) {
    // The cache outlives a single profile, so it is emptied before questions to the source are
    // counted.
    resetDefaultSymbolColorCache();
    std::vector<std::string> asked;
    // The source holds a reference to asked, so it has to be taken out again before this test
    // ends.
    setApplicationSymbolColorSource([&asked](const WindowTools::ApplicationInfo& application) {
        asked.push_back(application.bundleIdentifier);
        // Red grows with each question: 0.001 for the first, 0.102 for the 102nd. A colour that
        // was worked out again therefore differs from a cached one.
        return std::optional(SwiftUI::Color(SwiftUI::Color::RGBColorSpace::sRGB, asked.size() / 1000.0, 0, 0));
    });
    auto profileOf = [](const std::string& bundleIdentifier) {
        auto profile = emptyProfile();
        profile.bindings = {layout(display("D"), {window(bundleIdentifier), window("second")})};
        return profile;
    };

    auto first = profileOf("com.example.a").defaultSymbolColor();
    ASSERT_TRUE(first);
    // A separate profile with the same first bundle identifier gets the stored colour, and asked
    // keeps its single entry.
    EXPECT_EQ(profileOf("com.example.a").defaultSymbolColor(), first);
    EXPECT_EQ(asked, std::vector<std::string>{"com.example.a"});

    // The cache keeps the 100 most recently used identifiers.
    for (int i = 0; i < 100; ++i) {
        profileOf("com.example.filler" + std::to_string(i)).defaultSymbolColor();
    }
    // One question for com.example.a and 100 for the fillers. The fillers take all 100 places, so
    // com.example.a, the least recently used, drops out.
    EXPECT_EQ(asked.size(), 101u);
    EXPECT_NE(profileOf("com.example.a").defaultSymbolColor(), first);
    EXPECT_EQ(asked.size(), 102u);

    // Nothing to key the colour by: no colour, and the source is not asked.
    EXPECT_EQ(emptyProfile().defaultSymbolColor(), std::nullopt);
    EXPECT_EQ(profileOf("").defaultSymbolColor(), std::nullopt);
    // The identifier is in the cache again by now, so looking past the first layout would return a
    // colour. The result shows that only the first layout is consulted.
    auto firstLayoutEmpty = profileOf("com.example.a");
    firstLayoutEmpty.bindings.insert(firstLayoutEmpty.bindings.begin(), layout(display("D"), {}));
    EXPECT_EQ(firstLayoutEmpty.defaultSymbolColor(), std::nullopt);
    EXPECT_EQ(asked.size(), 102u);

    // Without a source there is no colour, and nothing is cached for later.
    setApplicationSymbolColorSource(nullptr);
    EXPECT_EQ(profileOf("com.example.b").defaultSymbolColor(), std::nullopt);
    resetDefaultSymbolColorCache();
}

namespace {

// One display whose Spaces are, in order: desktop A, full-screen F1, desktop B, full-screen F2, desktop C.
const char* interleavedSpaces = R"({
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "name": "Built-in", "frame": [[0, 0], [1440, 900]],
     "desktops": [{"uuid": "SPACE-A"}, {"uuid": "SPACE-F1", "type": 4}, {"uuid": "SPACE-B"},
                  {"uuid": "SPACE-F2", "type": 4}, {"uuid": "SPACE-C"}]},
    {"id": 2, "uuid": "DISPLAY-B", "name": "External", "frame": [[1440, 0], [1920, 1080]],
     "desktops": [{"uuid": "SPACE-B1"}]}
  ]
})";

// Starts each test in the interleaved world above, where a regular index and a position in the
// Space list differ.
class ProfileOnASimulatedMac : public WindowToolsTesting::SimulatedMac {
protected:
    ProfileOnASimulatedMac() : SimulatedMac(world(interleavedSpaces)) {}
};

} // namespace

TEST_F(ProfileOnASimulatedMac, ResolvesDesktopsByTheirRegularIndex) {
    // The saved name differs from the live one. The display is thus found by its identifier, and
    // the result carries the live name.
    auto saved = display("DISPLAY-A");
    saved.name = "Saved name";
    // Full-screen Spaces are skipped in counting: A, B and C have the indexes 0, 1 and 2. Position
    // 2 in the raw list would be SPACE-B.
    auto resolution = resolveDesktopSpace(saved, 2);
    EXPECT_EQ(resolution.targetSpaceUUID, "SPACE-C");
    ASSERT_TRUE(resolution.space);
    EXPECT_EQ(resolution.space->uuid(), "SPACE-C");
    EXPECT_EQ(resolution.targetDisplay.name, "Built-in");
    EXPECT_EQ(resolution.targetDisplay.frame.value(), CGRectMake(0, 0, 1440, 900));
    ASSERT_TRUE(resolution.screen);

    try {
        // One past the last index. The error keeps the index 3, while its message speaks of a
        // number of desktops, 3 + 1 = 4.
        resolveDesktopSpace(saved, 3);
        ADD_FAILURE();
    } catch (const WorkspaceRestoreError& error) {
        EXPECT_EQ(error, WorkspaceRestoreError(WorkspaceRestoreError::TargetSpaceIndexNotFound{"DISPLAY-A", 3, "Built-in"}));
        EXPECT_STREQ(error.what(), "Cannot restore workspace: Built-in needs at least 4 desktops.");
    }
    expectRestoreError([&] { resolveDesktopSpace(saved, -1); },
                       WorkspaceRestoreError::TargetSpaceIndexNotFound{"DISPLAY-A", -1, "Built-in"});
    auto unknown = WorkspaceDisplaySnapshot::empty();
    try {
        // Index 0 exists on both connected displays, so it is the display that fails here, with a
        // message about the connection instead of the desktop count.
        resolveDesktopSpace(unknown, 0);
        ADD_FAILURE();
    } catch (const WorkspaceRestoreError& error) {
        EXPECT_STREQ(error.what(), "Cannot find Unknown display. Check that the display is connected.");
    }

    // Five Spaces, of which three are regular. An unknown display counts as 0 rather than throwing
    // as resolveDesktopSpace does.
    EXPECT_EQ(desktopSpaceCount("DISPLAY-A"), 3);
    EXPECT_EQ(desktopSpaceCount("DISPLAY-GONE"), 0);
    auto targets = currentTargetDisplays();
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].desktops.size(), 3u);
    EXPECT_EQ(targets[1].desktops.size(), 1u);
    EXPECT_EQ(targets[1].display.displayIdentifier, "DISPLAY-B");
    // Relationships point to desktops by id, so two live desktops must not share one.
    EXPECT_NE(targets[0].desktops[0].id, targets[0].desktops[1].id);
    EXPECT_EQ(TargetDisplay::currentDesktopsOf(display("DISPLAY-GONE")).desktops.size(), 0u);

    // A layout's live desktop goes through its relationship and regular index.
    auto profile = emptyProfile();
    profile.displays = {TargetDisplay::currentDesktopsOf(WorkspaceDisplaySnapshot::currentDisplays()[0])};
    auto fullScreen = profile.addFullScreenDesktop(profile.displays[0].display);
    profile.bindings = {layout(saved, {window("a")}), layout(saved, {window("b", true)}), layout(saved, {window("c")})};
    // The second regular desktop has index 1, which leads to SPACE-B although F1 lies between it
    // and SPACE-A.
    profile.assign(profile.bindings[0].id, profile.displays[0].desktops[1].id);
    profile.assign(profile.bindings[1].id, fullScreen->id);
    EXPECT_EQ(profile.resolveSpace(profile.bindings[0].id)->targetSpaceUUID, "SPACE-B");
    // A full-screen desktop has no regular index to look up, so resolving its layout throws. A
    // layout on no desktop gives an empty result instead, and callers have to expect both.
    expectRestoreError([&] { profile.resolveSpace(profile.bindings[1].id); },
                       WorkspaceRestoreError::InvalidDesktopMapping{profile.bindings[1].id});
    EXPECT_EQ(profile.resolveSpace(profile.bindings[2].id), std::nullopt);
}

} // namespace WorkspaceProfileArrangementTests
