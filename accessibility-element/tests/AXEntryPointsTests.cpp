#include "AXUIElementFixture.hpp"

#include "Platform/CoreGraphics/Types/CGWindowListKeys.hpp"
#include "Platform/ObjCRuntime/ObjCRuntime.hpp"
#include "accessibility-element/AXEntryPoints.hpp"
#include "accessibility-element/AXValueContainers.hpp"
#include "accessibility-element/CGWindowInfoHelper.hpp"

#include <cstdlib>

namespace AccessibilityElementTesting {
namespace AXEntryPointsTests {

namespace AE = AccessibilityElement;

TEST_F(AXUIElement, EntryElementsFollowTheFrontmostApplication) {
    EXPECT_TRUE(CFEqual(AE::focusedApplication(), app));
    EXPECT_TRUE(CFEqual(AE::frontmostApplication(), app));
    EXPECT_TRUE(CFEqual(AE::focusedWindowOfFrontmostApplication(), windowElement("One")));
    EXPECT_TRUE(CFEqual(AE::mainWindowOf(app), windowElement("One")));
    EXPECT_EQ(AE::runningApplication(windowElement("Two"))->processIdentifier(), editor);
    EXPECT_TRUE(CFEqual(AE::elementAtPosition(AE::systemWide(), 250, 550), windowElement("Two")));
    AXError error = kAXErrorSuccess;
    EXPECT_FALSE(AE::elementAtPosition(app, 1400, 880, error));
    EXPECT_EQ(error, kAXErrorNoValue);
    EXPECT_EQ(AE::windowsOfProcess(editor)->size(), 2u);
    EXPECT_EQ(AE::windowsOfWindowOwner(window("Two"))->size(), 2u);

    // Without a frontmost application nothing is asked.
    machine->killProcess(editor);
    auto finder = *machine->processForBundleIdentifier("com.apple.finder");
    auto before = machine->accessibilityRequestCount(finder);
    EXPECT_FALSE(AE::frontmostApplication());
    EXPECT_FALSE(AE::focusedWindowOfFrontmostApplication());
    EXPECT_FALSE(AE::mainWindowOfFrontmostApplication());
    EXPECT_EQ(machine->accessibilityRequestCount(finder), before);
    EXPECT_FALSE(AE::windowsOfWindowOwner(999999));
    EXPECT_FALSE(AE::runningApplication(AXUIElementCreateSystemWide()));
}

TEST_F(AXUIElement, TrustIsAMachineSettingAndThePromptAsksOnlyWithoutIt) {
    EXPECT_TRUE(AE::isProcessTrusted());
    EXPECT_TRUE(AE::isProcessTrustedWithPrompt());
    EXPECT_EQ(machine->accessibilityTrustPromptCount(), 0);
    auto settings = machine->settings();
    settings.accessibilityTrusted = false;
    machine->setSettings(settings);
    EXPECT_FALSE(AE::isProcessTrusted());
    EXPECT_FALSE(AE::isProcessTrustedWithPrompt());
    EXPECT_EQ(machine->accessibilityTrustPromptCount(), 1);
    EXPECT_FALSE(AE::windowsOfProcess(editor));
}

TEST(AccessibilityEnvironment, ASandboxIsToldByThePresenceOfItsContainerVariable) {
    unsetenv("APP_SANDBOX_CONTAINER_ID");
    EXPECT_FALSE(AE::isSandboxed());
    setenv("APP_SANDBOX_CONTAINER_ID", "", 1);
    EXPECT_TRUE(AE::isSandboxed());
    unsetenv("APP_SANDBOX_CONTAINER_ID");
}

TEST(AXValue, ContainersGiveBackOnlyTheirOwnKind) {
    auto rect = AE::makeValue(CGRectMake(1, 2, 3, 4));
    EXPECT_EQ(AE::valueType(rect), kAXValueCGRectType);
    EXPECT_EQ(AE::rectValue(rect), CGRectMake(1, 2, 3, 4));
    EXPECT_FALSE(AE::pointValue(rect));
    EXPECT_EQ(AE::errorValue(AE::makeValue(AXError{kAXErrorNoValue})), kAXErrorNoValue);
    EXPECT_EQ(AE::rangeValue(AE::makeValue(CFRange{3, 9})), (CFRange{3, 9}));
    auto unpacked = AE::unpacked(AE::createValue(kAXValueIllegalType, nullptr));
    EXPECT_FALSE(unpacked.first);
    EXPECT_FALSE(unpacked.second);
    auto point = AE::unpacked(AE::makeValue(CGPointMake(5, 6)));
    EXPECT_TRUE(point.second);
    EXPECT_EQ(point.first->point(), CGPointMake(5, 6));
    EXPECT_EQ(AE::typedValue(rect, AE::AccessibilityValue::Kind::rect)->rect(), CGRectMake(1, 2, 3, 4));
}

TEST_F(AXUIElement, TheWindowListHelperFindsOnlyListedNumbers) {
    using Helper = AE::CGWindowInfoHelper;
    auto one = window("One");
    auto info = Helper::windowInfo(one, kCGWindowListOptionOnScreenOnly);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->at(kCGWindowNumber).int64Value(), one);
    ASSERT_TRUE(Helper::onScreenWindowInfoList());
    // The desktop picture is a desktop element: only the list with the desktop has it.
    EXPECT_GT(Helper::onScreenWindowInfoListWithDesktop()->size(), Helper::onScreenWindowInfoList()->size());

    machine->setWindowMinimized(one, true);
    EXPECT_FALSE(Helper::windowInfo(one, kCGWindowListOptionOnScreenOnly));
    EXPECT_TRUE(Helper::windowInfo(one, kCGWindowListOptionAll));

    // Published to the object runtime under its name, with its initialiser.
    auto helperClass = objc_getClass("CGWindowInfoHelper");
    ASSERT_NE(helperClass, nullptr);
    EXPECT_TRUE(class_respondsToSelector(helperClass, sel_registerName("init")));
}

TEST(CGWindowInfoHelper, AnEmptyWindowListFindsNothing) {
    auto machine = Simulator::Machine::make(Simulator::Machine::Options{std::nullopt, false, {}});
    Simulator::Machine::Installation installation(machine);
    ASSERT_TRUE(AE::CGWindowInfoHelper::windowInfoList(kCGWindowListOptionAll));
    EXPECT_TRUE(AE::CGWindowInfoHelper::windowInfoList(kCGWindowListOptionAll)->empty());
    EXPECT_FALSE(AE::CGWindowInfoHelper::windowInfo(1, kCGWindowListOptionAll));
}

} // namespace AXEntryPointsTests
} // namespace AccessibilityElementTesting
