/*
 * Pins down how windows, displays, desktops and groups get their short text references. Window,
 * group and full-screen numbers depend on the calls made before on the same VantrelCLIReferences
 * object, so the order of steps inside a test is part of what it checks. Such a number is not
 * handed out again by that object, while an ordinary desktop follows its current index and display
 * references are worked out from the list passed in.
 */
#include "VantrelCLI/References/VantrelCLIReferences.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace VantrelCLIReferencesTests {

using namespace VantrelCLI;

namespace {

// The result is dereferenced unchecked, so text must be a well-formed UUID.
Foundation::UUID uuid(const char* text) {
    return *Foundation::UUID::fromString(text);
}

// A window of a new model identity.
VantrelCLIReferences::Window window(std::string bundleId, std::string appName, std::int32_t pid = 1,
                                    std::uint32_t nativeWindowId = 0) {
    // Equal arguments still make two distinct windows, which is how the tests get several windows
    // of one application.
    return VantrelCLIReferences::Window{Foundation::UUID(), nativeWindowId, std::move(bundleId),
                                        std::move(appName), pid};
}

} // namespace

TEST(VantrelCLIReferences, SlugsAreFoldedLowerCaseAlphanumericPieces) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Folding drops accents, case and full-width forms and turns ß into ss. A run of other
    // characters becomes one hyphen between pieces and nothing at the ends, so "  Zoom -- Rooms!!
    // " gives zoom-rooms. When no piece is left, the second argument is the result.
    for (const auto& [text, expected] : std::vector<Case>{
             {"Color LCD", "color-lcd"},
             {"Café Pro", "cafe-pro"},
             {"Tool 2", "tool-2"},
             {"ＳＴＵＤＩＯ　Ｄｉｓｐｌａｙ", "studio-display"},
             {"  Zoom -- Rooms!! ", "zoom-rooms"},
             {"Straße_Über", "strasse-uber"},
             {"日本語 App", "日本語-app"},
             {"★ ☆ ♥", "fallback"},
             {"", "fallback"},
         }) {
        EXPECT_EQ(VantrelCLIReferences::referenceSlug(text, "fallback"), expected) << text;
    }
}

TEST(VantrelCLIReferences, WindowReferencesNumberEachApplicationUnderAPrefixOfItsOwn) {
    VantrelCLIReferences references;
    struct Case {
        VantrelCLIReferences::Window window;
        const char* expected;
    };
    // The rows share one table and must stay in this order. An application is known by its bundle
    // id, or by its process id when that is empty. A taken slug gets -app until it is free:
    // com.b.notes finds notes taken, com.c.notes finds notes-app taken too. desktop, group and
    // fullscreen get the suffix even when free, since they head other references, and so do slugs
    // ending in a numeric character: tool-2 plus 1 would read tool-21.
    const std::vector<Case> cases{
        {window("", "Tool", 4321), "tool1"},
        {window("", "Tool", 4321), "tool2"},
        {window("com.a.notes", "Notes"), "notes1"},
        {window("com.b.notes", "Notes"), "notes-app1"},
        {window("com.a.notes", "Notes"), "notes2"},
        {window("com.c.notes", "NOTES"), "notes-app-app1"},
        {window("com.example.desktop", "Desktop"), "desktop-app1"},
        {window("com.example.group", "Group"), "group-app1"},
        {window("com.example.fullscreen", "Fullscreen"), "fullscreen-app1"},
        {window("com.example.tool2", "Tool 2"), "tool-2-app1"},
        {window("com.example.mixer", "Mixer²"), "mixer²-app1"},
        {window("com.example.half", "Half ½"), "half-½-app1"},
        {window("com.example.stars", "★★★"), "app1"},
        {window("com.example.hearts", "♥"), "app-app1"},
        // The same process relaunched is a new key; the old prefix is still taken.
        {window("", "Tool", 5555), "tool-app1"},
        // The application's prefix is fixed by its first window, whatever later windows say.
        {window("com.a.notes", "Renamed"), "notes3"},
    };
    for (const auto& [candidate, expected] : cases) {
        EXPECT_EQ(references.windowReference(candidate), expected) << candidate.appName;
    }
}

TEST(VantrelCLIReferences, AWindowKeepsItsReferenceAndNumbersAreNeverReused) {
    VantrelCLIReferences references;
    auto first = window("com.apple.Terminal", "Terminal");
    auto second = window("com.apple.Terminal", "Terminal");
    EXPECT_EQ(references.windowReference(first), "terminal1");
    EXPECT_EQ(references.windowReference(second), "terminal2");
    // Asking again changes nothing, not even the count.
    EXPECT_EQ(references.windowReference(first), "terminal1");
    EXPECT_EQ(references.windowReference(first.modelId), "terminal1");
    // Asking by identity alone only looks up: an unknown one gives nothing and uses up no number.
    EXPECT_EQ(references.windowReference(Foundation::UUID()), std::nullopt);
    // Both windows gone from the host: a new one still gets the next number.
    EXPECT_EQ(references.windowReference(window("com.apple.Terminal", "Terminal")), "terminal3");
    // A new table starts afresh.
    EXPECT_EQ(VantrelCLIReferences().windowReference(second), "terminal1");
}

