#include "AXUIElementFixture.hpp"

#include "accessibility-element/AXElementAttributes.hpp"
#include "accessibility-element/AXErrorCode.hpp"
#include "accessibility-element/AccessibilityValue.hpp"

namespace AccessibilityElementTesting {
namespace AXElementAccessTests {

namespace AE = AccessibilityElement;
using Kind = AE::AccessibilityValue::Kind;

TEST(AccessibilityValue, ConvertsEveryValueByItsPlatformType) {
    CGRect rect = CGRectMake(1, 2, 3, 4);
    CFRange range{5, 6};
    AXError error = kAXErrorNoValue;
    auto element = AXUIElementCreateApplication(42);
    struct Case {
        CFValue value;
        Kind kind;
    };
    const Case cases[] = {
        {CFValueWithElement(element), Kind::element},
        {CFValueWithAXValue(AXValueCreate(kAXValueCGRectType, &rect)), Kind::rect},
        {CFValueWithAXValue(AXValueCreate(kAXValueCFRangeType, &range)), Kind::range},
        {CFValueWithAXValue(AXValueCreate(kAXValueAXErrorType, &error)), Kind::error},
        // A container of type 0 and plain values stay objects.
        {CFValueWithAXValue(AXValueCreate(kAXValueIllegalType, nullptr)), Kind::object},
        {CFValue("text"), Kind::object},
        {CFValue(CFValue::Array{CFValueWithElement(element)}), Kind::object},
    };
    for (const auto& entry : cases) {
        auto converted = AE::convertValue(CFValueCreate(entry.value));
        ASSERT_TRUE(converted);
        EXPECT_EQ(converted->kind(), entry.kind);
    }
    EXPECT_TRUE(CFEqual(AE::convertValue(CFValueCreate(CFValueWithElement(element)))->element(), element));
    EXPECT_EQ(AE::convertValue(CFValueCreate(CFValueWithAXValue(AXValueCreate(kAXValueCGRectType, &rect))))->rect(),
              rect);
    EXPECT_EQ(AE::convertValue(CFValueCreate(CFValueWithAXValue(AXValueCreate(kAXValueAXErrorType, &error))))->error(),
              kAXErrorNoValue);
    EXPECT_FALSE(AE::convertValue(nullptr));
}

TEST(AXErrorCode, ThrowsEveryCodeButSuccessAsAnErrorOfItsDomain) {
    EXPECT_NO_THROW(AE::throwIfFailure(kAXErrorSuccess));
    try {
        AE::throwIfFailure(kAXErrorCannotComplete);
        FAIL() << "no error thrown";
    } catch (const AE::AXErrorCode& error) {
        EXPECT_EQ(error.code(), kAXErrorCannotComplete);
        EXPECT_STREQ(AE::AXErrorCode::domain, "ApplicationServices.AXError");
        EXPECT_EQ(error, AE::AXErrorCode(kAXErrorCannotComplete));
        EXPECT_FALSE(error == AE::AXErrorCode(kAXErrorFailure));
    }
}

TEST_F(AXUIElement, TypedReadsKeepOnlyValuesOfTheirKind) {
    auto element = customElement();
    answer(element, "AXTitle", CFValue(std::int64_t{7}));
    answer(element, "AXPosition", container(CGSizeMake(10, 20)));
    answer(element, "AXSize", CFValueWithAXValue(AXValueCreate(kAXValueIllegalType, nullptr)));
    answer(element, "AXMinimized", CFValue(std::int64_t{2}));
    answer(element, "AXEnabled", CFValue(std::int64_t{1}));
    answer(element, "AXNumberOfCharacters", CFValue(true));

    EXPECT_FALSE(AE::title(element));
    auto untyped = AE::attributeValue(element, "AXTitle");
    ASSERT_TRUE(untyped);
    EXPECT_EQ(*untyped->object(), CFValue(std::int64_t{7}));
    EXPECT_FALSE(AE::position(element));
    EXPECT_FALSE(AE::size(element));
    EXPECT_EQ(AE::attributeValue(element, "AXSize")->kind(), Kind::object);
    EXPECT_FALSE(AE::isMinimized(element));
    EXPECT_EQ(AE::isEnabled(element), true);
    EXPECT_FALSE(AE::value(element, AE::Attributes::numberOfCharacters));

    // Missing and unsupported attributes read as nothing; the untyped form with its code tells them apart.
    AXError error = kAXErrorSuccess;
    EXPECT_FALSE(AE::attributeValue(element, "AXDescription", error));
    EXPECT_EQ(error, kAXErrorAttributeUnsupported);
    EXPECT_FALSE(AE::elementValue(windowElement("One"), "AXDocument", error));
    EXPECT_EQ(error, kAXErrorFailure);
}

TEST_F(AXUIElement, SelectedTextRangesKeepOnlyRanges) {
    auto element = customElement();
    EXPECT_TRUE(AE::value(element, AE::Attributes::selectedTextRanges).empty());
    answer(element, "AXSelectedTextRanges", CFValue(CFValue::Array{container(CGPointMake(1, 2))}));
    EXPECT_TRUE(AE::value(element, AE::Attributes::selectedTextRanges).empty());
    answer(element, "AXSelectedTextRanges",
           CFValue(CFValue::Array{container(CFRange{1, 2}), CFValue("x"), container(CFRange{4, 0})}));
    auto ranges = AE::value(element, AE::Attributes::selectedTextRanges);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], (CFRange{1, 2}));
    EXPECT_EQ(ranges[1], (CFRange{4, 0}));
}

