#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/Displays/ScreenGeometry.hpp"

#include "Platform/Foundation/Coding/EncodingError.hpp"
#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "SimulatedMac.hpp"
#include "coding-support/Containers/KeyLookupFailure.hpp"

#include <limits>
#include <typeinfo>

namespace DisplaySpacesTests {

namespace WT = WindowTools;

TEST(DisplaySpace, KeysAndDescriptions) {
    WT::DisplaySpace noUUID{"", 17, 0};
    EXPECT_EQ(noUUID.uuid(), "space-id:17");
    WT::DisplaySpace withUUID{"8D1C3C59", 42, 4};
    EXPECT_EQ(withUUID.uuid(), "8D1C3C59");
    EXPECT_TRUE(withUUID.isFullScreen());
    WT::DisplaySpace five{"", 5, 0};
    EXPECT_EQ(five.description(), "id64:5|uuid:space-id:5|type:0");
    EXPECT_EQ(five.idTypeDescription(), "id64:5|type:0");
}

TEST(DisplaySpace, JSONFormAsTheWindowServerWritesIt) {
    auto decoded = nlohmann::json::parse(R"({
        "Current Space": {"uuid": "A", "id64": 1, "type": 0},
        "Spaces": [{"uuid": "A", "id64": 1, "type": 0, "ManagedSpaceID": 1}, {"uuid": "", "id64": 3, "type": 4}],
        "Display Identifier": "D"})")
                       .get<WT::DisplaySpaces>();
    EXPECT_EQ(decoded.spaces.size(), 2u);
    EXPECT_EQ(decoded.spaces[1].uuid(), "space-id:3");
    auto camel = nlohmann::json::parse(R"({
        "currentSpace": {"rawUUID": "A", "id64": 1, "type": 0},
        "spaces": [{"rawUUID": "A", "id64": 1, "type": 0}, {"rawUUID": "", "id64": 3, "type": 4}],
        "displayIdentifier": "D"})")
                     .get<WT::DisplaySpaces>();
    EXPECT_EQ(camel, decoded);

    nlohmann::json encoded = decoded;
    EXPECT_TRUE(encoded.contains("Current Space") && encoded.contains("Spaces") && encoded.contains("Display Identifier"));
    EXPECT_EQ(encoded["Spaces"][1], nlohmann::json::parse(R"({"uuid": "", "id64": 3, "type": 4})"));
    EXPECT_EQ(encoded.get<WT::DisplaySpaces>(), decoded);
    EXPECT_EQ(std::hash<WT::DisplaySpaces>{}(camel), std::hash<WT::DisplaySpaces>{}(decoded));

    EXPECT_THROW(nlohmann::json::parse(R"({"Current Space": {"uuid": "A", "id64": 1, "type": 0}, "Spaces": []})")
                     .get<WT::DisplaySpaces>(),
                 CodingSupport::KeyLookupFailure);
}

// The window server's own shape is read straight from its values; every table reads as its JSON form reads,
// value for value or error for error.
TEST(DisplaySpace, TablesAreReadAsTheirJSONFormReadsThem) {
    using Dictionary = CFValue::Dictionary;
    auto space = [](CFValue uuid, CFValue id64, CFValue type) {
        return CFValue(
            Dictionary{{"uuid", std::move(uuid)}, {"id64", std::move(id64)}, {"type", std::move(type)}});
    };
    auto display = [](CFValue current, CFValue::Array spaces, CFValue identifier) {
        return CFValue(Dictionary{{"Current Space", std::move(current)},
                                  {"Spaces", CFValue(std::move(spaces))},
                                  {"Display Identifier", std::move(identifier)}});
    };
    CFValue plain = space("A", std::int64_t{1}, std::int64_t{0});
    CFValue managed(Dictionary{{"uuid", CFValue("B")},
                               {"id64", CFValue(std::int64_t{2})},
                               {"type", CFValue(std::int64_t{4})},
                               {"ManagedSpaceID", CFValue(std::int64_t{2})}});
    struct Case {
        const char* name;
        CFValue table;
    };
    std::vector<Case> cases{
        {"the window server's shape",
         CFValue(CFValue::Array{display(plain, {plain, managed}, "D"), display(managed, {managed}, "E")})},
        {"no displays", CFValue(CFValue::Array{})},
        {"the fields' own names",
         CFValue(CFValue::Array{CFValue(Dictionary{{"currentSpace", plain},
                                                   {"spaces", CFValue(CFValue::Array{plain})},
                                                   {"displayIdentifier", CFValue("D")}})})},
        {"a raw UUID name",
         CFValue(CFValue::Array{display(CFValue(Dictionary{{"rawUUID", CFValue("A")},
                                                           {"id64", CFValue(std::int64_t{1})},
                                                           {"type", CFValue(std::int64_t{0})}}),
                                        {plain}, "D")})},
        {"no current desktop",
         CFValue(CFValue::Array{CFValue(
             Dictionary{{"Spaces", CFValue(CFValue::Array{plain})}, {"Display Identifier", CFValue("D")}})})},
        {"a number for a UUID",
         CFValue(CFValue::Array{
             display(space(std::int64_t{7}, std::int64_t{1}, std::int64_t{0}), {plain}, "D")})},
        {"a negative number",
         CFValue(CFValue::Array{display(plain, {space("A", std::int64_t{-1}, std::int64_t{0})}, "D")})},
        {"a real number", CFValue(CFValue::Array{display(plain, {space("A", 1.0, 4.0)}, "D")})},
        {"a truth value", CFValue(CFValue::Array{display(plain, {space("A", true, std::int64_t{0})}, "D")})},
        {"a null field",
         CFValue(CFValue::Array{display(plain, {space(CFValue(), std::int64_t{1}, std::int64_t{0})}, "D")})},
        {"a number for an identifier", CFValue(CFValue::Array{display(plain, {plain}, std::int64_t{3})})},
        {"another value with no JSON form",
         CFValue(CFValue::Array{
             CFValue(Dictionary{{"Current Space", plain},
                                {"Spaces", CFValue(CFValue::Array{plain})},
                                {"Display Identifier", CFValue("D")},
                                {"Extra", CFValue(std::numeric_limits<double>::infinity())}})})},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        std::optional<std::vector<WT::DisplaySpaces>> read;
        std::string readError;
        try {
            read = WT::decodeDisplaySpacesTable(entry.table);
        } catch (const std::exception& error) {
            readError = typeid(error).name();
        }
        std::optional<std::vector<WT::DisplaySpaces>> throughJSON;
        std::string jsonError;
        try {
            auto json = CFValueJSONObject(entry.table);
            if (!json) {
                throw Foundation::EncodingError("no JSON form");
            }
            throughJSON = Foundation::JSONDecoder().decodeValue<std::vector<WT::DisplaySpaces>>(*json);
        } catch (const std::exception& error) {
            jsonError = typeid(error).name();
        }
        EXPECT_EQ(read, throughJSON);
        EXPECT_EQ(readError, jsonError);
    }
}