TEST(VantrelCLIReferences, AWindowPassNumbersInWindowServerOrder) {
    VantrelCLIReferences references;
    auto late = window("com.example.app", "App", 1, 40);
    auto early = window("com.example.app", "App", 1, 12);
    auto tieB = VantrelCLIReferences::Window{uuid("B0000000-0000-0000-0000-000000000000"), 99,
                                             "com.example.app", "App", 1};
    auto tieA = VantrelCLIReferences::Window{uuid("A0000000-0000-0000-0000-000000000000"), 99,
                                             "com.example.app", "App", 1};
    auto known = window("com.example.app", "App", 1, 1);
    EXPECT_EQ(references.windowReference(known), "app1");
    // The list is out of order on purpose. New windows are taken by native window id, then by
    // model id when those are equal: early (12) gets app2, late (40) app3, then tieA before tieB
    // at 99. known has the lowest native id but keeps app1.
    references.assignWindowReferences({late, tieB, early, known, tieA});
    EXPECT_EQ(references.windowReference(early.modelId), "app2");
    EXPECT_EQ(references.windowReference(late.modelId), "app3");
    EXPECT_EQ(references.windowReference(tieA.modelId), "app4");
    EXPECT_EQ(references.windowReference(tieB.modelId), "app5");
    EXPECT_EQ(references.windowReference(known.modelId), "app1");
}

TEST(VantrelCLIReferences, DisplayReferencesComeFromNamesAndTextOrder) {
    using Map = std::unordered_map<std::string, std::string>;
    const VantrelCLIReferences references;
    struct Case {
        const char* label;
        std::vector<VantrelCLIReferences::Display> displays;
        Map expected;
    };
    // A name used by one display gives the bare slug; a shared one is numbered in text order,
    // where "10" comes before "2". A number that would collide with another display's slug is
    // skipped: Color LCD1 owns color-lcd1, so the pair starts at color-lcd2.
    for (const auto& [label, displays, expected] : std::vector<Case>{
             {"a lone display", {{"1", "Color LCD"}}, {{"1", "color-lcd"}}},
             {"a pair numbered in text order of their identifiers",
              {{"2", "Color LCD"}, {"10", "Color LCD"}},
              {{"10", "color-lcd1"}, {"2", "color-lcd2"}}},
             {"a name that is already a numbered slug",
              {{"2", "Color LCD"}, {"10", "Color LCD"}, {"7", "Color LCD1"}},
              {{"10", "color-lcd2"}, {"2", "color-lcd3"}, {"7", "color-lcd1"}}},
             {"reserved words are references here",
              {{"1", "Next"}, {"2", "Current"}},
              {{"1", "next"}, {"2", "current"}}},
             {"a name without letters or digits", {{"1", "★"}}, {{"1", "display"}}},
             {"the later of one identifier wins", {{"1", "Color LCD"}, {"1", "Studio"}}, {{"1", "studio"}}},
         }) {
        EXPECT_EQ(references.displayReferences(displays), expected) << label;
    }
}

TEST(VantrelCLIReferences, DesktopPassesKeepFullScreenNumbersAndFollowIndexes) {
    VantrelCLIReferences references;
    auto desktop = [](std::string nativeId, std::int64_t index, bool fullscreen) {
        // The first field is the reference, left empty for referencedDesktops to fill in.
        return CLIDesktop{"", std::move(nativeId), index, "display", false, fullscreen};
    };
    auto ids = [](const std::vector<CLIDesktop>& desktops) {
        std::vector<std::string> result;
        for (const auto& desktop : desktops) {
            result.push_back(desktop.id);
        }
        return result;
    };
    auto first = references.referencedDesktops(
        {desktop("a", 1, false), desktop("f1", 2, true), desktop("c", 3, false), desktop("f2", 4, true)});
    // Ordinary desktops take their index, so c is desktop3 although it is the second of its kind;
    // full-screen ones have a count of their own.
    EXPECT_EQ(ids(first), (std::vector<std::string>{"desktop1", "fullscreen1", "desktop3", "fullscreen2"}));
    EXPECT_EQ(first[2].nativeId, "c");
    EXPECT_EQ(first[2].index, 3);
    EXPECT_EQ(references.desktopReference("a"), "desktop1");

    // f1 went and f3 came: f2 keeps its number and f3 does not get f1's.
    auto second = references.referencedDesktops(
        {desktop("c", 1, false), desktop("f3", 2, true), desktop("f2", 3, true)});
    EXPECT_EQ(ids(second), (std::vector<std::string>{"desktop1", "fullscreen3", "fullscreen2"}));
    // A pass replaces the one before: c moved to index 1 and took over desktop1, which used to
    // mean a, and a is no longer known.
    EXPECT_EQ(references.desktopReference("c"), "desktop1");
    EXPECT_EQ(references.desktopReference("a"), std::nullopt);
    EXPECT_EQ(references.desktopReference("f2"), "fullscreen2");
}

TEST(VantrelCLIReferences, GroupNumbersAreNeverReused) {
    VantrelCLIReferences references;
    Foundation::UUID first;
    Foundation::UUID second;
    EXPECT_EQ(references.groupReference(first), "group1");
    EXPECT_EQ(references.groupReference(second), "group2");
    EXPECT_EQ(references.groupReference(first), "group1");
    // retainGroups forgets the groups not listed but not the count, so first comes back as group3
    // while second keeps group2.
    references.retainGroups({second});
    EXPECT_EQ(references.groupReference(second), "group2");
    EXPECT_EQ(references.groupReference(first), "group3");
}

} // namespace VantrelCLIReferencesTests
