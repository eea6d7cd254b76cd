/*
 * Runs the window-list, display, connection and process calls against a simulated machine loaded
 * from the default world. The calls under test take no machine argument, so each test first
 * installs its own through the fixture, then changes that machine directly and watches the answers
 * change. Expected titles, sizes and identifiers are those of the default world, so an edit to
 * that world has to be matched here. Window records come back as dictionaries in an array, which
 * the tests read by key.
 */
#include "Platform/CoreGraphics/CoreGraphics.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"

#include <gtest/gtest.h>

namespace CGWindowListTests {

using Simulator::Machine;

namespace {

// Reduces a window list to its titles, in list order. Unless told otherwise it keeps layer 0
// alone, which drops menu bar and desktop entries. The layer is read without a check, so an entry
// must carry one, while an absent title becomes "(none)".
std::vector<std::string> names(const CFArrayRef& list, bool applicationWindowsOnly = true) {
    std::vector<std::string> result;
    for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
        const CFValue* entry = CFArrayGetValueAtIndex(list, i);
        if (applicationWindowsOnly && *entry->valueForKey(kCGWindowLayer)->int64Value() != 0) {
            continue;
        }
        const CFValue* name = entry->valueForKey(kCGWindowName);
        result.push_back(name ? *name->getIf<std::string>() : "(none)");
    }
    return result;
}

class CGWindowList : public ::testing::Test {
protected:
    // Must stay declared before the installation, which is built from it; members are destroyed in
    // reverse, so the installation also goes first.
    std::shared_ptr<Machine> machine = Machine::load(Simulator::World::defaultWorldURL());
    Machine::Installation installation{machine};
};

} // namespace

TEST_F(CGWindowList, ListsTheDefaultWorldsWindowsFrontToBack) {
    std::vector<std::string> all{"Start Page", "Documentation", "Deskloom — Machine.cpp", "zsh — 80×24",
                                 "ssh build",  "Workspace canvas", "Music",                "MiniPlayer"};
    EXPECT_EQ(names(CGWindowListCopyWindowInfo(kCGWindowListOptionAll, kCGNullWindowID)), all);
    // The on-screen list is the first four titles of the full one; the other four windows exist
    // but are not showing.
    std::vector<std::string> onScreen{"Start Page", "Documentation", "Deskloom — Machine.cpp", "zsh — 80×24"};
    EXPECT_EQ(names(CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements,
                                               kCGNullWindowID)),
              onScreen);

    // Higher levels come first; desktop pictures last, unless left out.
    auto everything = CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenOnly, kCGNullWindowID);
    auto first = *CFArrayGetValueAtIndex(everything, 0)->valueForKey(kCGWindowLayer)->int64Value();
    auto last = *CFArrayGetValueAtIndex(everything, CFArrayGetCount(everything) - 1)->valueForKey(kCGWindowLayer)->int64Value();
    EXPECT_EQ(first, kCGMainMenuWindowLevel);
    EXPECT_EQ(last, kCGDesktopWindowLevel);
    auto withoutDesktop =
        CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements, 0);
    // The exclusion flag takes away exactly two entries, the desktop pictures at the end of the
    // list.
    EXPECT_EQ(CFArrayGetCount(withoutDesktop) + 2, CFArrayGetCount(everything));
}