TEST_F(AXUIElement, WindowListsKeepTheFirstOfEachElement) {
    auto behaviour = machine->accessibilityBehaviour(editor);
    behaviour.repeatsWindowsInList = true;
    machine->setAccessibilityBehaviour(editor, behaviour);
    AXError error = kAXErrorFailure;
    auto windows = AE::windows(app, error);
    ASSERT_TRUE(windows);
    EXPECT_EQ(error, kAXErrorSuccess);
    ASSERT_EQ(windows->size(), 2u);
    EXPECT_TRUE(CFEqual((*windows)[0], windowElement("One")));
    EXPECT_TRUE(CFEqual((*windows)[1], windowElement("Two")));

    machine->setAccessibilityAttribute(editor, ::AXUIElement::applicationElementID, "AXWindows", CFValue(CFValue::Array{}));
    error = kAXErrorFailure;
    windows = AE::windows(app, error);
    ASSERT_TRUE(windows);
    EXPECT_TRUE(windows->empty());
    EXPECT_EQ(error, kAXErrorSuccess);

    machine->killProcess(editor);
    EXPECT_FALSE(AE::windows(app, error));
    EXPECT_EQ(error, kAXErrorInvalidUIElement);
}

TEST_F(AXUIElement, AFrameNeedsBothValuesAndSkipsTheSizeWithoutAPosition) {
    auto element = customElement();
    answer(element, "AXPosition", container(CGPointMake(5, 6)));
    EXPECT_FALSE(AE::frame(element));
    auto before = machine->accessibilityRequestCount(editor);
    EXPECT_FALSE(AE::frame(customElement()));
    EXPECT_EQ(machine->accessibilityRequestCount(editor), before + 1);
    EXPECT_EQ(AE::frame(windowElement("One")), CGRectMake(100, 100, 600, 400));
}

