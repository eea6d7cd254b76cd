#include "VantrelCLI/Model/CLIDesktop.hpp"
#include "VantrelCLI/Model/CLIDisplay.hpp"
#include "VantrelCLI/Model/CLIGroup.hpp"
#include "VantrelCLI/Model/CLIWindow.hpp"

#include "VantrelCLI/tests/WireTestSupport.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"

#include <gtest/gtest.h>

namespace CLIWireEntityTests {

using namespace VantrelCLI;
using namespace VantrelCLITest;
using nlohmann::json;

namespace {

CLIWindow fullWindow() {
    CLIWindow window;
    window.id = "w1";
    window.nativeWindowId = 4242;
    window.pid = 501;
    window.appPid = 502;
    window.rootPid = 1;
    window.processStartedAtUnixTime = 1740821400.25;
    window.bundleId = "com.example.editor";
    window.appName = "Editor";
    window.title = "notes/today.md";
    window.displayId = "d1";
    window.desktopIds = {"s2", "s1"};
    window.spaceIds = {18446744073709551615ULL, 7};
    window.frame = CLIRect::make(10, 20, 300, 200);
    window.layoutFrame = CLIRect::make(0, 25, 960.5, 1055);
    window.focused = true;
    window.minimized = true;
    window.appHidden = true;
    window.nativeFullscreen = true;
    window.fillScreen = true;
    window.placement = CLIPlacement::floating;
    window.participating = true;
    window.defaultFloating = true;
    window.suspendedReason = "dragging";
    window.groupId = "g1";
    window.isActiveTab = false;
    return window;
}

} // namespace

TEST(CLIWindow, FullWindowRoundTripsWithItsWireForm) {
    CLIWindow window = fullWindow();
    json written = encoded(window);
    EXPECT_EQ(written, json::parse(R"({
        "id": "w1", "nativeWindowId": 4242, "pid": 501, "appPid": 502, "rootPid": 1,
        "processStartedAtUnixTime": 1740821400.25, "bundleId": "com.example.editor", "appName": "Editor",
        "title": "notes/today.md", "displayId": "d1", "desktopIds": ["s2", "s1"],
        "spaceIds": [18446744073709551615, 7], "frame": [[10, 20], [300, 200]],
        "layoutFrame": [[0, 25], [960.5, 1055]], "focused": true, "minimized": true, "appHidden": true,
        "nativeFullscreen": true, "fillScreen": true, "placement": "floating", "participating": true,
        "defaultFloating": true, "suspendedReason": "dragging", "groupId": "g1", "isActiveTab": false})"));
    EXPECT_EQ(roundTripped(window), window);
}

TEST(CLIWindow, MissingFieldsTakeTheReadDefaults) {
    CLIWindow read = decoded<CLIWindow>(json{{"id", "w9"}, {"somethingNew", {1, 2}}});
    CLIWindow expected;
    expected.id = "w9";
    EXPECT_EQ(read, expected);
    EXPECT_EQ(read.placement, CLIPlacement::unknown);
    EXPECT_FALSE(read.frame.has_value());
    EXPECT_FALSE(read.isActiveTab.has_value());

    // A default window writes every non-optional field and nothing else.
    EXPECT_EQ(
        keysOf(encoded(CLIWindow{})),
        (std::set<std::string>{"id", "nativeWindowId", "pid", "bundleId", "appName", "title", "desktopIds",
                               "spaceIds", "focused", "minimized", "appHidden", "nativeFullscreen",
                               "fillScreen", "placement", "participating", "defaultFloating"}));
}

TEST(CLIWindow, UnreadablePlacementIsUnknown) {
    struct Case {
        json stored;
        CLIPlacement expected;
    };
    std::vector<Case> cases{
        {json::object(), CLIPlacement::unknown},
        {{{"placement", "pinned"}}, CLIPlacement::unknown},
        {{{"placement", "Tiled"}}, CLIPlacement::unknown},
        {{{"placement", 1}}, CLIPlacement::unknown},
        {{{"placement", nullptr}}, CLIPlacement::unknown},
        {{{"placement", "tiled"}}, CLIPlacement::tiled},
        {{{"placement", "unmanaged"}}, CLIPlacement::unmanaged},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(decoded<CLIWindow>(testCase.stored).placement, testCase.expected) << testCase.stored.dump();
    }
}

TEST(CLIWindow, ReadsSnakeCaseKeysAndConvertibleValues) {
    CLIWindow read = decoded<CLIWindow>(json::parse(R"({
        "native_window_id": "77", "pid": "12", "app_pid": 13, "desktop_ids": ["s1"], "is_active_tab": "true",
        "layout_frame": [[1, 2], [3, 4]], "focused": "true", "fill_screen": 1, "title": 5})"));
    EXPECT_EQ(read.nativeWindowId, 77U);
    EXPECT_EQ(read.pid, 12);
    EXPECT_EQ(read.appPid, 13);
    EXPECT_EQ(read.desktopIds, std::vector<std::string>{"s1"});
    EXPECT_EQ(read.isActiveTab, true);
    EXPECT_EQ(read.layoutFrame, CLIRect::make(1, 2, 3, 4));
    EXPECT_TRUE(read.focused);
    EXPECT_TRUE(read.fillScreen);
    EXPECT_EQ(read.title, "5");

    // The exact key wins over its snake_case form.
    EXPECT_EQ(decoded<CLIWindow>(json{{"bundleId", "a"}, {"bundle_id", "b"}}).bundleId, "a");
    // A value out of range or of no convertible kind counts as missing.
    CLIWindow odd = decoded<CLIWindow>(json{{"nativeWindowId", -1}, {"pid", "twelve"}, {"rootPid", {1}}});
    EXPECT_EQ(odd.nativeWindowId, 0U);
    EXPECT_EQ(odd.pid, 0);
    EXPECT_FALSE(odd.rootPid.has_value());
}

TEST(CLIWindow, ListsReadWholeOrNotAtAll) {
    CLIWindow read = decoded<CLIWindow>(
        json{{"desktopIds", {"s1", 2, "s3"}}, {"spaceIds", {1, "2"}}, {"desktop_ids", {"s9"}}});
    // One unreadable element spoils its list; the snake_case key then gets its turn.
    EXPECT_EQ(read.desktopIds, std::vector<std::string>{"s9"});
    EXPECT_TRUE(read.spaceIds.empty());
    EXPECT_TRUE(decoded<CLIWindow>(json{{"desktopIds", {"s1", nullptr}}}).desktopIds.empty());
}

TEST(CLIWindow, FramesAreWrittenAsNestedPairsAndBadOnesAreAbsent) {
    CLIWindow window;
    window.frame = CLIRect::make(10, 20, 300, 200);
    EXPECT_EQ(encoded(window)["frame"], json::parse("[[10, 20], [300, 200]]"));
    EXPECT_FALSE(encoded(CLIWindow{}).contains("frame"));

    for (const char* stored : {R"([10, 20, 300, 200])", R"([[10, 20], [300]])", R"([[10, "20"], [300, 200]])",
                               R"({"x": 10})", R"([[10, 20]])", R"([[10], [300, 200, 1]])"}) {
        EXPECT_FALSE(decoded<CLIWindow>(json{{"frame", json::parse(stored)}}).frame.has_value()) << stored;
    }
    // As the platform reads its rectangles, elements past the ones needed are ignored.
    for (const char* stored : {R"([[1, 2, 0], [3, 4]])", R"([[1, 2], [3, 4, 5, 6]])", R"([[1, 2], [3, 4], [9, 9]])"}) {
        EXPECT_EQ(decoded<CLIWindow>(json{{"frame", json::parse(stored)}}).frame, CLIRect::make(1, 2, 3, 4)) << stored;
    }
}

TEST(CLIWindow, ActiveTabIsWrittenOnlyWhenKnown) {
    CLIWindow window;
    EXPECT_FALSE(encoded(window).contains("isActiveTab"));
    window.isActiveTab = false;
    EXPECT_EQ(encoded(window)["isActiveTab"], false);
}

TEST(CLIWindow, EqualityIsFieldByFieldWithCanonicalText) {
    CLIWindow first = fullWindow();
    CLIWindow second = fullWindow();
    EXPECT_EQ(first, second);
    second.desktopIds = {"s1", "s2"};
    EXPECT_NE(first, second);

    second = fullWindow();
    first.title = "caf\xC3\xA9";   // precomposed é
    second.title = "cafe\xCC\x81"; // e and a combining acute
    EXPECT_EQ(first, second);
    second.title = "cafe";
    EXPECT_NE(first, second);

    second = fullWindow();
    second.isActiveTab.reset();
    EXPECT_NE(fullWindow(), second);
    first = fullWindow();
    first.processStartedAtUnixTime = std::nan("");
    EXPECT_NE(first, first);
}

TEST(CLIWindow, OnlyAnObjectReads) {
    for (const char* stored : {"[]", "\"w1\"", "null", "3"}) {
        EXPECT_THROW(decoded<CLIWindow>(std::string(stored)), Foundation::DecodingError) << stored;
    }
}

TEST(CLIDisplay, DefaultsAndRoundTrip) {
    CLIDisplay read = decoded<CLIDisplay>(json{{"id", "d1"}});
    EXPECT_EQ(read.scale, 1.0);
    EXPECT_EQ(read.frame, CLIRect{});
    EXPECT_EQ(read.workArea, CLIRect{});
    EXPECT_FALSE(read.activeDesktopId.has_value());
    EXPECT_EQ(keysOf(encoded(read)),
              (std::set<std::string>{"id", "nativeId", "name", "frame", "workArea", "scale", "primary"}));

    CLIDisplay display{"d2",
                       "69733382",
                       "Studio Display",
                       CLIRect::make(-1728, 0, 1728, 1117),
                       CLIRect::make(-1728, 25, 1728, 1054),
                       2.0,
                       true,
                       "s4"};
    EXPECT_EQ(roundTripped(display), display);
    EXPECT_EQ(encoded(display)["workArea"], json::parse("[[-1728, 25], [1728, 1054]]"));
}

TEST(CLIDesktop, DefaultsAndRoundTrip) {
    CLIDesktop read = decoded<CLIDesktop>(json{{"index", "3"}, {"display_id", "d1"}, {"extra", true}});
    EXPECT_EQ(read, (CLIDesktop{"", "", 3, "d1", false, false}));
    CLIDesktop desktop{"s2", "12", 2, "d1", true, true};
    EXPECT_EQ(roundTripped(desktop), desktop);
    EXPECT_EQ(encoded(desktop), json::parse(R"({"id": "s2", "nativeId": "12", "index": 2, "displayId": "d1",
                                                "active": true, "fullscreen": true})"));
}

TEST(CLIGroup, WritesOnlyWhatItHas) {
    CLIGroup group{"g1", "s1", {"w1", "w2"}, std::nullopt, std::nullopt};
    EXPECT_EQ(encoded(group), json::parse(R"({"id": "g1", "desktopId": "s1", "windowIds": ["w1", "w2"]})"));
    EXPECT_EQ(encoded(CLIGroup{})["windowIds"], json::array());

    CLIGroup full{"g2", "s3", {"w3", "w4"}, "w4", CLIRect::make(0, 0, 800, 600)};
    EXPECT_EQ(roundTripped(full), full);
    EXPECT_EQ(decoded<CLIGroup>(json{{"window_ids", {"a"}}, {"active_window_id", "a"}}),
              (CLIGroup{"", "", {"a"}, "a", std::nullopt}));
}

} // namespace CLIWireEntityTests
