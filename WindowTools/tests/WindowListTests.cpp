/*
 * Tests reading the window server's list: turning its dictionaries into records, picking records,
 * telling whether a window is covered, finding the window an event points at, and mapping windows
 * to desktops. The record test needs no machine; the others use a simulated Mac with two displays,
 * where they create and change windows before asking again. The desktop map is the one part here
 * that depends on time, because it is stored and rebuilt only after an interval.
 */
#include "WindowTools/WindowList/CGWindowInfo.hpp"
#include "WindowTools/WindowList/CGWindowsUtils.hpp"
#include "WindowTools/WindowList/SkyLightWindowSpaceIndex.hpp"

#include "SimulatedMac.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/CoreGraphics/CGWindowList.hpp"

namespace WindowListTests {

namespace WT = WindowTools;

// A value of the wrong type counts as missing: a number as owner name gives an empty string and
// text as layer gives 0, while the valid window number is kept. An array in place of the
// dictionary gives a default record.
TEST(CGWindowInfo, MissingOrMistypedKeysGiveDefaults) {
    auto record = WT::CGWindowInfo::fromDictionary(CFValue(CFValue::Dictionary{
        {kCGWindowNumber, CFValue(std::int64_t{42})},
        {kCGWindowOwnerName, CFValue(std::int64_t{3})},
        {kCGWindowLayer, CFValue("zero")},
    }));
    EXPECT_EQ(record, (WT::CGWindowInfo{42, "", 0, std::nullopt, 0, CGRectZero, false, std::nullopt, std::nullopt}));
    EXPECT_EQ(WT::CGWindowInfo::fromDictionary(CFValue(CFValue::Array{})), WT::CGWindowInfo{});

    WT::CGWindowInfo a{1, "A", 2, "t", 0, CGRectMake(0, 0, 10, 10), true, std::nullopt, std::nullopt};
    WT::CGWindowInfo b = a;
    // A missing alpha is a value of its own and does not equal 1.0.
    b.alpha = 1.0;
    EXPECT_NE(a, b);
    b = a;
    // From (10, 10), a size of -10 × -10 reaches back to (0, 0), so this is the same area as the
    // original bounds. Equality compares areas, and the hash must follow or equal records would be
    // lost in unordered containers.
    b.bounds = CGRectMake(10, 10, -10, -10);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<WT::CGWindowInfo>{}(a), std::hash<WT::CGWindowInfo>{}(b));
    // -0.0 equals 0 but has different bits, so a hash taken from the raw bits would differ for
    // equal records.
    b.bounds = CGRectMake(-0.0, 0, 10, 10);
    EXPECT_EQ(std::hash<WT::CGWindowInfo>{}(a), std::hash<WT::CGWindowInfo>{}(b));
}

class CGWindowsUtils : public WindowToolsTesting::SimulatedMac {
protected:
    CGWindowsUtils() : SimulatedMac(world(WindowToolsTesting::twoDisplayWorld)) {}
    CGWindowID create(const std::string& title, CGRect bounds) {
        return machine->createWindow(machine->hostPID(), Simulator::WindowSpec::titled(title, bounds));
    }
};

TEST_F(CGWindowsUtils, ReadsRecordsOfChosenWindows) {
    // An empty selection means no windows; it must not be taken as a missing filter that lets
    // everything through.
    EXPECT_TRUE(WT::CGWindowsUtils::windowInfos(std::set<CGWindowID>{}).empty());
    auto window = create("Mine", CGRectMake(10, 40, 300, 200));
    // A number without a window is left out of the result and gets no default record.
    auto records = WT::CGWindowsUtils::windowInfos(std::set<CGWindowID>{window, 999999});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].windowNumber, window);
    EXPECT_EQ(records[0].windowName, "Mine");
    EXPECT_EQ(records[0].bounds, CGRectMake(10, 40, 300, 200));
    EXPECT_EQ(records[0].ownerPID, machine->hostPID());
    EXPECT_TRUE(records[0].isOnScreen);
    EXPECT_EQ(records[0].alpha, 1.0);

    auto all = WT::CGWindowsUtils::windowInfos(kCGWindowListExcludeDesktopElements);
    // The option leaves out the two desktop element windows of this world.
    EXPECT_EQ(all.size(), machine->windowsFrontToBack().size() - 2);
    // The list runs from front to back, so the menu bar comes first.
    EXPECT_EQ(all.front().layer, kCGMainMenuWindowLevel);
}

