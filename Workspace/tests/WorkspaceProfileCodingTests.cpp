/*
 * Pins down the stored JSON form of a workspace profile: what is written, what is accepted on
 * reading and what is refused. Profiles are encoded and decoded again, and the tests compare whole
 * values, single keys or the text itself. Reading is strict about a few required fields, while
 * others fall back to a default and unreadable list entries are dropped one at a time. Numbers
 * that are not finite are stopped when they are assigned as well as when they are read, because
 * JSON cannot express them. A fixture file with expectations written out by hand ties the format
 * to text that these tests did not encode themselves.
 */
#include "Utils/Color/Color+Hex.hpp"
#include "Workspace/tests/WorkspaceTestSupport.hpp"
#include "coding-support/Diagnostics/CodingLog.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace WorkspaceProfileCodingTests {

using namespace WorkspaceTesting;
using nlohmann::json;

namespace {

// Moves the profile's own settings away from their defaults and spreads the window flags over two
// windows. A setting lost in writing or reading then shows as an inequality after the round trip.
WorkspaceProfile fullProfile() {
    auto main = display("DISPLAY-A");
    // The negative origin is valid for a display beside the main one, so the sign has to survive.
    auto side = display("DISPLAY-B", CGRectMake(1440, -180, 1920, 1080));
    auto editor = window("com.example.editor");
    editor.appInfo.bundleURL = Foundation::URL::fileURLWithPath("/Applications/Editor.app", true);
    editor.rootPid = 77;
    editor.logicalFrame = CGRectMake(1, 2, 3, 4.25);
    // 0.1 and 0.2 have no exact double form. They come back equal only if enough digits are
    // written.
    editor.normalizedFrame = CGRectMake(0.1, 0.2, 0.5, 0.25);
    editor.isFilledScreen = true;
    editor.isFloating = true;
    // The empty string in the middle has to survive; dropping it would shift the argument behind
    // it.
    editor.openArgs = AppOpenNewWindowArgs{true, "one", {"a", "", "b"}, "~/Templates/Editor.yaml"};
    auto video = window("com.example.video", true);
    video.isMinimized = true;
    video.appHidden = true;

    auto profile = emptyProfile("Everything");
    // The last argument is text that happens to contain JSON. It has to stay text and not become a
    // nested object.
    profile.bindings = {WorkspaceBinding(Foundation::UUID(), main, {editor, window("com.example.notes")}, R"({"a":1})"),
                        layout(side, {video})};
    profile.displays = {TargetDisplay{main, {TargetDesktop{Foundation::UUID(), main, false}}},
                        TargetDisplay{side, {TargetDesktop{Foundation::UUID(), side, true}}}};
    // Relationships are filled in last, because they refer to the ids generated for the layouts
    // and desktops above.
    profile.bindingRelationships = {BindingRelationship{profile.bindings[0].id, profile.displays[0].desktops[0].id},
                                    BindingRelationship{profile.bindings[1].id, profile.displays[1].desktops[0].id}};
    profile.sfsymbol = "pencil";
    profile.symbolColor = Utils::colorFromHex(0xFF800080);
    profile.shortcut = KeyboardShortcuts::Shortcut{18, 0x100 | 0x800};
    profile.focusWindowID = editor.uuid;
    profile.restoreMode = WorkspaceRestoreMode::full;
    profile.launchMissingWindows = false;
    profile.restoreOnDisplayConnection = "DISPLAY-B";
    profile.needsRerecord = true;
    // The quarter second shows that dates keep their fraction. It is exact in a double, so
    // comparing for equality is fair.
    profile.recordedAt = Foundation::Date{86400.25};
    return profile;
}

// The macro has to name the fixture directory. A file that cannot be opened gives an empty string
// here and no error, so the problem only shows in what the caller does with the text.
std::string readFixture(const std::string& name) {
    std::ifstream stream(std::string(WORKSPACE_TEST_FIXTURES) + "/" + name);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

} // namespace

TEST(WorkspaceProfile, FullProfilesRoundTripThroughJSON) {
    auto profile = fullProfile();
    auto minimal = emptyProfile();
    // Puts a filled and a bare profile in one array, so both extremes pass through the same write.
    // The text is kept for the last check, which is stricter than comparing values: it also covers
    // the order of keys and the form of numbers.
    auto text = Foundation::JSONEncoder().encodeToString(std::vector<WorkspaceProfile>{profile, minimal});
    auto read = decoded<std::vector<WorkspaceProfile>>(text);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], profile);
    // Equal profiles need equal hashes, or a hashed container would treat the copy that was read
    // as a different profile.
    EXPECT_EQ(std::hash<WorkspaceProfile>{}(read[0]), std::hash<WorkspaceProfile>{}(profile));
    EXPECT_EQ(read[1], minimal);
    // Writing what was read gives the same text.
    EXPECT_EQ(Foundation::JSONEncoder().encodeToString(read), text);
}