namespace {
std::vector<WT::DisplaySpaces> sampleDisplays() {
    return {
        WT::DisplaySpaces{{"A1", 1, 0}, {{"A1", 1, 0}, {"FS", 2, 4}, {"", 3, 0}}, "DISPLAY-A"},
        WT::DisplaySpaces{{"ONLY-CURRENT", 9, 0}, {{"B1", 4, 0}, {"B2", 5, 0}}, "DISPLAY-B"},
    };
}
} // namespace

class DisplaySpaces : public WindowToolsTesting::SimulatedMac {
protected:
    DisplaySpaces() : SimulatedMac(world(R"({
      "displays": [
        {"id": 7, "uuid": "DISPLAY-B", "frame": [[-1920, 0], [1920, 1080]]},
        {"id": 3, "uuid": "DISPLAY-A", "frame": [[0, 0], [1440, 900]]},
        {"id": 9, "frame": [[1440, 0], [800, 600]]}
      ]})")) {}
};

TEST_F(DisplaySpaces, LookupsSearchEveryDisplaysDesktops) {
    auto displays = sampleDisplays();
    EXPECT_EQ(WT::spaceUUID(3, displays), "space-id:3");
    EXPECT_EQ(WT::spaceUUID(5, displays), "B2");
    // A desktop listed only as a display's current one is not found.
    EXPECT_EQ(WT::spaceUUID(9, displays), std::nullopt);
    EXPECT_EQ(WT::findSpaceID("space-id:3", displays), 3u);
    EXPECT_EQ(WT::spaceID("B1", displays), 4u);
    EXPECT_EQ(WT::findSpaceID("", displays), std::nullopt);
    EXPECT_EQ(WT::findSpaceID("ONLY-CURRENT", displays), std::nullopt);
}

TEST_F(DisplaySpaces, NumbersOrdinaryDesktopsAcrossMatchedDisplays) {
    std::vector<WT::DisplaySpaces> displays{
        WT::DisplaySpaces{{"A1", 1, 0}, {{"A1", 1, 0}, {"FS", 2, 4}, {"A2", 3, 0}}, "DISPLAY-A"},
        WT::DisplaySpaces{{"X1", 8, 0}, {{"X1", 8, 0}}, "UNKNOWN"},
        WT::DisplaySpaces{{"B1", 4, 0}, {{"B1", 4, 0}, {"B2", 5, 0}}, "DISPLAY-B"},
    };
    auto numbered = WT::screenCurrentSpaces(displays);
    ASSERT_EQ(numbered.size(), 4u);
    std::vector<int> indexes;
    std::vector<std::uint64_t> ids;
    for (const auto& entry : numbered) {
        indexes.push_back(entry.spaceIndex);
        ids.push_back(entry.id64);
    }
    EXPECT_EQ(indexes, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 3, 4, 5}));
    EXPECT_EQ(WT::displayIdentifier(*numbered[2].screen), "DISPLAY-B");

    // The shared "Main" entry belongs to the screen at the origin.
    auto shared = WT::screenCurrentSpaces({WT::DisplaySpaces{{"M", 1, 0}, {{"M", 1, 0}}, "Main"}});
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(WT::displayIdentifier(*shared[0].screen), "DISPLAY-A");

    auto found = WT::screenAndSpace("B2", displays);
    ASSERT_TRUE(found);
    EXPECT_EQ(WT::displayID(*found->first), 7u);
    EXPECT_EQ(found->second.id64, 5u);
    EXPECT_FALSE(WT::screenAndSpace("X1", displays));
    EXPECT_FALSE(WT::screenAndSpace("", displays));
}