TEST_F(CGWindowList, DescribesWindowsRelativeToOne) {
    auto windows = machine->windowsFrontToBack();
    // This is an iterator into the local copy of the window list, so that copy has to stay
    // unchanged while the iterator is used.
    auto xcode = std::find_if(windows.begin(), windows.end(), [](const auto& w) { return w.title.starts_with("Deskloom"); });
    auto above = CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenAboveWindow | kCGWindowListExcludeDesktopElements,
                                            xcode->id);
    // The reference window itself is in neither the "above" nor the "below" answer; only the
    // including option returns it.
    EXPECT_EQ(names(above), (std::vector<std::string>{"Start Page", "Documentation"}));
    auto below = CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenBelowWindow | kCGWindowListExcludeDesktopElements,
                                            xcode->id);
    EXPECT_EQ(names(below), (std::vector<std::string>{"zsh — 80×24"}));
    auto only = CGWindowListCopyWindowInfo(kCGWindowListOptionIncludingWindow, xcode->id);
    EXPECT_EQ(names(only), (std::vector<std::string>{"Deskloom — Machine.cpp"}));
    // An unknown reference window gives an empty list, not a null one.
    EXPECT_EQ(CFArrayGetCount(CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenAboveWindow, 999999)), 0);

    // Descriptions of chosen windows keep the asked order and skip windows the server does not know.
    auto description = CGWindowListCreateDescriptionFromArray(
        CFValueCreate(CFValue::Array{CFValue(xcode->id), CFValue(std::int64_t{999999}), CFValue(windows.front().id)}));
    // Three windows are asked for and 999999 is dropped, which leaves two. The check is fatal
    // because the lines below index into the result.
    ASSERT_EQ(CFArrayGetCount(description), 2);
    // The frontmost window was asked for last, so a result sorted front to back would fail here.
    EXPECT_EQ(CFArrayGetValueAtIndex(description, 0)->valueForKey(kCGWindowNumber)->uint32Value(), xcode->id);
    const CFValue* record = CFArrayGetValueAtIndex(description, 0);
    CGRect bounds;
    ASSERT_TRUE(CGRectMakeWithDictionaryRepresentation(*record->valueForKey(kCGWindowBounds), &bounds));
    EXPECT_EQ(bounds, xcode->bounds);
    EXPECT_EQ(*record->valueForKey(kCGWindowOwnerName)->getIf<std::string>(), "Xcode");
    EXPECT_EQ(record->valueForKey(kCGWindowIsOnscreen)->boolValue(), true);
    // A value that is not an array gives a null result, unlike an array whose windows are unknown,
    // which are just skipped.
    EXPECT_FALSE(CGWindowListCreateDescriptionFromArray(CFValueCreate(CFValue("not an array"))));
}

TEST_F(CGWindowList, LeavesOutTitlesWithoutTheScreenRecordingPermission) {
    // The settings are a copy; the machine sees the change once it is handed back.
    auto settings = machine->settings();
    settings.screenCaptureAllowed = false;
    machine->setSettings(settings);
    auto list = CGWindowListCopyWindowInfo(kCGWindowListOptionAll, kCGNullWindowID);
    for (const auto& name : names(list)) {
        // "(none)" stands for an absent title key, so the title must be left out of the record and
        // not set to an empty string.
        EXPECT_EQ(name, "(none)");
    }
}

TEST_F(CGWindowList, ImagesOneWindowAloneAtItsDisplaysResolution) {
    CGWindowID page = kCGNullWindowID;
    for (const auto& window : machine->windowsFrontToBack()) {
        if (window.title == "Start Page") {
            page = window.id;
        }
    }
    ASSERT_NE(page, kCGNullWindowID);
    constexpr CGWindowImageOption best = kCGWindowImageBoundsIgnoreFraming | kCGWindowImageBestResolution;
    auto image = CGWindowListCreateImage(CGRectNull, kCGWindowListOptionIncludingWindow, page, best);
    ASSERT_TRUE(image);
    // The window is 1100 points wide on a display with two pixels to the point: 1100 × 2 = 2200,
    // and 760 × 2 = 1520. The nominal option below gives one pixel per point, hence 1100.
    EXPECT_EQ(image->width(), 2200u);
    EXPECT_EQ(image->height(), 1520u);
    EXPECT_TRUE(image->hasPixels());
    auto nominal = CGWindowListCreateImage(CGRectNull, kCGWindowListOptionIncludingWindow, page,
                                           kCGWindowImageNominalResolution);
    EXPECT_EQ(nominal->width(), 1100u);

    // Only the one window alone is drawn here.
    EXPECT_FALSE(CGWindowListCreateImage(CGRectNull, kCGWindowListOptionOnScreenOnly, page, best));
    // A capture rectangle is refused even for a known window; the null rectangle, meaning the
    // window's own bounds, is the accepted form.
    EXPECT_FALSE(CGWindowListCreateImage(CGRectMake(0, 0, 100, 100), kCGWindowListOptionIncludingWindow, page, best));
    EXPECT_FALSE(CGWindowListCreateImage(CGRectNull, kCGWindowListOptionIncludingWindow, 999999, best));
}