TEST(WorkspaceProfile, WritesTheStoredValueForms) {
    auto profile = emptyProfile();
    profile.recordedAt = Foundation::Date{86400};
    auto layoutWithWindow = layout(display("DISPLAY-A"), {window("com.example.editor")});
    layoutWithWindow.windows[0].frame = CGRectMake(160, 90, 800, 450);
    layoutWithWindow.layoutSnapshot = R"({"b":1})";
    profile.bindings = {layoutWithWindow};
    profile.symbolColor = SwiftUI::Color(SwiftUI::Color::RGBColorSpace::sRGB, 1, 0, 0);

    auto written = encoded(profile);
    EXPECT_EQ(written["id"], profile.id.uuidString());
    // Parsing the id and printing it again gives the same text only if it was written in the form
    // uuidString uses, letter case included.
    EXPECT_EQ(written["id"].get<std::string>(), Foundation::UUID::fromString(written["id"].get<std::string>())->uuidString());
    // A plain number of seconds. Date text is not an alternative: the reader refuses it.
    EXPECT_EQ(written["recordedAt"], 86400);
    // Two hex digits each for red, green, blue and then opacity, so opaque red ends in ff.
    EXPECT_EQ(written["symbolColor"], "#ff0000ff");
    EXPECT_EQ(written["restoreMode"], "partial");
    EXPECT_EQ(written["launchMissingWindows"], true);
    const auto& storedWindow = written["bindings"][0]["windows"][0];
    // Stored as a pair of pairs, origin first and then size: 800 is the width, and the right edge
    // lies at 160 + 800 = 960.
    EXPECT_EQ(storedWindow["frame"], json::parse("[[160, 90], [800, 450]]"));
    EXPECT_EQ(written["bindings"][0]["layoutSnapshot"], R"({"b":1})");
    // Absent optionals leave no key, never a null.
    for (const char* key : {"sfsymbol", "shortcut", "focusWindowID", "restoreOnDisplayConnection"}) {
        // Asks with contains because indexing a missing key in a json that is not const would
        // insert it as null.
        EXPECT_FALSE(written.contains(key)) << key;
    }
    for (const char* key : {"logicalFrame"}) {
        EXPECT_FALSE(storedWindow.contains(key)) << key;
    }
    for (const char* key : {"arg", "launchTemplatePath"}) {
        EXPECT_FALSE(storedWindow["openArgs"].contains(key)) << key;
    }
    EXPECT_FALSE(storedWindow["appInfo"].contains("executableURL"));
    // flowLayout is accepted when reading, but the snapshot is written under layoutSnapshot.
    EXPECT_FALSE(written["bindings"][0].contains("flowLayout"));
}

