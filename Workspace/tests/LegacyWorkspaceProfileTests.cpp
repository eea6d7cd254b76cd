/*
 * Checks how profiles stored in the older shape are read and turned into current ones. JSON
 * builders make the stored form, the decoder reads it, and makeWorkspaceProfile converts it
 * against a list of connected displays. Windows that share one known display become a single
 * layout; otherwise the result has no layout and asks for a new recording. The last test runs on a
 * simulated Mac to show that conversion trusts the stored application details, while live capture
 * looks them up by pid.
 */
#include "Workspace/Store/LegacyWorkspaceProfile.hpp"
#include "Workspace/tests/WorkspaceTestSupport.hpp"
#include "WindowTools/tests/SimulatedMac.hpp"

#include <gtest/gtest.h>

namespace LegacyWorkspaceProfileTests {

using namespace WorkspaceTesting;
using nlohmann::json;

namespace {

// Every call makes a new window identity, so two windows on the same display stay distinguishable
// after conversion.
json legacyWindow(const std::string& displayIdentifier, const std::string& displayName = "Built-in") {
    auto display = storedDisplay(displayIdentifier);
    display["name"] = displayName;
    return json{{"uuid", Foundation::UUID().uuidString()},
                {"appInfo", {{"pid", 512}, {"bundleIdentifier", "com.example.editor"}, {"localizedName", "Editor"}}},
                {"display", display}};
}

json legacyProfile(json windows, json extra = json::object()) {
    json stored{{"id", "3F2504E0-4F89-41D3-9A0C-0305E82C3301"},
                {"name", "Legacy"},
                {"recordedAt", 100},
                {"windows", std::move(windows)},
                {"sfsymbol", "star"},
                {"focusWindowID", "C0000000-0000-4000-8000-000000000001"}};
    // Keys in the extra object replace those above, so a test can add a field or override a
    // standard one.
    stored.update(extra);
    return stored;
}

// Built once and shared, because the desktop's identity is random: a second list built the same
// way would not compare equal to the displays in the converted profile.
const std::vector<TargetDisplay> connected{
    TargetDisplay{display("DISPLAY-NOW"), {TargetDesktop{Foundation::UUID(), display("DISPLAY-NOW"), false}}}};

} // namespace

TEST(LegacyWorkspaceProfile, WindowsOnOneDisplayBecomeOneUnassignedLayout) {
    // Same display identifier, but another name and frame. Windows are grouped by identifier
    // alone, so this one still joins the first window's layout.
    auto second = legacyWindow("DISPLAY-A", "Renamed since");
    second["display"]["frame"] = json::parse("[[0, 0], [800, 600]]");
    auto legacy = decoded<LegacyWorkspaceProfile>(
        legacyProfile({legacyWindow("DISPLAY-A"), second}, {{"flowLayout", {{"b", 1}, {"a", 2}}}}));
    auto profile = legacy.makeWorkspaceProfile(connected);

    EXPECT_EQ(profile.id, legacy.id);
    EXPECT_EQ(profile.name, "Legacy");
    EXPECT_EQ(profile.recordedAt.value(), Foundation::Date{100});
    EXPECT_EQ(profile.sfsymbol, "star");
    EXPECT_EQ(profile.focusWindowID, legacy.focusWindowID);
    EXPECT_EQ(profile.displays, connected);
    EXPECT_TRUE(profile.bindingRelationships.empty());
    EXPECT_EQ(profile.restoreMode, WorkspaceRestoreMode::partial);
    EXPECT_TRUE(profile.launchMissingWindows);
    EXPECT_EQ(profile.symbolColor, std::nullopt);
    EXPECT_FALSE(profile.needsRerecord);
    ASSERT_EQ(profile.bindings.size(), 1u);
    const auto& layout = profile.bindings[0];
    // The stored object becomes compact text with its keys sorted: b then a goes in, a then b
    // comes out.
    EXPECT_EQ(layout.layoutSnapshot, R"({"a":2,"b":1})");
    EXPECT_EQ(layout.displaySnapshot, legacy.windows[0].display);
    ASSERT_EQ(layout.windows.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // The first window's display as a whole, name and frames included; identities kept.
        EXPECT_EQ(layout.windows[i].display, legacy.windows[0].display);
        EXPECT_EQ(layout.windows[i].uuid, legacy.windows[i].uuid);
    }
    EXPECT_EQ(profile.unassignedBindings().size(), 1u);

    // Converting again keeps the profile and window identities but makes a new layout.
    auto again = legacy.makeWorkspaceProfile(connected);
    EXPECT_EQ(again.bindings[0].windows[1].uuid, layout.windows[1].uuid);
    EXPECT_NE(again.bindings[0].id, layout.id);
}

TEST(LegacyWorkspaceProfile, WindowsThatNameNoSingleKnownDisplayNeedARecording) {
    // An empty display identifier stands for a window on no display. In the third case below two
    // later windows agree on DISPLAY-A, yet they do not make up for the first.
    auto firstUnknown = legacyWindow("");
    for (const auto& [label, windows] : std::vector<std::pair<std::string, json>>{
             {"two displays", {legacyWindow("DISPLAY-A"), legacyWindow("DISPLAY-B")}},
             {"no windows", json::array()},
             {"first window on no display", {firstUnknown, legacyWindow("DISPLAY-A"), legacyWindow("DISPLAY-A")}}}) {
        auto profile = decoded<LegacyWorkspaceProfile>(legacyProfile(windows)).makeWorkspaceProfile(connected);
        EXPECT_TRUE(profile.bindings.empty()) << label;
        EXPECT_TRUE(profile.needsRerecord) << label;
        // The connected displays are filled in even when no layout could be made.
        EXPECT_EQ(profile.displays, connected) << label;
    }
}

TEST(LegacyWorkspaceProfile, ReadingRules) {
    // A snapshot stored as text is kept character for character, including the space between the
    // braces.
    auto stringSnapshot = decoded<LegacyWorkspaceProfile>(legacyProfile(json::array(), {{"layoutSnapshot", "{ }"}}));
    EXPECT_EQ(stringSnapshot.layoutSnapshot, "{ }");
    // "windows" is required.
    auto withoutWindows = legacyProfile(json::array());
    withoutWindows.erase("windows");
    EXPECT_ANY_THROW(decoded<LegacyWorkspaceProfile>(withoutWindows));

    auto legacy = decoded<LegacyWorkspaceProfile>(legacyProfile({legacyWindow("DISPLAY-A")}));
    // Writing and reading again must preserve the windows. The snapshot was never set, so its key
    // is left out of the output.
    auto written = nlohmann::json::parse(Foundation::JSONEncoder().encodeToString(legacy));
    EXPECT_EQ(decoded<LegacyWorkspaceProfile>(written).windows, legacy.windows);
    EXPECT_FALSE(written.contains("layoutSnapshot"));
}

using LegacyConversionOnASimulatedMac = WindowToolsTesting::SimulatedMac;

TEST_F(LegacyConversionOnASimulatedMac, StoredWindowsKeepTheirApplicationWhenTheirPidIsReused) {
    // The stored pid now belongs to a different application.
    Simulator::ApplicationSpec other;
    other.bundleIdentifier = "com.example.other";
    other.name = "Other";
    machine->installApplication(other);
    // The pid is taken from a process that is really running, so any lookup during conversion
    // would find "Other" and show up in the expectations below.
    auto pid = machine->launchApplicationNow("com.example.other");

    auto stored = legacyWindow("DISPLAY-A");
    stored["appInfo"]["pid"] = pid;
    auto legacy = decoded<LegacyWorkspaceProfile>(legacyProfile({stored}));
    // An empty list of connected displays does not stop the layout from being made; grouping
    // depends on the stored windows.
    auto profile = legacy.makeWorkspaceProfile({});
    ASSERT_EQ(profile.bindings.size(), 1u);
    EXPECT_EQ(profile.bindings[0].windows[0].appInfo.bundleIdentifier, "com.example.editor");
    EXPECT_EQ(profile.bindings[0].windows[0].appInfo.localizedName, "Editor");

    // Capturing a live window is where the running application is asked.
    auto captured = AXWindowSnapshot::withLiveApplicationInfo(profile.bindings[0].windows[0]);
    EXPECT_EQ(captured.appInfo.bundleIdentifier, "com.example.other");
    EXPECT_EQ(captured.appInfo.pid, pid);
    // A pid without a running application keeps what it has.
    auto unknown = profile.bindings[0].windows[0];
    // No process has this pid here, so the lookup finds nothing and the whole record, pid
    // included, comes back unchanged.
    unknown.appInfo.pid = 999999;
    EXPECT_EQ(AXWindowSnapshot::withLiveApplicationInfo(unknown).appInfo, unknown.appInfo);
}

} // namespace LegacyWorkspaceProfileTests
