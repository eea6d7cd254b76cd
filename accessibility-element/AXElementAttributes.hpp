/*
 * Pairs attribute names with C++ types so that the compiler picks how a value is read. Apart from
 * two raw names, the constants in Attributes are small tag structs around a name, and the struct's
 * type selects the `value` overload and with it the return type. The accessors further down offer
 * a set of these reads as plain functions, while setters and actions go the other way and report
 * an AXError. A failed read has three shapes: an empty optional, a null element or, for range
 * lists, an empty vector.
 */
#pragma once

#include "accessibility-element/AXElementAccess.hpp"

#include <optional>
#include <string>
#include <vector>

// The attribute vocabulary, each name with the kind its value must have, and the typed reads, setters and named
// actions over it. A typed read copies the attribute, converts it and keeps it only when it is of the attribute's
// kind: a missing or unsupported attribute, a gone element, a refused or timed-out call and a value of another
// kind all read as nothing.
namespace AccessibilityElement {

struct TextAttribute {
    // Borrowed, not owned: the pointer must outlive the tag and its copies. String literals do,
    // which is why tags can be constexpr and passed by value.
    const char* name;
};
// A platform Boolean, or a number 0 or 1.
struct BooleanAttribute {
    const char* name;
};
// Point and size both hold two numbers but are separate kinds, so a size found under a point
// attribute reads as nothing instead of being reinterpreted.
struct PointAttribute {
    const char* name;
};
struct SizeAttribute {
    const char* name;
};
struct RangeAttribute {
    const char* name;
};
// A list of range containers; members of other kinds are skipped.
struct RangeListAttribute {
    const char* name;
};
// A platform number.
struct NumberAttribute {
    const char* name;
};
// One element. Its absence is a null reference, not an empty optional.
struct ElementAttribute {
    const char* name;
};
// A platform array whose every member is an element.
struct ElementListAttribute {
    const char* name;
};
// No check: the converted value as it is.
struct UntypedAttribute {
    const char* name;
};

// The overloads differ in their last parameter because C++ cannot overload on the return type
// alone. Changing the tag type of a constant therefore changes the type of every `value` call that
// uses it.
std::optional<std::string> value(const AXUIElementRef& element, TextAttribute attribute);
// The optional says whether a flag was read, and the bool inside says what it was. A number 1
// gives true and 0 gives false, while 2 gives nothing.
std::optional<bool> value(const AXUIElementRef& element, BooleanAttribute attribute);
std::optional<CGPoint> value(const AXUIElementRef& element, PointAttribute attribute);
std::optional<CGSize> value(const AXUIElementRef& element, SizeAttribute attribute);
std::optional<CFRange> value(const AXUIElementRef& element, RangeAttribute attribute);
// Never nothing: an absent or unusable value is the empty list.
std::vector<CFRange> value(const AXUIElementRef& element, RangeListAttribute attribute);
// The number stays a CFValue, so the caller chooses the numeric type and handles a conversion that
// does not fit.
std::optional<CFValue> value(const AXUIElementRef& element, NumberAttribute attribute);
AXUIElementRef value(const AXUIElementRef& element, ElementAttribute attribute);
// One member of another kind spoils the whole list: two elements and a string read as nothing. The
// range list differs, as it would skip the string and keep the rest.
std::optional<std::vector<AXUIElementRef>> value(const AXUIElementRef& element, ElementListAttribute attribute);
// The result carries its own kind, which the caller has to check before using the contents.
std::optional<AccessibilityValue> value(const AXUIElementRef& element, UntypedAttribute attribute);

namespace Attributes {
// The two names the layer declares itself; every other is the platform's.
inline constexpr const char* fullScreen = "AXFullScreen";
// A plain string and not a tag, so it does not convert to any attribute struct and cannot be
// handed to `value` as it is.
inline constexpr const char* enhancedUserInterface = "AXEnhancedUserInterface";

// Several constants here share a name with an accessor of the enclosing namespace, such as title,
// position and window. Keep the `Attributes::` qualifier: a using-directive would make the bare
// names ambiguous.
inline constexpr TextAttribute title{"AXTitle"};
inline constexpr TextAttribute role{"AXRole"};
inline constexpr TextAttribute subrole{"AXSubrole"};
inline constexpr TextAttribute roleDescription{"AXRoleDescription"};
inline constexpr TextAttribute help{"AXHelp"};
// What AXValue holds depends on the element. A text field has a string there, but a slider has a
// number, which this tag reads as nothing; `UntypedAttribute{"AXValue"}` accepts both.
inline constexpr TextAttribute valueText{"AXValue"};
inline constexpr TextAttribute valueDescription{"AXValueDescription"};
inline constexpr TextAttribute placeholderValue{"AXPlaceholderValue"};
inline constexpr TextAttribute orientation{"AXOrientation"};
inline constexpr TextAttribute description{"AXDescription"};
inline constexpr TextAttribute selectedText{"AXSelectedText"};

inline constexpr BooleanAttribute minimized{"AXMinimized"};
// The plain names fullScreen and enhancedUserInterface belong to the raw strings above, so the
// tags over them end in Flag and reuse those strings.
inline constexpr BooleanAttribute enhancedUserInterfaceFlag{enhancedUserInterface};
inline constexpr BooleanAttribute fullScreenFlag{fullScreen};
inline constexpr BooleanAttribute enabled{"AXEnabled"};
inline constexpr BooleanAttribute elementBusy{"AXElementBusy"};
// Asked of a window, whereas mainWindow below is asked of the application and gives the window
// itself.
inline constexpr BooleanAttribute isMain{"AXMain"};
inline constexpr BooleanAttribute modal{"AXModal"};
// Hidden and frontmost describe a whole application, so they are read from an application element
// and not from one of its windows.
inline constexpr BooleanAttribute hidden{"AXHidden"};
inline constexpr BooleanAttribute frontmost{"AXFrontmost"};
inline constexpr BooleanAttribute edited{"AXEdited"};

// Screen coordinates with the origin at the top left of the primary display and y growing
// downwards, unlike AppKit's own window frames, which start at the bottom left.
inline constexpr PointAttribute position{"AXPosition"};
inline constexpr SizeAttribute size{"AXSize"};

// A range of length 0 is a valid answer: it is the insertion point with nothing selected. Test the
// optional, not the length, to learn whether the read worked.
inline constexpr RangeAttribute selectedTextRange{"AXSelectedTextRange"};
inline constexpr RangeAttribute visibleCharacterRange{"AXVisibleCharacterRange"};
inline constexpr RangeAttribute sharedCharacterRange{"AXSharedCharacterRange"};
// Since this read has no separate failure result, an empty list can mean either no ranges or no
// usable value.
inline constexpr RangeListAttribute selectedTextRanges{"AXSelectedTextRanges"};

inline constexpr NumberAttribute numberOfCharacters{"AXNumberOfCharacters"};

inline constexpr ElementAttribute parent{"AXParent"};
inline constexpr ElementAttribute window{"AXWindow"};
inline constexpr ElementAttribute topLevelUIElement{"AXTopLevelUIElement"};
// Windows need not have each of these buttons, so null is an ordinary answer here and not a sign
// that the window is gone.
inline constexpr ElementAttribute closeButton{"AXCloseButton"};
inline constexpr ElementAttribute zoomButton{"AXZoomButton"};
inline constexpr ElementAttribute minimizeButton{"AXMinimizeButton"};
inline constexpr ElementAttribute fullScreenButton{"AXFullScreenButton"};
inline constexpr ElementAttribute proxy{"AXProxy"};
inline constexpr ElementAttribute growArea{"AXGrowArea"};
inline constexpr ElementAttribute defaultButton{"AXDefaultButton"};
inline constexpr ElementAttribute cancelButton{"AXCancelButton"};
inline constexpr ElementAttribute menuBar{"AXMenuBar"};
// The main and focused windows can differ, for instance while a panel has the keyboard focus, so
// one does not stand in for the other.
inline constexpr ElementAttribute mainWindow{"AXMainWindow"};
inline constexpr ElementAttribute focusedWindow{"AXFocusedWindow"};
inline constexpr ElementAttribute focusedUIElement{"AXFocusedUIElement"};
inline constexpr ElementAttribute extrasMenuBar{"AXExtrasMenuBar"};
inline constexpr ElementAttribute incrementor{"AXIncrementor"};
// The date and time fields are elements, not numbers. Getting the hour takes two reads: this one
// for the field, then one for that field's own value.
inline constexpr ElementAttribute hourField{"AXHourField"};
inline constexpr ElementAttribute minuteField{"AXMinuteField"};
inline constexpr ElementAttribute secondField{"AXSecondField"};
inline constexpr ElementAttribute ampmField{"AXAMPMField"};
inline constexpr ElementAttribute dayField{"AXDayField"};
inline constexpr ElementAttribute monthField{"AXMonthField"};
inline constexpr ElementAttribute yearField{"AXYearField"};
inline constexpr ElementAttribute searchButton{"AXSearchButton"};
inline constexpr ElementAttribute clearButton{"AXClearButton"};

// Child lists are snapshots. The application may add or destroy elements after the copy, so a
// member can already be gone when it is used.
inline constexpr ElementListAttribute children{"AXChildren"};
inline constexpr ElementListAttribute selectedChildren{"AXSelectedChildren"};
inline constexpr ElementListAttribute visibleChildren{"AXVisibleChildren"};
inline constexpr ElementListAttribute sharedTextUIElements{"AXSharedTextUIElements"};
inline constexpr ElementListAttribute sharedFocusElements{"AXSharedFocusElements"};
inline constexpr ElementListAttribute contents{"AXContents"};
inline constexpr ElementListAttribute visibleColumns{"AXVisibleColumns"};
inline constexpr ElementListAttribute selectedColumns{"AXSelectedColumns"};

// From here on the tags fix no kind. A minimum may arrive as an integer or a floating-point
// number, so callers look at the kind first.
inline constexpr UntypedAttribute minValue{"AXMinValue"};
inline constexpr UntypedAttribute maxValue{"AXMaxValue"};
inline constexpr UntypedAttribute valueIncrement{"AXValueIncrement"};
inline constexpr UntypedAttribute allowedValues{"AXAllowedValues"};
inline constexpr UntypedAttribute insertionPointLineNumber{"AXInsertionPointLineNumber"};
inline constexpr UntypedAttribute menuItemCmdChar{"AXMenuItemCmdChar"};
inline constexpr UntypedAttribute menuItemCmdVirtualKey{"AXMenuItemCmdVirtualKey"};
inline constexpr UntypedAttribute menuItemCmdGlyph{"AXMenuItemCmdGlyph"};
inline constexpr UntypedAttribute menuItemCmdModifiers{"AXMenuItemCmdModifiers"};
inline constexpr UntypedAttribute menuItemMarkChar{"AXMenuItemMarkChar"};
inline constexpr UntypedAttribute menuItemPrimaryUIElement{"AXMenuItemPrimaryUIElement"};
inline constexpr UntypedAttribute valueWraps{"AXValueWraps"};
// Element lists such as tabs and rows also come back as a general AccessibilityValue here, not as
// the vector that an ElementListAttribute yields.
inline constexpr UntypedAttribute tabs{"AXTabs"};
inline constexpr UntypedAttribute titleUIElement{"AXTitleUIElement"};
inline constexpr UntypedAttribute horizontalScrollBar{"AXHorizontalScrollBar"};
inline constexpr UntypedAttribute verticalScrollBar{"AXVerticalScrollBar"};
inline constexpr UntypedAttribute overflowButton{"AXOverflowButton"};
inline constexpr UntypedAttribute filename{"AXFilename"};
// Read without the Boolean rule, so a flag sent as the number 1 is not turned into true as it
// would be for a BooleanAttribute.
inline constexpr UntypedAttribute expanded{"AXExpanded"};
inline constexpr UntypedAttribute selected{"AXSelected"};
inline constexpr UntypedAttribute splitters{"AXSplitters"};
inline constexpr UntypedAttribute nextContents{"AXNextContents"};
inline constexpr UntypedAttribute document{"AXDocument"};
inline constexpr UntypedAttribute decrementButton{"AXDecrementButton"};
inline constexpr UntypedAttribute incrementButton{"AXIncrementButton"};
inline constexpr UntypedAttribute previousContents{"AXPreviousContents"};
inline constexpr UntypedAttribute columnTitles{"AXColumnTitles"};
inline constexpr UntypedAttribute labelUIElements{"AXLabelUIElements"};
inline constexpr UntypedAttribute labelValue{"AXLabelValue"};
inline constexpr UntypedAttribute shownMenuUIElement{"AXShownMenuUIElement"};
inline constexpr UntypedAttribute servesAsTitleForUIElements{"AXServesAsTitleForUIElements"};
inline constexpr UntypedAttribute linkedUIElements{"AXLinkedUIElements"};
inline constexpr UntypedAttribute rows{"AXRows"};
inline constexpr UntypedAttribute visibleRows{"AXVisibleRows"};
inline constexpr UntypedAttribute selectedRows{"AXSelectedRows"};
inline constexpr UntypedAttribute columns{"AXColumns"};
inline constexpr UntypedAttribute sortDirection{"AXSortDirection"};
inline constexpr UntypedAttribute index{"AXIndex"};
inline constexpr UntypedAttribute disclosing{"AXDisclosing"};
inline constexpr UntypedAttribute disclosedRows{"AXDisclosedRows"};
inline constexpr UntypedAttribute disclosedByRow{"AXDisclosedByRow"};
inline constexpr UntypedAttribute disclosureLevel{"AXDisclosureLevel"};
inline constexpr UntypedAttribute matteHole{"AXMatteHole"};
inline constexpr UntypedAttribute matteContentUIElement{"AXMatteContentUIElement"};
inline constexpr UntypedAttribute markerUIElements{"AXMarkerUIElements"};
inline constexpr UntypedAttribute units{"AXUnits"};
inline constexpr UntypedAttribute unitDescription{"AXUnitDescription"};
inline constexpr UntypedAttribute markerType{"AXMarkerType"};
inline constexpr UntypedAttribute markerTypeDescription{"AXMarkerTypeDescription"};
inline constexpr UntypedAttribute isApplicationRunning{"AXIsApplicationRunning"};
inline constexpr UntypedAttribute rowCount{"AXRowCount"};
inline constexpr UntypedAttribute columnCount{"AXColumnCount"};
inline constexpr UntypedAttribute orderedByRow{"AXOrderedByRow"};
inline constexpr UntypedAttribute warningValue{"AXWarningValue"};
inline constexpr UntypedAttribute criticalValue{"AXCriticalValue"};
inline constexpr UntypedAttribute selectedCells{"AXSelectedCells"};
inline constexpr UntypedAttribute visibleCells{"AXVisibleCells"};
inline constexpr UntypedAttribute rowHeaderUIElements{"AXRowHeaderUIElements"};
inline constexpr UntypedAttribute columnHeaderUIElements{"AXColumnHeaderUIElements"};
inline constexpr UntypedAttribute rowIndexRange{"AXRowIndexRange"};
inline constexpr UntypedAttribute columnIndexRange{"AXColumnIndexRange"};
inline constexpr UntypedAttribute horizontalUnits{"AXHorizontalUnits"};
inline constexpr UntypedAttribute verticalUnits{"AXVerticalUnits"};
inline constexpr UntypedAttribute horizontalUnitDescription{"AXHorizontalUnitDescription"};
inline constexpr UntypedAttribute verticalUnitDescription{"AXVerticalUnitDescription"};
inline constexpr UntypedAttribute handles{"AXHandles"};
inline constexpr UntypedAttribute text{"AXText"};
inline constexpr UntypedAttribute visibleText{"AXVisibleText"};
inline constexpr UntypedAttribute isEditable{"AXIsEditable"};
inline constexpr UntypedAttribute identifier{"AXIdentifier"};
inline constexpr UntypedAttribute alternateUIVisible{"AXAlternateUIVisible"};
// Parameterized attributes, read here without a parameter; `parameterizedAttributeValue` passes one.
inline constexpr UntypedAttribute lineForIndex{"AXLineForIndex"};
// With a parameter, this takes a line number and answers with a range, while AXLineForIndex goes
// from a character index to a line.
inline constexpr UntypedAttribute rangeForLine{"AXRangeForLine"};
inline constexpr UntypedAttribute stringForRange{"AXStringForRange"};
inline constexpr UntypedAttribute rangeForPosition{"AXRangeForPosition"};
inline constexpr UntypedAttribute rangeForIndex{"AXRangeForIndex"};
inline constexpr UntypedAttribute boundsForRange{"AXBoundsForRange"};
inline constexpr UntypedAttribute rtfForRange{"AXRTFForRange"};
inline constexpr UntypedAttribute attributedStringForRange{"AXAttributedStringForRange"};
inline constexpr UntypedAttribute styleRangeForIndex{"AXStyleRangeForIndex"};
// The parameter is a pair in the order column, then row.
inline constexpr UntypedAttribute cellForColumnAndRow{"AXCellForColumnAndRow"};
inline constexpr UntypedAttribute layoutPointForScreenPoint{"AXLayoutPointForScreenPoint"};
inline constexpr UntypedAttribute layoutSizeForScreenSize{"AXLayoutSizeForScreenSize"};
inline constexpr UntypedAttribute screenPointForLayoutPoint{"AXScreenPointForLayoutPoint"};
inline constexpr UntypedAttribute screenSizeForLayoutSize{"AXScreenSizeForLayoutSize"};
} // namespace Attributes

// MARK: The accessors the rest of the system calls

std::optional<std::string> role(const AXUIElementRef& element);
std::optional<std::string> subrole(const AXUIElementRef& element);
std::optional<std::string> title(const AXUIElementRef& element);
// Testing the result directly asks whether the flag could be read: a window that reports false
// still gives an optional that tests true. Compare with true or use value_or.
std::optional<bool> isMinimized(const AXUIElementRef& element);
std::optional<bool> enhancedUserInterface(const AXUIElementRef& element);
std::optional<bool> isFullScreen(const AXUIElementRef& element);
std::optional<bool> isEnabled(const AXUIElementRef& element);
std::optional<CGPoint> position(const AXUIElementRef& element);
std::optional<CGSize> size(const AXUIElementRef& element);
// Null at the top of the tree and also after a failed call, so a walk upwards that stops here has
// not proved that it reached the root.
AXUIElementRef parent(const AXUIElementRef& element);
std::optional<std::vector<AXUIElementRef>> children(const AXUIElementRef& element);
AXUIElementRef window(const AXUIElementRef& element);
// May differ from `window`: for something inside a sheet, the top-level element can be the sheet
// and not the window under it.
AXUIElementRef topLevelElement(const AXUIElementRef& element);
AXUIElementRef closeButton(const AXUIElementRef& element);
AXUIElementRef minimizeButton(const AXUIElementRef& element);
AXUIElementRef fullScreenButton(const AXUIElementRef& element);
AXUIElementRef focusedWindow(const AXUIElementRef& element);
// Unchecked because its tag is untyped, so the caller must confirm that it holds text.
std::optional<AccessibilityValue> document(const AXUIElementRef& element);
// "AXWindows" in the platform's order, each element once (the first occurrence stays); an empty list for an empty
// array. The code of the copy is written unchanged.
std::optional<std::vector<AXUIElementRef>> windows(const AXUIElementRef& element);
// The code separates two kinds of nothing: with kAXErrorSuccess the copy worked but its value was
// unusable, while any other code means the copy itself failed.
std::optional<std::vector<AXUIElementRef>> windows(const AXUIElementRef& element, AXError& error);
// Position and size; the size is not read when the position is missing.
std::optional<CGRect> frame(const AXUIElementRef& element);

// MARK: Setters and actions

AXError setPosition(const AXUIElementRef& element, CGPoint position);
// Position and size are set by separate calls, so a frame change is not atomic. The application
// may also settle on another size than the one asked for; read it back when the exact result
// matters.
AXError setSize(const AXUIElementRef& element, CGSize size);
AXError setMinimized(const AXUIElementRef& element, bool minimized);
// Applies to an application element, while minimizing and full screen apply to a window.
AXError setHidden(const AXUIElementRef& element, bool hidden);
// Success means the request was accepted. The transition is animated, so a read straight
// afterwards can still show the old state.
AXError setFullScreen(const AXUIElementRef& element, bool fullScreen);
AXError setEnhancedUserInterface(const AXUIElementRef& element, bool enabled);
AXError setTitle(const AXUIElementRef& element, const std::string& title);

// An action can take effect and still return kAXErrorCannotComplete, for example when it opens a
// menu that keeps the application busy past the timeout. Repeating it on that code alone may act
// twice.
AXError press(const AXUIElementRef& element);
// The element decides the step, and one that lacks the action answers with an error code.
AXError increment(const AXUIElementRef& element);
AXError decrement(const AXUIElementRef& element);
AXError confirm(const AXUIElementRef& element);
AXError cancel(const AXUIElementRef& element);
AXError showAlternateUI(const AXUIElementRef& element);
AXError showDefaultUI(const AXUIElementRef& element);
// Reorders the window among those of its application and does not by itself make that application
// active.
AXError raise(const AXUIElementRef& element);
AXError showMenu(const AXUIElementRef& element);
AXError pick(const AXUIElementRef& element);

} // namespace AccessibilityElement