TEST(WorkspaceProfile, ReadsTheRequiredFieldsAloneWithEveryDefault) {
    auto profile = decoded<WorkspaceProfile>(storedProfile());
    EXPECT_EQ(profile.id.uuidString(), "3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    EXPECT_EQ(profile.name, "Stored");
    EXPECT_EQ(profile.recordedAt.value(), Foundation::Date{86400});
    EXPECT_TRUE(profile.bindings.empty());
    EXPECT_TRUE(profile.displays.empty());
    EXPECT_TRUE(profile.bindingRelationships.empty());
    EXPECT_EQ(profile.sfsymbol, std::nullopt);
    EXPECT_EQ(profile.symbolColor, std::nullopt);
    EXPECT_EQ(profile.shortcut, std::nullopt);
    EXPECT_EQ(profile.focusWindowID, std::nullopt);
    EXPECT_EQ(profile.restoreMode, WorkspaceRestoreMode::partial);
    // This flag defaults to true, unlike needsRerecord. A missing key must therefore not be read
    // as plain false.
    EXPECT_TRUE(profile.launchMissingWindows);
    EXPECT_EQ(profile.restoreOnDisplayConnection, std::nullopt);
    EXPECT_FALSE(profile.needsRerecord);
}

TEST(WorkspaceProfile, LenientReadingTable) {
    // One stored profile with a changed field or two, and a check of what they are read as.
    struct Case {
        std::string label;
        json stored;
        std::function<void(const WorkspaceProfile&)> check;
    };
    // Leaves the key out altogether, which is a different input from a key holding null. The name
    // is tried both ways.
    const auto withoutKey = [](const char* key) {
        auto stored = storedProfile();
        stored.erase(key);
        return stored;
    };
    // Flags also accept text and numbers, so FALSE and 0 both read as false, while an array or
    // null gives the default, true. Names of modes are matched exactly: full is recognised, but
    // FULL falls back to partial.
    const std::vector<Case> cases{
        {"launchMissingWindows FALSE", storedProfile({{"launchMissingWindows", "FALSE"}}),
         [](auto& p) { EXPECT_FALSE(p.launchMissingWindows); }},
        {"launchMissingWindows 0", storedProfile({{"launchMissingWindows", 0}}),
         [](auto& p) { EXPECT_FALSE(p.launchMissingWindows); }},
        {"launchMissingWindows yes", storedProfile({{"launchMissingWindows", "yes"}}),
         [](auto& p) { EXPECT_TRUE(p.launchMissingWindows); }},
        {"launchMissingWindows []", storedProfile({{"launchMissingWindows", json::array()}}),
         [](auto& p) { EXPECT_TRUE(p.launchMissingWindows); }},
        {"launchMissingWindows null", storedProfile({{"launchMissingWindows", nullptr}}),
         [](auto& p) { EXPECT_TRUE(p.launchMissingWindows); }},
        {"restoreMode full", storedProfile({{"restoreMode", "full"}}),
         [](auto& p) { EXPECT_EQ(p.restoreMode, WorkspaceRestoreMode::full); }},
        {"restoreMode FULL", storedProfile({{"restoreMode", "FULL"}}),
         [](auto& p) { EXPECT_EQ(p.restoreMode, WorkspaceRestoreMode::partial); }},
        {"restoreMode number", storedProfile({{"restoreMode", 1}}),
         [](auto& p) { EXPECT_EQ(p.restoreMode, WorkspaceRestoreMode::partial); }},
        {"symbolColor empty", storedProfile({{"symbolColor", ""}}),
         [](auto& p) { EXPECT_EQ(p.symbolColor, std::nullopt); }},
        {"symbolColor fff", storedProfile({{"symbolColor", "fff"}}),
         [](auto& p) { EXPECT_EQ(Utils::hexString(p.symbolColor.value()), "#ffffffff"); }},
        {"shortcut with text", storedProfile({{"shortcut", {{"carbonKeyCode", "18"}, {"carbonModifiers", 256}}}}),
         [](auto& p) { EXPECT_EQ(p.shortcut, std::nullopt); }},
        {"shortcut", storedProfile({{"shortcut", {{"carbonKeyCode", 18}, {"carbonModifiers", 256}}}}),
         [](auto& p) { EXPECT_EQ(p.shortcut, (KeyboardShortcuts::Shortcut{18, 256})); }},
        {"snake case", storedProfile({{"needs_rerecord", true}, {"restore_on_display_connection", "D"}}),
         [](auto& p) {
             // The snake-case spelling counts only while the camel-case key is absent. With
             // needs_rerecord true and needsRerecord false, the next case reads false.
             EXPECT_TRUE(p.needsRerecord);
             EXPECT_EQ(p.restoreOnDisplayConnection, "D");
         }},
        {"camel case wins", storedProfile({{"needs_rerecord", true}, {"needsRerecord", false}}),
         [](auto& p) { EXPECT_FALSE(p.needsRerecord); }},
        {"lower-case id", storedProfile({{"id", "3f2504e0-4f89-41d3-9a0c-0305e82c3301"}}),
         [](auto& p) { EXPECT_EQ(p.id.uuidString(), "3F2504E0-4F89-41D3-9A0C-0305E82C3301"); }},
        {"bindings of the wrong type", storedProfile({{"bindings", "none"}}),
         [](auto& p) { EXPECT_TRUE(p.bindings.empty()); }},
        {"focusWindowID not a UUID", storedProfile({{"focusWindowID", "window"}}),
         [](auto& p) { EXPECT_EQ(p.focusWindowID, std::nullopt); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Reaching the check already proves something: the odd value did not make the whole
        // profile fail.
        c.check(decoded<WorkspaceProfile>(c.stored));
    }

    // Name, id and a numeric date have no default to fall back on, so the read fails as a whole.
    // The last entry wraps a good profile in an array, and the profile is not picked out of it.
    for (const auto& [label, stored] : std::vector<std::pair<std::string, json>>{
             {"no name", withoutKey("name")},
             {"null name", storedProfile({{"name", nullptr}})},
             {"recordedAt as date text", storedProfile({{"recordedAt", "2001-01-02T00:00:00Z"}})},
             {"no id", withoutKey("id")},
             {"not an object", json::array({storedProfile()})}}) {
        EXPECT_ANY_THROW(decoded<WorkspaceProfile>(stored)) << label;
    }
}

TEST(WorkspaceProfile, ListsKeepTheEntriesTheyCanRead) {
    std::vector<std::string> logged;
    // The handler writes into the local list above, so it must not stay installed longer than that
    // list exists.
    CodingSupport::setCodingLogHandler([&logged](std::string_view message) { logged.emplace_back(message); });

    // An empty object is a readable window, because each of its fields has a default. This layout
    // is the one that loses nothing.
    json good{{"id", "B0000000-0000-4000-8000-000000000001"},
              {"displaySnapshot", storedDisplay("DISPLAY-A")},
              {"windows", json::array({json::object()})}};
    json mixed = good;
    mixed["id"] = "B0000000-0000-4000-8000-000000000002";
    // Null and 7 are not objects and cannot be windows. One of three entries survives and is
    // recognised by its uuid.
    mixed["windows"] = json::array({nullptr, {{"uuid", "C0000000-0000-4000-8000-000000000001"}}, 7});
    json onlyNull = good;
    onlyNull["id"] = "B0000000-0000-4000-8000-000000000003";
    // Not the same as an empty list, which is valid for a layout: here there was something to read
    // and none of it could be used.
    onlyNull["windows"] = json::array({nullptr});
    // One display entry that fails its snapshot.
    json brokenDisplay{{"display", {{"displayIdentifier", "DISPLAY-A"}}}};
    // Names a desktop the profile does not contain. Reading keeps it, since it does not check
    // where relationships lead.
    json relationship{{"bindingID", "B0000000-0000-4000-8000-000000000001"},
                      {"desktopID", "D0000000-0000-4000-8000-000000000001"}};

    // The layout that will be dropped comes first, so the survivors move up: good lands at index 0
    // and mixed at index 1.
    auto profile = decoded<WorkspaceProfile>(storedProfile({{"bindings", {onlyNull, good, mixed}},
                                                            {"displays", {brokenDisplay}},
                                                            {"bindingRelationships", {relationship}}}));
    // Taken out before the checks, since a failing ASSERT returns at once and would leave a
    // handler pointing at a destroyed list.
    CodingSupport::setCodingLogHandler(nullptr);

    // The layout whose only window is unreadable goes; the others stay, each with the windows that read.
    ASSERT_EQ(profile.bindings.size(), 2u);
    EXPECT_EQ(profile.bindings[0].id.uuidString(), "B0000000-0000-4000-8000-000000000001");
    EXPECT_EQ(profile.bindings[0].windows.size(), 1u);
    ASSERT_EQ(profile.bindings[1].windows.size(), 1u);
    EXPECT_EQ(profile.bindings[1].windows[0].uuid.uuidString(), "C0000000-0000-4000-8000-000000000001");
    EXPECT_TRUE(profile.displays.empty());
    EXPECT_EQ(profile.bindingRelationships.size(), 1u);
    EXPECT_FALSE(logged.empty());
}

TEST(WorkspaceProfile, RefusesNumbersThatCouldNotBeSaved) {
    // Built with a null rectangle (infinite origin): refused at once.
    AXWindowSnapshot snapshot;
    // The field is not a plain rectangle: assigning to it checks the numbers and may throw. That
    // is also why tests read it through value().
    EXPECT_THROW(snapshot.frame = CGRectNull, NonFiniteValueError);
    // The outer parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_THROW((WorkspaceDisplaySnapshot{"D", std::nullopt, CGRectZero, CGRectZero, std::nan("")}), NonFiniteValueError);

    // Edited: the old value stays.
    auto profile = fullProfile();
    auto before = profile;
    EXPECT_THROW(profile.bindings[0].windows[0].logicalFrame = CGRectNull, NonFiniteValueError);
    EXPECT_THROW(profile.displays[0].display.backingScaleFactor = INFINITY, NonFiniteValueError);
    EXPECT_THROW(profile.recordedAt = Foundation::Date{NAN}, NonFiniteValueError);
    // The check has to come before the store. Otherwise a caller that catches the error would go
    // on with a profile that cannot be written.
    EXPECT_EQ(profile.displays[0].display.backingScaleFactor, before.displays[0].display.backingScaleFactor);
    EXPECT_EQ(profile.recordedAt, before.recordedAt);

    // Read: numeric text too large for a double converts to infinity; it is unusable like any other bad value.
    auto huge = storedDisplay("D");
    // Numbers stored as text are accepted, so this entry is not refused for its type. The largest
    // double is about 1.8e308, hence the overflow.
    huge["backingScaleFactor"] = "1e999";
    EXPECT_ANY_THROW(decoded<WorkspaceDisplaySnapshot>(huge));
    // On its own a display has no default for the scale and the read throws. Inside a window the
    // same failure is absorbed: the whole display becomes the empty one and the window is kept.
    EXPECT_EQ(decoded<AXWindowSnapshot>(json{{"display", huge}}).display, WorkspaceDisplaySnapshot::empty());

    // So whatever a profile holds can always be written.
    EXPECT_NO_THROW(Foundation::JSONEncoder().encodeToString(profile));
}

TEST(WorkspaceProfile, HandWrittenStoredFileReadsBackFieldForField) {
    // The expectations below are literals. A change made to the writer and the reader alike would
    // pass a round trip but fail here.
    auto profiles = decoded<std::vector<WorkspaceProfile>>(readFixture("stored-profiles.json"));
    ASSERT_EQ(profiles.size(), 2u);

    const auto& writing = profiles[0];
    EXPECT_EQ(writing.id.uuidString(), "3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    EXPECT_EQ(writing.name, "Writing");
    EXPECT_EQ(writing.recordedAt.value(), Foundation::Date{86400.5});
    ASSERT_EQ(writing.bindings.size(), 1u);
    const auto& layout = writing.bindings[0];
    EXPECT_EQ(layout.id.uuidString(), "B0000000-0000-4000-8000-000000000001");
    // The visible frame leaves out 60 at the low end and 900 - 60 - 816 = 24 at the high end of
    // the vertical axis.
    WorkspaceDisplaySnapshot builtIn{"DISPLAY-A", "Built-in", CGRectMake(0, 0, 1440, 900), CGRectMake(0, 60, 1440, 816),
                                     2.0};
    EXPECT_EQ(layout.displaySnapshot, builtIn);
    EXPECT_EQ(layout.layoutSnapshot, R"({"columns":2})");
    ASSERT_EQ(layout.windows.size(), 1u);
    const auto& w = layout.windows[0];
    EXPECT_EQ(w.uuid.uuidString(), "C0000000-0000-4000-8000-00000000000A");
    EXPECT_EQ(w.appInfo.pid, 512);
    EXPECT_EQ(w.appInfo.bundleIdentifier, "com.example.editor");
    EXPECT_EQ(w.appInfo.localizedName, "Editor");
    // The trailing slash belongs to a directory URL, which is what an application bundle is.
    EXPECT_EQ(w.appInfo.bundleURL->absoluteString(), "file:///Applications/Editor.app/");
    EXPECT_EQ(w.appInfo.executableURL, std::nullopt);
    EXPECT_EQ(w.rootPid, 512);
    EXPECT_EQ(w.frame.value(), CGRectMake(160, 90, 800, 450));
    // Optional around a checked rectangle, hence the arrow before value(). The height of 450.5
    // against 450 in frame would reveal the two fields being swapped.
    EXPECT_EQ(w.logicalFrame->value(), CGRectMake(160, 90, 800, 450.5));
    // These are 160/1440, 90/816, 800/1440 and 450/816, rounded to four digits, so the height is
    // measured against the visible frame and not the full 900. The rounded numbers come back as
    // stored and are not recalculated.
    EXPECT_EQ(w.normalizedFrame.value(), CGRectMake(0.1111, 0.1103, 0.5556, 0.5515));
    EXPECT_EQ(w.display, builtIn);
    EXPECT_FALSE(w.isMinimized);
    EXPECT_FALSE(w.isFullScreen);
    EXPECT_TRUE(w.isFilledScreen);
    EXPECT_FALSE(w.appHidden);
    EXPECT_TRUE(w.isFloating);
    // The second value is absent, which is not the same as an empty string. The tilde in both
    // paths is kept as written and not expanded.
    EXPECT_EQ(w.openArgs, (AppOpenNewWindowArgs{true, std::nullopt, {"~/Documents/draft.md"}, "~/Templates/Editor.yaml"}));
    ASSERT_EQ(writing.displays.size(), 1u);
    EXPECT_EQ(writing.displays[0].display, builtIn);
    ASSERT_EQ(writing.displays[0].desktops.size(), 1u);
    EXPECT_EQ(writing.displays[0].desktops[0].id.uuidString(), "D0000000-0000-4000-8000-000000000001");
    EXPECT_EQ(writing.displays[0].desktops[0].display, builtIn);
    EXPECT_FALSE(writing.displays[0].desktops[0].isFullScreen);
    ASSERT_EQ(writing.bindingRelationships.size(), 1u);
    // A relationship holds nothing but two ids. These equalities are what ties the separate lists
    // of layouts and desktops together.
    EXPECT_EQ(writing.bindingRelationships[0].bindingID, layout.id);
    EXPECT_EQ(writing.bindingRelationships[0].desktopID, writing.displays[0].desktops[0].id);
    EXPECT_EQ(writing.sfsymbol, "pencil");
    EXPECT_EQ(Utils::hexString(writing.symbolColor.value()), "#ff8000ff");
    EXPECT_EQ(writing.shortcut, (KeyboardShortcuts::Shortcut{18, 256}));
    EXPECT_EQ(writing.focusWindowID, w.uuid);
    EXPECT_EQ(writing.restoreMode, WorkspaceRestoreMode::full);
    EXPECT_FALSE(writing.launchMissingWindows);
    EXPECT_EQ(writing.restoreOnDisplayConnection, "DISPLAY-A");
    EXPECT_FALSE(writing.needsRerecord);

    // The second was written by an older version: snake-case keys, text and numbers where flags and numbers
    // belong, and the layout description as an object under its old key.
    const auto& older = profiles[1];
    EXPECT_EQ(older.name, "Older writer");
    EXPECT_EQ(older.recordedAt.value(), Foundation::Date{0});
    ASSERT_EQ(older.bindings.size(), 1u);
    // The missing name stays absent instead of becoming an empty string, which would make the two
    // displays unequal.
    EXPECT_EQ(older.bindings[0].displaySnapshot,
              (WorkspaceDisplaySnapshot{"DISPLAY-B", std::nullopt, CGRectMake(1440, -180, 1920, 1080),
                                        CGRectMake(1440, -180, 1920, 1055), 1.0}));
    EXPECT_EQ(older.bindings[0].layoutSnapshot, R"({"a":[true,null,2.5],"b":1})");
    ASSERT_EQ(older.bindings[0].windows.size(), 1u);
    const auto& blank = older.bindings[0].windows[0];
    EXPECT_EQ(blank.appInfo, (WindowTools::ApplicationInfo{}));
    EXPECT_EQ(blank.display, WorkspaceDisplaySnapshot::empty());
    EXPECT_EQ(older.restoreMode, WorkspaceRestoreMode::partial);
    EXPECT_FALSE(older.launchMissingWindows);
    EXPECT_TRUE(older.needsRerecord);

    // Written again, the old key becomes the new one holding text.
    auto rewritten = encoded(older);
    EXPECT_EQ(rewritten["bindings"][0]["layoutSnapshot"], R"({"a":[true,null,2.5],"b":1})");
    EXPECT_FALSE(rewritten["bindings"][0].contains("flowLayout"));
}

TEST(WorkspaceBinding, ReadsTheLayoutSnapshotUnderEitherKey) {
    auto read = [](json extra) {
        json stored{{"id", "B0000000-0000-4000-8000-000000000001"},
                    {"displaySnapshot", storedDisplay("D")},
                    {"windows", json::array()}};
        // Lays the given keys over a minimal layout. An empty object therefore leaves it with no
        // snapshot under either key.
        stored.update(extra);
        return decoded<WorkspaceBinding>(stored).layoutSnapshot;
    };
    // Text is kept character for character, including the double space and z before a.
    EXPECT_EQ(read({{"layoutSnapshot", R"({"z": 1,  "a": 2})"}}), R"({"z": 1,  "a": 2})");
    // An object is turned into compact text with its keys sorted: b was given first, yet a comes
    // first in the result.
    EXPECT_EQ(read({{"flowLayout", {{"b", 1}, {"a", {true, nullptr, 2.5}}}}}), R"({"a":[true,null,2.5],"b":1})");
    // Null counts as absent, so the old key is consulted and its text used unchanged.
    EXPECT_EQ(read({{"layoutSnapshot", nullptr}, {"flowLayout", "text"}}), "text");
    EXPECT_EQ(read({{"layoutSnapshot", nullptr}}), std::nullopt);
    EXPECT_EQ(read({{"layout_snapshot", json::array({1, 2})}}), "[1,2]");
    // An array or a number becomes text as well: 12 turns into the two characters 1 and 2.
    EXPECT_EQ(read({{"layoutSnapshot", 12}}), "12");
    // An empty list of windows is a readable list.
    EXPECT_EQ(read(json::object()), std::nullopt);
}

TEST(WorkspaceBinding, AnOlderLayoutObjectKeepsItsNumbersAsWritten) {
    // The json type would store the 30-digit integer as a double and forget the trailing zero of
    // 0.50. The numbers are therefore put in only after this object has been turned into text.
    json stored{{"id", "B0000000-0000-4000-8000-000000000001"},
                {"displaySnapshot", storedDisplay("D")},
                {"windows", json::array()},
                {"flowLayout", "@"}};
    auto text = stored.dump();
    // The three characters replaced are the @ and its two quotes, so flowLayout ends up holding an
    // object and not a string.
    text.replace(text.find(R"("@")"), 3, R"({"w": 123456789012345678901234567890, "r": [0.50, 1e2, 3]})");
    // Decodes from text, because parsing it into json first would already have lost digits. The
    // keys are sorted and the spaces dropped, while 0.50, 1e2 and the long integer stay as typed.
    EXPECT_EQ(decoded<WorkspaceBinding>(text).layoutSnapshot, R"({"r":[0.50,1e2,3],"w":123456789012345678901234567890})");
}

TEST(WorkspaceBinding, InitialiserGivesEveryWindowTheLayoutsDisplay) {
    auto on = display("DISPLAY-A");
    auto elsewhere = window("com.example.a");
    // Arrives with a display of its own, so a constructor that merely filled in missing displays
    // would fail this test.
    elsewhere.display = display("DISPLAY-B");
    auto made = WorkspaceBinding(Foundation::UUID(), on, {elsewhere, window("com.example.b")}, std::nullopt);
    for (const auto& w : made.windows) {
        EXPECT_EQ(w.display, on);
    }
    // The application data passes through the constructor unchanged.
    EXPECT_EQ(made.windows[0].appInfo, elsewhere.appInfo);
}

TEST(AXWindowSnapshot, LenientReadingTable) {
    // A window has no required field, so an empty object is enough to read one.
    auto blank = decoded<AXWindowSnapshot>(json::object());
    EXPECT_EQ(blank.appInfo, (WindowTools::ApplicationInfo{}));
    EXPECT_EQ(blank.appInfo.pid, -1);
    // An absent process id is -1, not 0. Text that is not a number gives the same value, as abc
    // shows further down.
    EXPECT_EQ(blank.rootPid, -1);
    EXPECT_EQ(blank.frame.value(), CGRectZero);
    EXPECT_EQ(blank.logicalFrame, std::nullopt);
    EXPECT_EQ(blank.normalizedFrame.value(), CGRectZero);
    EXPECT_EQ(blank.display, WorkspaceDisplaySnapshot::empty());
    EXPECT_FALSE(blank.isMinimized || blank.isFullScreen || blank.isFilledScreen || blank.appHidden || blank.isFloating);
    EXPECT_EQ(blank.openArgs, AppOpenNewWindowArgs{});
    // A fresh identity at every read.
    EXPECT_NE(blank.uuid, decoded<AXWindowSnapshot>(json::object()).uuid);

    auto read = [](const char* text) { return decoded<AXWindowSnapshot>(json::parse(text)); };
    // A rectangle has to be a pair of pairs. Named fields are not understood, and the default
    // takes their place.
    EXPECT_EQ(read(R"({"frame": {"x": 1, "y": 2, "width": 3, "height": 4}})").frame.value(), CGRectZero);
    EXPECT_EQ(read(R"({"appInfo": {"pid": "512", "bundleIdentifier": "b", "localizedName": "n"}})").appInfo.pid, 512);
    // Application data is read as a whole: with the bundle identifier and the name missing, the
    // good pid is dropped along with the rest. In the case above, 512 is accepted even as text
    // because nothing is missing.
    EXPECT_EQ(read(R"({"appInfo": {"pid": 512}})").appInfo, (WindowTools::ApplicationInfo{}));
    // The frame is missing here, so the other three values do not save the display and the empty
    // one is used.
    EXPECT_EQ(read(R"({"display": {"displayIdentifier": "D", "visibleFrame": [[0, 0], [1, 1]],
                       "backingScaleFactor": 2}})")
                  .display,
              WorkspaceDisplaySnapshot::empty());
    EXPECT_EQ(read(R"({"root_pid": 9, "is_minimized": "true", "isFloating": 2})").rootPid, 9);
    EXPECT_TRUE(read(R"({"root_pid": 9, "is_minimized": "true", "isFloating": 2})").isMinimized);
    // Flags are not limited to 0 and 1: the number 2 also reads as true.
    EXPECT_TRUE(read(R"({"isFloating": 2})").isFloating);
    EXPECT_EQ(read(R"({"rootPid": "abc"})").rootPid, -1);
    EXPECT_EQ(read(R"({"logicalFrame": null})").logicalFrame, std::nullopt);
    // These arguments keep what can be read, unlike the application data: the text 1 switches the
    // flag on, while args is not a list and becomes an empty one.
    EXPECT_EQ(read(R"({"openArgs": {"enableArg": "1", "args": "x"}})").openArgs,
              (AppOpenNewWindowArgs{true, std::nullopt, {}, std::nullopt}));
    // Defaults apply only inside an object. This is why a null entry in a list of windows counts
    // as unreadable instead of giving a blank window.
    EXPECT_ANY_THROW(decoded<AXWindowSnapshot>(json(nullptr)));
    EXPECT_ANY_THROW(decoded<AXWindowSnapshot>(json::array()));
}

TEST(WorkspaceDisplaySnapshot, ReadingAndEquality) {
    auto stored = storedDisplay("DISPLAY-A");
    stored.erase("displayIdentifier");
    stored["display_identifier"] = "SNAKE";
    EXPECT_EQ(decoded<WorkspaceDisplaySnapshot>(stored).displayIdentifier, "SNAKE");
    // The snake-case key is still present, so this shows precedence and not just that both
    // spellings are known.
    stored["displayIdentifier"] = "CAMEL";
    EXPECT_EQ(decoded<WorkspaceDisplaySnapshot>(stored).displayIdentifier, "CAMEL");

    // The name is not among these keys, since a display without one is valid.
    for (const char* key : {"displayIdentifier", "frame", "visibleFrame", "backingScaleFactor"}) {
        auto missing = storedDisplay("D");
        missing.erase(key);
        EXPECT_ANY_THROW(decoded<WorkspaceDisplaySnapshot>(missing)) << key;
    }
    auto objectFrame = storedDisplay("D");
    // The same shape gives a zero rectangle for a window's frame, but a display has no default for
    // its frame and the read throws.
    objectFrame["frame"] = {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}};
    EXPECT_ANY_THROW(decoded<WorkspaceDisplaySnapshot>(objectFrame));

    // Starting at 10 with a size of -5 covers 5 to 10 on both axes, the same area as starting at 5
    // with a size of 5. Equality compares the area and not the four raw numbers.
    WorkspaceDisplaySnapshot negative{"D", std::nullopt, CGRectMake(10, 10, -5, -5), CGRectZero, 1.0};
    WorkspaceDisplaySnapshot positive{"D", std::nullopt, CGRectMake(5, 5, 5, 5), CGRectZero, 1.0};
    EXPECT_EQ(negative, positive);
    // The hash has to treat the two forms alike as well, or equal displays could sit side by side
    // in a hashed set.
    EXPECT_EQ(std::hash<WorkspaceDisplaySnapshot>{}(negative), std::hash<WorkspaceDisplaySnapshot>{}(positive));
    // An empty name is still a name and differs from having none.
    positive.name = "";
    EXPECT_NE(negative, positive);
}

TEST(TargetDesktop, MissingIdIsNewAtEveryRead) {
    json stored{{"display", storedDisplay("D")}};
    auto first = decoded<TargetDesktop>(stored);
    auto second = decoded<TargetDesktop>(stored);
    // A relationship cannot refer to such a desktop from one read to the next; only a stored id
    // lasts.
    EXPECT_NE(first.id, second.id);
    EXPECT_FALSE(first.isFullScreen);
    // An id alone is not enough: the display is required here, whereas a window falls back to the
    // empty one.
    EXPECT_ANY_THROW(decoded<TargetDesktop>(json{{"id", "D0000000-0000-4000-8000-000000000001"}}));
    // A missing list of desktops reads as empty. Reading accepts this even though validating the
    // arrangement rejects a display without desktops.
    EXPECT_TRUE(decoded<TargetDisplay>(json{{"display", storedDisplay("D")}}).desktops.empty());
}

} // namespace WorkspaceProfileCodingTests