TEST_F(CGWindowList, DisplaysAndTheirUUIDs) {
    std::uint32_t count = 0;
    // With no room and no array the call just reports how many displays there are. Later calls
    // pass a capacity of 4 and get back the number found.
    ASSERT_EQ(CGGetOnlineDisplayList(0, nullptr, &count), kCGErrorSuccess);
    EXPECT_EQ(count, 2u);
    CGDirectDisplayID ids[4];
    CGGetActiveDisplayList(4, ids, &count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ids[0], CGMainDisplayID());
    EXPECT_EQ(CGMainDisplayID(), 1u);
    // Bounds are in points and may be negative, as this display's top lies above the main one's.
    // The pixel width is 2560 × 2 = 5120.
    EXPECT_EQ(CGDisplayBounds(2), CGRectMake(1512, -458, 2560, 1440));
    EXPECT_EQ(CGDisplayPixelsWide(2), 5120u);
    EXPECT_EQ(CFUUIDCreateString(nullptr, CGDisplayCreateUUIDFromDisplayID(2)), "A4C2E6F8-1B3D-4F5A-9C7E-2D4F6A8B0C13");
    EXPECT_FALSE(CGDisplayCreateUUIDFromDisplayID(42));

    // Sleeping displays stay online but stop being active, so the two counts part: 0 active, 2
    // online.
    machine->sleepDisplays();
    CGGetActiveDisplayList(4, ids, &count);
    EXPECT_EQ(count, 0u);
    CGGetOnlineDisplayList(4, ids, &count);
    EXPECT_EQ(count, 2u);
}

TEST_F(CGWindowList, LinkedConnectionFunctionsAnswerForKnownConnectionsOnly) {
    auto connection = CGSMainConnectionID();
    EXPECT_NE(connection, 0);
    auto table = CGSCopyManagedDisplaySpaces(connection);
    ASSERT_EQ(CFArrayGetCount(table), 2);
    EXPECT_EQ(*CFArrayGetValueAtIndex(table, 1)->valueForKey("Display Identifier")->getIf<std::string>(),
              "A4C2E6F8-1B3D-4F5A-9C7E-2D4F6A8B0C13");
    EXPECT_EQ(CGSGetActiveSpace(connection), machine->currentSpace(1));
    EXPECT_EQ(*CGSCopyActiveMenuBarDisplayIdentifier(connection)->getIf<std::string>(),
              "37D8832A-2D66-02CA-B9F7-8F30A301B230");
    // An unknown connection gets a null table and space 0, not the answers of the main connection.
    EXPECT_FALSE(CGSCopyManagedDisplaySpaces(0x7fff));
    EXPECT_EQ(CGSGetActiveSpace(0x7fff), 0u);

    ProcessSerialNumber psn;
    auto safari = *machine->processForBundleIdentifier("com.apple.Safari");
    EXPECT_EQ(GetProcessForPID(safari, &psn), noErr);
    // The low half of the serial number carries the pid.
    EXPECT_EQ(psn.lowLongOfPSN, static_cast<std::uint32_t>(safari));
    EXPECT_EQ(GetProcessForPID(1, &psn), procNotFound);
}

TEST_F(CGWindowList, ReconfigurationCallbacksBelongToTheMachine) {
    // Static because the lambda must capture nothing to convert to a plain function pointer, and
    // atomic so that it may be raised from another thread.
    static std::atomic<int> calls{0};
    auto callback = [](CGDirectDisplayID, CGDisplayChangeSummaryFlags, void*) { ++calls; };
    int context = 0;
    ASSERT_EQ(CGDisplayRegisterReconfigurationCallback(callback, &context), kCGErrorSuccess);
    EXPECT_EQ(CGDisplayRemoveReconfigurationCallback(callback, &context), kCGErrorSuccess);
    // The first removal took the pair of callback and context away, so a second finds nothing and
    // reports an illegal argument.
    EXPECT_EQ(CGDisplayRemoveReconfigurationCallback(callback, &context), kCGErrorIllegalArgument);
}

} // namespace CGWindowListTests