TEST_F(AXUIElement, WritesWrapGeometryByTheValuesType) {
    auto element = customElement({{"AXAnything", CFValue(false)}, {"AXFlag", CFValue(false)}});
    EXPECT_EQ(AE::setAttributeValue(element, "AXAnything", CGSizeMake(3, 4)), kAXErrorSuccess);
    EXPECT_EQ(AE::setAttributeValue(element, "AXFlag", CFValue(true)), kAXErrorSuccess);
    EXPECT_EQ(AE::setAttributeValue(element, "AXFlag", AE::AXErrorCode(kAXErrorNoValue)), kAXErrorSuccess);
    auto writes = machine->accessibilityWrites();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(AXValueGetType(AXValueFromCFValue(*writes[0].value)), kAXValueCGSizeType);
    EXPECT_EQ(*writes[1].value, CFValue(true));
    EXPECT_EQ(AXValueGetType(AXValueFromCFValue(*writes[2].value)), kAXValueAXErrorType);

    auto window = windowElement("One");
    EXPECT_EQ(AE::setPosition(window, CGPointMake(10, 30)), kAXErrorSuccess);
    EXPECT_EQ(AE::setSize(window, CGSizeMake(700, 500)), kAXErrorSuccess);
    EXPECT_EQ(machine->window(this->window("One"))->bounds, CGRectMake(10, 30, 700, 500));
    EXPECT_EQ(AE::setTitle(window, "Other"), kAXErrorAttributeUnsupported);
    EXPECT_EQ(AE::press(window), kAXErrorActionUnsupported);
    EXPECT_EQ(AE::raise(window), kAXErrorSuccess);
}

TEST_F(AXUIElement, APidIsAbsentWhenThePlatformCannotTell) {
    EXPECT_EQ(AE::pid(app), editor);
    AXError error = kAXErrorSuccess;
    EXPECT_FALSE(AE::pid(AXUIElementCreateSystemWide()));
    EXPECT_EQ(AE::pid(AXUIElementCreateSystemWide(), error), 0);
    EXPECT_NE(error, kAXErrorSuccess);
}

TEST_F(AXUIElement, SettableNamesAreThoseTheElementAcceptsAndNoneOfAGoneElement) {
    auto names = AE::settableAttributeNames(windowElement("One"));
    EXPECT_EQ(names, (std::vector<std::string>{"AXFocused", "AXFullScreen", "AXMain", "AXMinimized", "AXPosition",
                                               "AXSize"}));
    auto gone = windowElement("One");
    machine->closeWindow(window("One"));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(AE::settableAttributeNames(gone).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "AXUIElementCopyAttributeNames failed: -25202\n");
}

TEST_F(AXUIElement, ListsCountsActionsAndSeveralValuesAtOnce) {
    auto one = windowElement("One");
    EXPECT_EQ(AE::attributeValueCount(app, "AXWindows"), 2);
    auto tail = AE::attributeValues(app, "AXWindows", 1, 5);
    ASSERT_TRUE(tail);
    ASSERT_EQ(tail->size(), 1u);
    EXPECT_TRUE(CFEqual((*tail)[0]->element(), windowElement("Two")));
    AXError error = kAXErrorSuccess;
    EXPECT_EQ(AE::attributeValueCount(one, "AXTitle", error), 0);
    EXPECT_EQ(error, kAXErrorIllegalArgument);
    EXPECT_EQ(AE::actionNames(one), std::vector<std::string>{"AXRaise"});
    EXPECT_EQ(AE::actionDescription(one, "AXRaise"), "raise");
    EXPECT_FALSE(AE::actionDescription(one, "AXPress", error));
    EXPECT_EQ(error, kAXErrorActionUnsupported);
    EXPECT_TRUE(AE::isAttributeSettable(one, "AXPosition"));
    EXPECT_FALSE(AE::isAttributeSettable(one, "AXTitle"));

    // Raw values: geometry stays in its container.
    auto values = AE::multipleAttributeValues(one, {"AXTitle", "AXPosition"}, 0);
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 2u);
    EXPECT_EQ((*values)[0], CFValue("One"));
    EXPECT_EQ(AXValueGetType(AXValueFromCFValue((*values)[1])), kAXValueCGPointType);

    auto element = customElement();
    answer(element, "AXStringForRange", CFValue("text"));
    EXPECT_EQ(*AE::parameterizedAttributeValue(element, "AXStringForRange", CFValueCreate(container(CFRange{0, 4}))),
              CFValue("text"));
}

} // namespace AXElementAccessTests
} // namespace AccessibilityElementTesting