TEST_F(DisplaySpaces, IdentifiersOfScreens) {
    auto screens = NSScreen::screens();
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_EQ(WT::displayID(*screens[0]), 3u);
    EXPECT_EQ(WT::displayIdentifier(*screens[0]), "DISPLAY-A");
    // A screen without a number gets a stable stand-in; the Mac knows no UUID for it, so it goes by that number.
    auto loose = NSScreen::make(CGRectMake(0, 0, 10, 10), CGRectMake(0, 0, 10, 10), {}, "Loose");
    EXPECT_EQ(WT::displayID(*loose), WT::displayID(*loose));
    EXPECT_EQ(WT::displayIdentifier(*loose), std::to_string(WT::displayID(*loose)));
}

TEST_F(DisplaySpaces, ReadsTheWindowServersTable) {
    auto table = WT::managedDisplaySpaces();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].displayIdentifier, "DISPLAY-A");
    EXPECT_EQ(table[0].currentSpace, table[0].spaces[0]);
    // The display the world names no UUID for goes by the one the Mac gave it, in the table as on its screen.
    EXPECT_FALSE(table[2].displayIdentifier.empty());
    EXPECT_NE(table[2].displayIdentifier, "9");
    EXPECT_EQ(table[2].displayIdentifier, WT::displayIdentifier(*NSScreen::screens()[2]));
    machine->setDisplaysHaveSeparateSpaces(false);
    table = WT::decodeManagedDisplaySpaces();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].displayIdentifier, "Main");
    EXPECT_EQ(table[0].spaces.size(), 3u);
}

class ScreenGeometry : public WindowToolsTesting::SimulatedMac {
protected:
    ScreenGeometry() : SimulatedMac(world(R"({
      "displays": [
        {"id": 1, "frame": [[0, 0], [1440, 900]], "menuBarHeight": 24, "dockHeight": 70},
        {"id": 2, "frame": [[1440, -180], [1920, 1080]], "menuBarHeight": 24}
      ]})")) {}
};

TEST_F(ScreenGeometry, FlipsAgainstTheFirstScreen) {
    auto screens = NSScreen::screens();
    EXPECT_EQ(screens[1]->frame(), CGRectMake(1440, 0, 1920, 1080));
    EXPECT_EQ(WT::flippedFrame(*screens[1]), CGRectMake(1440, -180, 1920, 1080));
    EXPECT_EQ(WT::flippedFrame(*screens[0]), CGRectMake(0, 0, 1440, 900));
    EXPECT_EQ(WT::topInset(*screens[0]), 24);
    EXPECT_EQ(WT::bottomInset(*screens[0]), 70);
    EXPECT_EQ(WT::bottomInset(*screens[1]), 0);
}

TEST_F(ScreenGeometry, FindsTheScreenOfAFrame) {
    auto screens = NSScreen::screens();
    struct Case {
        CGRect axFrame;
        std::shared_ptr<NSScreen> containing;
        std::shared_ptr<NSScreen> enclosing;
    };
    const Case cases[] = {
        {CGRectMake(100, 100, 400, 300), screens[0], screens[0]},
        {CGRectMake(1500, -100, 400, 300), screens[1], screens[1]},
        // Equal overlap: the earlier screen.
        {CGRectMake(1240, 100, 400, 300), screens[0], nullptr},
        {CGRectMake(1300, 100, 400, 300), screens[1], nullptr},
        {CGRectMake(5000, 5000, 10, 10), nullptr, nullptr},
        // No width: no overlap, though the line lies within the screen.
        {CGRectMake(100, 100, 0, 300), nullptr, screens[0]},
        // Touching an edge only.
        {CGRectMake(-200, 100, 200, 300), nullptr, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WT::screenContainingAXFrame(c.axFrame), c.containing);
        EXPECT_EQ(WT::screenEnclosingAXFrame(c.axFrame), c.enclosing);
    }
}

TEST_F(ScreenGeometry, SpatialOrderPutsTheLowerOfAStackFirst) {
    Simulator::DisplaySpec above;
    above.id = 3;
    above.bounds = CGRectMake(0, -900, 1440, 900);
    machine->connectDisplay(above);
    auto ordered = WT::screensInSpatialOrder();
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(WT::displayID(*ordered[0]), 1u);
    EXPECT_EQ(WT::displayID(*ordered[1]), 3u);
    EXPECT_EQ(WT::displayID(*ordered[2]), 2u);
}

} // namespace DisplaySpacesTests
