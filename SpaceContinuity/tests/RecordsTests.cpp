/*
 * Pins down the stored and compared forms of the record types. Ledger entries are decoded from
 * JSON objects built by patching one valid entry, and then encoded and decoded again to show that
 * nothing is lost and that one current key is written. Further tables cover the normalising of
 * window frames, the equality of snapshots and their windows, and the text, order and payloads of
 * the errors. The tests work on values alone, so the cases do not depend on each other.
 */
#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Coding/JSONEncoder.hpp"
#include "SpaceContinuity/Records/DesktopMigration.hpp"
#include "SpaceContinuity/Records/DesktopSnapshot.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/tests/Printers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace RecordsTests {

using namespace SpaceContinuity;
using nlohmann::json;
using Phase = DesktopMigration::Phase;

namespace {

// Shared by entryObject() and expected(), so that a decoded entry can equal the one built by hand.
const std::string entryID = "0B7A4C21-6E3D-4F58-9A10-2C8E5D7F3B46";

// An entry object with the required fields, and `extra` merged over it (a null removes a key).
json entryObject(const json& extra = json::object()) {
    json object = {
        {"id", entryID},
        {"origin", {{"displayIdentifier", "DISPLAY-A"}, {"spaceUUID", "SPACE-A2"}, {"spaceIndex", 1}}},
        {"targetSpaceUUID", "SPACE-B3"}};
    // A JSON merge patch goes into nested objects but replaces arrays whole. So {"origin":
    // {"spaceIndex": null}} removes just that key and keeps the rest of the origin, while a null
    // inside transferSources stays in the list as an element.
    object.merge_patch(extra);
    return object;
}

// Turns every standard exception into nullopt. The table can therefore tell that an entry is
// refused, but not for which reason.
std::optional<DesktopMigration> decode(const json& object) {
    try {
        return Foundation::JSONDecoder().decodeValue<DesktopMigration>(object);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The default originIndex of 1 matches the spaceIndex in entryObject(), so only the case that
// removes that index has to pass another. Dereferencing the parsed UUID requires entryID to stay
// well formed.
DesktopMigration expected(std::string desktopUUID, std::string targetDisplay, std::int64_t targetIndex,
                          Phase phase, std::vector<DesktopMigrationLocation> sources = {},
                          std::int64_t originIndex = 1) {
    return DesktopMigration{*Foundation::UUID::fromString(entryID),
                            DesktopOrigin{"DISPLAY-A", "SPACE-A2", originIndex},
                            std::move(desktopUUID),
                            std::move(targetDisplay),
                            targetIndex,
                            phase,
                            std::move(sources)};
}

// The decoded counterpart of fullSource in the coding table; the two must be changed together.
const DesktopMigrationLocation sourceB5{"DISPLAY-B", "SPACE-B5", 4};

} // namespace

TEST(DesktopMigration, CodingTable) {
    // An entry of nullopt means that decoding must fail.
    struct Case {
        const char* name;
        json object;
        std::optional<DesktopMigration> entry;
    };
    json fullSource = {{"displayIdentifier", "DISPLAY-B"}, {"spaceUUID", "SPACE-B5"}, {"spaceIndex", 4}};
    std::vector<Case> cases = {
        {"defaults", entryObject(), expected("SPACE-B3", "", -1, Phase::committed)},
        {"every field",
         entryObject({{"targetDisplayIdentifier", "DISPLAY-B"},
                      {"targetSpaceIndex", 2},
                      {"phase", "allocated"},
                      {"transferSources", {fullSource}}}),
         expected("SPACE-B3", "DISPLAY-B", 2, Phase::allocated, {sourceB5})},
        {"older key alone", entryObject({{"targetSpaceUUID", nullptr}, {"desktopUUID", "SPACE-OLD"}}),
         expected("SPACE-OLD", "", -1, Phase::committed)},
        {"current key wins", entryObject({{"desktopUUID", "SPACE-OLD"}}),
         expected("SPACE-B3", "", -1, Phase::committed)},
        {"derived key form", entryObject({{"target_display_identifier", "DISPLAY-B"}}),
         expected("SPACE-B3", "DISPLAY-B", -1, Phase::committed)},
        {"no desktop key", entryObject({{"targetSpaceUUID", nullptr}}), std::nullopt},
        {"no id", entryObject({{"id", nullptr}}), std::nullopt},
        {"id not a UUID", entryObject({{"id", "entry-1"}}), std::nullopt},
        {"no origin", entryObject({{"origin", nullptr}}), std::nullopt},
        {"origin without its space", entryObject({{"origin", {{"spaceUUID", nullptr}}}}), std::nullopt},
        {"origin without index", entryObject({{"origin", {{"spaceIndex", nullptr}}}}),
         expected("SPACE-B3", "", -1, Phase::committed, {}, -1)},
        {"whole index written as a real", entryObject({{"targetSpaceIndex", 2.0}}),
         expected("SPACE-B3", "", 2, Phase::committed)},
        // A field of another kind than its own is damage: the entry is refused, never read as something else.
        {"index as text", entryObject({{"targetSpaceIndex", "three"}}), std::nullopt},
        {"fractional index", entryObject({{"targetSpaceIndex", 2.5}}), std::nullopt},
        {"index too large", entryObject({{"targetSpaceIndex", 1e308}}), std::nullopt},
        {"display as a number", entryObject({{"targetDisplayIdentifier", 1e308}}), std::nullopt},
        {"display as a flag", entryObject({{"target_display_identifier", true}}), std::nullopt},
        {"desktop key as a number", entryObject({{"targetSpaceUUID", 5}}), std::nullopt},
        {"older desktop key as a number", entryObject({{"targetSpaceUUID", nullptr}, {"desktopUUID", 7}}),
         std::nullopt},
        {"origin display as a number", entryObject({{"origin", {{"displayIdentifier", 3}}}}), std::nullopt},
        {"origin index as text", entryObject({{"origin", {{"spaceIndex", "1"}}}}), std::nullopt},
        {"sources not a list", entryObject({{"transferSources", "SPACE-B5"}}), std::nullopt},
        {"null source", entryObject({{"transferSources", {fullSource, nullptr}}}), std::nullopt},
        {"source index as text",
         entryObject({{"transferSources",
                       {{{"displayIdentifier", "DISPLAY-B"}, {"spaceUUID", "X"}, {"spaceIndex", "4"}}}}}),
         std::nullopt},
        // Sources are taken whole or not at all.
        {"source without index",
         entryObject(
             {{"transferSources", {fullSource, {{"displayIdentifier", "DISPLAY-B"}, {"spaceUUID", "X"}}}}}),
         expected("SPACE-B3", "", -1, Phase::committed)},
        // A missing phase is an older file's finished move; any phase the reader does not know fails the
        // entry.
        {"null phase", entryObject({{"phase", nullptr}}), expected("SPACE-B3", "", -1, Phase::committed)},
        {"planned", entryObject({{"phase", "planned"}}), expected("SPACE-B3", "", -1, Phase::planned)},
        {"returning", entryObject({{"phase", "returning"}}), expected("SPACE-B3", "", -1, Phase::returning)},
        {"other capitalisation", entryObject({{"phase", "Committed"}}), std::nullopt},
        {"shouted", entryObject({{"phase", "PLANNED"}}), std::nullopt},
        {"newer phase", entryObject({{"phase", "verifying"}}), std::nullopt},
        {"empty phase", entryObject({{"phase", ""}}), std::nullopt},
        {"numeric phase", entryObject({{"phase", 3}}), std::nullopt},
        {"phase object", entryObject({{"phase", {{"raw", "committed"}}}}), std::nullopt},
        {"not an object", json::array(), std::nullopt},
    };
    // The JSON is added to the message because many cases expect nullopt and would otherwise look
    // alike in a failure.
    for (const auto& entry : cases) {
        EXPECT_EQ(decode(entry.object), entry.entry) << entry.name << ": " << entry.object.dump();
    }
}

TEST(DesktopMigration, RoundTripWritesTheCurrentDesktopKeyOnly) {
    for (Phase phase : {Phase::planned, Phase::allocated, Phase::returning, Phase::committed}) {
        // The origin index is 0 and the origin key is the form used for a desktop without a UUID.
        // Both are values that careless coding could take for missing or malformed.
        DesktopMigration entry{Foundation::UUID(),
                               DesktopOrigin{"DISPLAY-A", "space-id:42", 0},
                               "SPACE-B3",
                               "DISPLAY-B",
                               3,
                               phase,
                               {sourceB5}};
        auto text = Foundation::JSONEncoder().encodeToString(entry);
        auto object = json::parse(text);
        EXPECT_EQ(object["targetSpaceUUID"], "SPACE-B3");
        // The older key is understood when reading but never written, so an encoded entry names
        // its desktop only once.
        EXPECT_FALSE(object.contains("desktopUUID"));
        EXPECT_EQ(object["phase"], std::string(DesktopMigration::rawValue(phase)));
        EXPECT_EQ(object["id"], entry.id.uuidString());
        EXPECT_EQ(object["origin"]["spaceIndex"], 0);
        // Equality of the whole entry covers the fields not checked one by one above, such as the
        // transfer sources and the target index.
        EXPECT_EQ(Foundation::JSONDecoder().decode<DesktopMigration>(text), entry) << text;
    }
    // A phase alone is its raw text.
    EXPECT_EQ(DesktopMigration::phaseFromRawValue("returning"), Phase::returning);
    // Raw values are matched with their exact case, as in the coding table, where "Committed" is
    // refused.
    EXPECT_FALSE(DesktopMigration::phaseFromRawValue("Returning"));
    EXPECT_EQ(Foundation::JSONEncoder().encodeToString(Phase::allocated), "\"allocated\"");
    // An unknown phase throws instead of falling back to committed; only an absent or null phase
    // in an entry is read that way.
    EXPECT_THROW(Foundation::JSONDecoder().decode<Phase>(std::string_view("\"done\"")), std::exception);
}

TEST(DesktopSnapshotWindow, NormalisationTable) {
    // These stand for geometry that cannot be divided into a meaningful fraction. Such a value
    // must give nullopt, so that it does not end up in a stored frame.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        CGRect rect;
        CGSize size;
        std::optional<CGRect> normalized;
    };
    // Position and size are divided by the matching side of the area: 100 / 1000 = 0.1 and 50 /
    // 500 = 0.1 for the first origin. The rectangle given with size -200 by -100 spans 100 to 300
    // and 50 to 150, so it has the same result as the first. The function gets a size and no
    // origin, so the rectangle must already be relative to the area's corner.
    std::vector<Case> cases = {
        {CGRectMake(100, 50, 200, 100), CGSizeMake(1000, 500), CGRectMake(0.1, 0.1, 0.2, 0.2)},
        {CGRectMake(0, 0, 1000, 500), CGSizeMake(1000, 500), CGRectMake(0, 0, 1, 1)},
        // Hanging over the top-left edges.
        {CGRectMake(-100, -50, 200, 100), CGSizeMake(1000, 500), CGRectMake(-0.1, -0.1, 0.2, 0.2)},
        // A negative size is standardised first.
        {CGRectMake(300, 150, -200, -100), CGSizeMake(1000, 500), CGRectMake(0.1, 0.1, 0.2, 0.2)},
        {CGRectMake(100, 50, 0, 100), CGSizeMake(1000, 500), std::nullopt},
        {CGRectMake(100, 50, 200, 100), CGSizeMake(0, 800), std::nullopt},
        {CGRectMake(100, 50, 200, 100), CGSizeMake(-1000, 500), std::nullopt},
        {CGRectMake(100, 50, 200, 100), CGSizeMake(infinity, 500), std::nullopt},
        {CGRectMake(100, 50, 200, 100), CGSizeMake(1000, nan), std::nullopt},
        {CGRectMake(nan, 50, 200, 100), CGSizeMake(1000, 500), std::nullopt},
        {CGRectMake(100, -infinity, 200, 100), CGSizeMake(1000, 500), std::nullopt},
        {CGRectMake(100, 50, infinity, 100), CGSizeMake(1000, 500), std::nullopt},
        {CGRectNull, CGSizeMake(1000, 500), std::nullopt},
    };
    for (const auto& entry : cases) {
        auto normalized = DesktopSnapshot::Window::normalizeFrame(entry.rect, entry.size);
        // This has to be an ASSERT: if just one side had a value, the comparisons below would
        // dereference an empty optional.
        ASSERT_EQ(normalized.has_value(), entry.normalized.has_value())
            << entry.rect.origin.x << "," << entry.rect.origin.y << " in " << entry.size.width;
        if (normalized) {
            // Compared with GoogleTest's tolerance of a few units in the last place, because
            // quotients such as 0.1 have no exact binary form.
            EXPECT_DOUBLE_EQ(normalized->origin.x, entry.normalized->origin.x);
            EXPECT_DOUBLE_EQ(normalized->origin.y, entry.normalized->origin.y);
            EXPECT_DOUBLE_EQ(normalized->size.width, entry.normalized->size.width);
            EXPECT_DOUBLE_EQ(normalized->size.height, entry.normalized->size.height);
        }
    }
}

TEST(DesktopSnapshotWindow, EqualityComparesIdentityFrameAndSharing) {
    auto launch = Foundation::Date::fromTimeIntervalSince1970(1740821400.123456);
    DesktopSnapshot::Window window{{7, 300, launch}, CGRectMake(0.25, 0.25, 0.25, 0.25), false};
    auto other = window;
    EXPECT_EQ(window, other);
    other.normalizedFrame.reset();
    EXPECT_NE(window, other);
    other = window;
    // One microsecond is still larger than the spacing of doubles at this magnitude, so the sum
    // really differs. A launch date tells apart two processes that were given the same pid, and is
    // compared without rounding.
    other.identity.processLaunchDate = launch + 0.000001;
    EXPECT_NE(window, other);
    other = window;
    other.isSharedAcrossDesktops = true;
    EXPECT_NE(window, other);
    // The window server's rectangle equality: one frame written with a negative size is the same frame.
    other = window;
    // From the corner (0.5, 0.5), a size of -0.25 by -0.25 reaches back to 0.25, which is the area
    // of the original frame.
    other.normalizedFrame = CGRectMake(0.5, 0.5, -0.25, -0.25);
    EXPECT_EQ(window, other);

    DesktopSnapshot snapshot{DesktopOrigin{"DISPLAY-A", "SPACE-A1", 0},
                             {"SPACE-A1", 5},
                             "DISPLAY-A",
                             CGSizeMake(1440, 816),
                             launch,
                             {window}};
    auto changed = snapshot;
    EXPECT_EQ(snapshot, changed);
    // NaN is unequal to itself, so a snapshot holding one does not even equal itself. Comparing by
    // address or bytes would give another answer.
    changed.visibleSize.height = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(changed, changed);
    changed = snapshot;
    // The Space and the display are unchanged here; the recorded position alone is enough to make
    // two snapshots differ.
    changed.origin.spaceIndex = 1;
    EXPECT_NE(snapshot, changed);
}

TEST(SpaceContinuityError, CasesComparePayloadsAndDescribeThemselves) {
    // The fraction .25 is exact in binary, so the expected description can spell out the date
    // without rounding.
    SpaceContinuityWindowIdentity identity{7, 300, Foundation::Date{760000000.25}};
    struct Case {
        SpaceContinuityError error;
        std::string description;
    };
    // The rows follow the order of the error cases, because the loop compares each row's position
    // with the numeric value of errorCase(). A new case has to go in at its own position.
    std::vector<Case> cases = {
        {SpaceContinuityError::displayUnavailable("DISPLAY-B"), "displayUnavailable(DISPLAY-B)"},
        {SpaceContinuityError::spaceUnavailable("SPACE-A1"), "spaceUnavailable(SPACE-A1)"},
        {SpaceContinuityError::unsupportedSpace("A-FULL"), "unsupportedSpace(A-FULL)"},
        {SpaceContinuityError::invalidDestinationIndex(-2), "invalidDestinationIndex(-2)"},
        {SpaceContinuityError::windowUnavailable(7), "windowUnavailable(7)"},
        {SpaceContinuityError::windowMembershipChanged(7), "windowMembershipChanged(7)"},
        {SpaceContinuityError::windowIdentityChanged(identity),
         "windowIdentityChanged(windowID: 7, ownerPID: 300, processLaunchDate: 760000000.25)"},
        {SpaceContinuityError::desktopNotEmpty("SPACE-B2"), "desktopNotEmpty(SPACE-B2)"},
        {SpaceContinuityError::unavailable(), "unavailable"},
        {SpaceContinuityError::inconsistentSnapshot(), "inconsistentSnapshot"},
        {SpaceContinuityError::operationInProgress(), "operationInProgress"},
        {SpaceContinuityError::windowInventoryUnavailable(), "windowInventoryUnavailable"},
        {SpaceContinuityError::conflictingSnapshots(), "conflictingSnapshots"},
        {SpaceContinuityError::verificationTimedOut(), "verificationTimedOut"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].error.description(), cases[i].description);
        EXPECT_STREQ(cases[i].error.what(), cases[i].description.c_str());
        EXPECT_EQ(static_cast<std::size_t>(cases[i].error.errorCase()), i);
        // Compares every pair, both ways round. Rows 4 and 5 carry the same window number 7 and
        // must still differ, since the case counts as well as the payload.
        for (std::size_t j = 0; j < cases.size(); ++j) {
            EXPECT_EQ(cases[i].error == cases[j].error, i == j) << i << " against " << j;
        }
    }
    EXPECT_EQ(SpaceContinuityError::windowUnavailable(7), SpaceContinuityError::windowUnavailable(7));
    EXPECT_NE(SpaceContinuityError::windowUnavailable(7), SpaceContinuityError::windowUnavailable(8));
    EXPECT_NE(SpaceContinuityError::windowUnavailable(7), SpaceContinuityError::windowMembershipChanged(7));
    // Same window and same pid, with a launch one second later: the whole identity takes part in
    // the comparison.
    auto later = identity;
    later.processLaunchDate = identity.processLaunchDate + 1;
    EXPECT_NE(SpaceContinuityError::windowIdentityChanged(identity),
              SpaceContinuityError::windowIdentityChanged(later));
    EXPECT_EQ(SpaceContinuityError::windowIdentityChanged(identity).identity(), identity);
    EXPECT_EQ(SpaceContinuityError::spaceUnavailable("X").text(), "X");
    EXPECT_EQ(SpaceContinuityError::windowUnavailable(9).windowID(), 9u);
    // An error without a window gives an empty optional, not the number 0.
    EXPECT_FALSE(SpaceContinuityError::unavailable().windowID());
}

} // namespace RecordsTests