TEST_F(CGWindowsUtils, AWindowIsUnobstructedOnlyByItsOwnLayersOpaqueWindows) {
    auto target = create("Target", CGRectMake(200, 200, 300, 300));
    EXPECT_TRUE(WT::CGWindowsUtils::isWindowUnobstructed(target));

    auto transparent = create("Glass", CGRectMake(250, 250, 100, 100));
    machine->setWindowAlpha(transparent, 0);
    auto floating = create("Floating", CGRectMake(250, 250, 100, 100));
    machine->setWindowLevel(floating, kCGFloatingWindowLevel);
    auto apart = create("Apart", CGRectMake(800, 200, 100, 100));
    machine->sendWindowToBack(target);
    machine->bringWindowToFront(target);
    EXPECT_TRUE(WT::CGWindowsUtils::isWindowUnobstructed(target));

    // The target spans 200 to 500 on both axes and the cover 450 to 550, so an overlap of 50 × 50
    // in one corner is already enough to obstruct.
    auto cover = create("Cover", CGRectMake(450, 450, 100, 100));
    EXPECT_FALSE(WT::CGWindowsUtils::isWindowUnobstructed(target));
    machine->closeWindow(cover);
    EXPECT_TRUE(WT::CGWindowsUtils::isWindowUnobstructed(target));

    // A window that is not on screen (minimised, or on another desktop) never is.
    machine->setWindowMinimized(target, true);
    EXPECT_FALSE(WT::CGWindowsUtils::isWindowUnobstructed(target));
    // An unknown window gives the same answer as one that is off screen.
    EXPECT_FALSE(WT::CGWindowsUtils::isWindowUnobstructed(999999));
    (void)apart;
}

TEST_F(CGWindowsUtils, TheWindowUnderThePointer) {
    auto event = CGEventCreate(nullptr);
    EXPECT_FALSE(WT::windowUnderPointerThatCanHandleEvent(event));
    // The window number is read from this field of the event; where it was not set, as above,
    // there is no window.
    CGEventSetIntegerValueField(event, 92, 4711);
    EXPECT_EQ(WT::windowUnderPointerThatCanHandleEvent(event), 4711u);
    // 2^33 does not fit into a 32-bit window number. Plain narrowing would turn it into 0, so the
    // value has to be rejected by a range check.
    CGEventSetIntegerValueField(event, 92, std::int64_t{1} << 33);
    EXPECT_FALSE(WT::windowUnderPointerThatCanHandleEvent(event));
}

class SkyLightWindowSpaceIndex : public WindowToolsTesting::SimulatedMac {
protected:
    SkyLightWindowSpaceIndex() : SimulatedMac(world(WindowToolsTesting::twoDisplayWorld)) {}
};

TEST_F(SkyLightWindowSpaceIndex, RebuildsAtMostEveryTenthOfASecond) {
    Concurrency::TestRuntime::run([this]() -> Concurrency::Task<void> {
        WT::SkyLightWindowSpaceIndex index;
        auto spaces = machine->spaces(1);
        auto window = machine->createWindow(machine->hostPID(), Simulator::WindowSpec::titled("w", CGRectMake(10, 40, 10, 10)));
        // The number passed twice gives one entry, and this first call builds the stored map.
        EXPECT_EQ(index.spaceIDs({window, window}), (std::unordered_map<CGWindowID, std::uint64_t>{{window, spaces[0].id}}));
        machine->setWindowSpaces(window, {spaces[1].id});
        co_await Concurrency::sleep(Concurrency::milliseconds(50));
        // Still the stored map.
        EXPECT_EQ(index.spaceIDs({window}).at(window), spaces[0].id);
        // 50 + 60 = 110 ms have now passed since the map was built, more than the 100 ms it is
        // kept, so this call rebuilds it and sees the move.
        co_await Concurrency::sleep(Concurrency::milliseconds(60));
        EXPECT_EQ(index.spaceIDs({window}).at(window), spaces[1].id);

        // On two desktops: the later one in the desktop order.
        machine->setWindowSpaces(window, {spaces[0].id, spaces[1].id});
        // The interval counts from the last rebuild, so another 110 ms are needed before the new
        // assignment shows.
        co_await Concurrency::sleep(Concurrency::milliseconds(110));
        EXPECT_EQ(index.currentIndex().at(window), spaces[1].id);
        EXPECT_TRUE(index.spaceIDs({}).empty());
        // An unknown window has no entry at all, so callers must look it up and not expect a
        // placeholder desktop.
        EXPECT_FALSE(index.spaceIDs({999999}).count(999999));
    });
}

} // namespace WindowListTests
