/*
 * Checks the rules that decide which windows the program may manage, against a simulated Mac. The
 * window tests build or change windows through the simulator, look the accessibility element up
 * again by window title, and then ask the predicate, which judges the simulated state as it is at
 * that moment. A table covers the manageability decision one property at a time. Separate tests
 * cover the set of visible on-screen windows, the excluded bundle identifiers and the windows
 * singled out by their title bar buttons.
 */
#include "AXUIElementFixture.hpp"

#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "WindowTools/Accessibility/AXUIElement+Manageable.hpp"

namespace WindowToolsTesting {
namespace AXUIElementManageableTests {

namespace WT = WindowTools;

// Each row gets its own window of the editor and says what is special about it. The bundle
// identifier is passed to the predicate as an argument, so a row can stand for the Dock or an
// extension although the editor still owns the window.
TEST_F(AXUIElement, DecidesWhichWindowsAreManageable) {
    using Setup = std::function<void(Simulator::WindowID, Simulator::ElementID)>;
    // The second desktop of display 1 is needed further down, so the simulated display must have
    // at least two.
    auto desktops = machine->spaces(1);
    // Builds a step that gives the window a subrole and sets whether it is minimised. The returned
    // closure outlives this call, so it copies name and minimized instead of referring to them.
    auto subrole = [this](const char* name, bool minimized) -> Setup {
        return [this, name, minimized](Simulator::WindowID id, Simulator::ElementID) {
            Simulator::WindowAccessibility facts;
            facts.subrole = name;
            machine->setWindowAccessibility(id, facts);
            machine->setWindowMinimized(id, minimized);
        };
    };
    // Builds a step that fixes the answer to one attribute of the element, leaving the other
    // attributes as they are.
    auto answer = [this](const char* attribute, CFValue value) -> Setup {
        return [this, attribute, value](Simulator::WindowID, Simulator::ElementID element) {
            machine->setAccessibilityAttribute(editor, element, attribute, value);
        };
    };
    struct Case {
        const char* name;
        std::string bundleIdentifier;
        CGSize size;
        Setup setup;
        bool manageable;
    };
    const std::string editorID = "com.example.editor";
    // The size rows test each dimension by itself: 52 by 52 passes, while 51 by 400 and 400 by 51
    // fail, so one side below 52 is enough to reject a window.
    const Case cases[] = {
        {"a visible standard window", editorID, CGSizeMake(600, 400), nullptr, true},
        {"this program's own", Foundation::Bundle::main().bundleIdentifier().value_or(""), CGSizeMake(600, 400),
         nullptr, false},
        {"the Dock's", "com.apple.dock", CGSizeMake(600, 400), nullptr, false},
        {"an extension's", "com.example.share.extension", CGSizeMake(600, 400), nullptr, false},
        {"52 by 52", editorID, CGSizeMake(52, 52), nullptr, true},
        {"51 wide", editorID, CGSizeMake(51, 400), nullptr, false},
        {"51 high", editorID, CGSizeMake(400, 51), nullptr, false},
        {"modal", editorID, CGSizeMake(600, 400), answer("AXModal", CFValue(true)), false},
        {"modal unreadable", editorID, CGSizeMake(600, 400),
         [this](Simulator::WindowID, Simulator::ElementID element) {
             // A failed reading does not count as modal: the row above answers true and is
             // rejected, this one answers with an error and is accepted.
             machine->setAccessibilityAttributeError(editor, element, "AXModal", kAXErrorCannotComplete);
         },
         true},
        {"hidden on a desktop shown now", editorID, CGSizeMake(600, 400),
         [this](Simulator::WindowID id, Simulator::ElementID) { machine->setWindowOrderedIn(id, false); }, false},
        {"hidden, of the compatibility helper", "com.codeweavers.CrossOverHelper.wine", CGSizeMake(600, 400),
         [this](Simulator::WindowID id, Simulator::ElementID) { machine->setWindowOrderedIn(id, false); }, true},
        {"minimised", editorID, CGSizeMake(600, 400),
         [this](Simulator::WindowID id, Simulator::ElementID) { machine->setWindowMinimized(id, true); }, true},
        {"on a desktop no display shows", editorID, CGSizeMake(600, 400),
         [&](Simulator::WindowID id, Simulator::ElementID) { machine->setWindowSpaces(id, {desktops[1].id}); }, true},
        {"on no desktop", editorID, CGSizeMake(600, 400),
         [this](Simulator::WindowID id, Simulator::ElementID) { machine->setWindowSpaces(id, {}); }, false},
        {"transparent", editorID, CGSizeMake(600, 400),
         [this](Simulator::WindowID id, Simulator::ElementID) { machine->setWindowAlpha(id, 0); }, false},
        {"above the ordinary layer", editorID, CGSizeMake(600, 400),
         [this](Simulator::WindowID id, Simulator::ElementID) { machine->setWindowLevel(id, kCGFloatingWindowLevel); },
         false},
        {"a layout area", editorID, CGSizeMake(600, 400),
         [&](Simulator::WindowID id, Simulator::ElementID element) {
             // The made-up subrole keeps this row from passing as a standard window, so it is the
             // role set next that gets it accepted.
             subrole("AXWhatever", false)(id, element);
             machine->setAccessibilityAttribute(editor, element, "AXRole", CFValue("AXLayoutArea"));
         },
         true},
        {"a floating panel", editorID, CGSizeMake(600, 400), subrole("AXFloatingWindow", false), false},
        {"a dialog", editorID, CGSizeMake(600, 400), subrole("AXDialog", false), false},
        {"a minimised dialog of the application", editorID, CGSizeMake(600, 400), subrole("AXDialog", true), true},
        {"without a subrole", editorID, CGSizeMake(600, 400),
         [this](Simulator::WindowID, Simulator::ElementID element) {
             // A missing subrole is no ground for rejection, unlike the floating and dialog
             // subroles above.
             machine->setAccessibilityAttributeError(editor, element, "AXSubrole", kAXErrorNoValue);
         },
         true},
    };
    for (const auto& entry : cases) {
        // The row's name becomes the window title, by which the element is found again below, so
        // names must be unique among the open windows.
        auto id = machine->createWindow(editor, Simulator::WindowSpec::titled(entry.name, CGRect{{200, 300}, entry.size}));
        auto element = *machine->windowElement(id);
        // A row with nullptr holds an empty std::function, and calling that would throw.
        if (entry.setup) {
            entry.setup(id, element);
        }
        EXPECT_EQ(WT::isManageableWindow(entry.bundleIdentifier, windowElement(entry.name)), entry.manageable)
            << entry.name;
        // Closing the window keeps a row's settings from reaching the rows after it.
        machine->closeWindow(id);
    }
    // This overload gets no bundle identifier, so the owner has to come from the element itself.
    EXPECT_TRUE(WT::isManageableWindow(windowElement("Main")));
}

// Both windows have the same owner and frame and differ from each other in alpha and level alone.
// The untouched main window shows that the set is not simply empty.
TEST_F(AXUIElement, TheOnScreenSetLeavesOutTransparentAndRaisedWindows) {
    auto clear = machine->createWindow(editor, Simulator::WindowSpec::titled("Clear", CGRectMake(0, 200, 100, 100)));
    auto floating = machine->createWindow(editor, Simulator::WindowSpec::titled("Float", CGRectMake(0, 200, 100, 100)));
    machine->setWindowAlpha(clear, 0);
    machine->setWindowLevel(floating, kCGFloatingWindowLevel);
    // Taken after both changes, because the result is a set of numbers that later changes to the
    // windows do not update.
    auto visible = WT::visibleOnScreenWindowIDs();
    EXPECT_TRUE(visible.count(window("Main")));
    EXPECT_FALSE(visible.count(clear));
    EXPECT_FALSE(visible.count(floating));
}

TEST_F(AXUIElement, TheExcludedIdentifiersAreFixedAndExtensionsAreExcluded) {
    const auto& excluded = WT::excludedBundleIdentifiers();
    // The exact count makes any addition or removal fail here, so a change to the list has to be
    // made in both places.
    EXPECT_EQ(excluded.size(), 29u);
    EXPECT_TRUE(excluded.count("iordv.Droppy"));
    // The identifier must end in ".extension": one more letter, as in the next line, and it no
    // longer matches. Listed identifiers match as a whole, so a longer one that begins with the
    // Dock's is not excluded.
    EXPECT_TRUE(WT::isExcludedBundleIdentifier("com.apple.Safari.extension"));
    EXPECT_FALSE(WT::isExcludedBundleIdentifier("com.apple.Safari.extensions"));
    EXPECT_FALSE(WT::isExcludedBundleIdentifier("com.apple.dock.other"));
}

TEST_F(AXUIElement, SpecialCaseWindowsAreToldByTheirTitleBarButtons) {
    auto chrome = launchWithWindow("com.google.Chrome", "Browser");
    auto adobe = launchWithWindow("com.adobe.Photoshop", "Canvas");
    auto main = windowElement("Main");
    auto finder = pidOf("com.apple.finder");
    machine->createWindow(finder, Simulator::WindowSpec::titled("Home", CGRectMake(300, 300, 500, 400)));
    auto home = windowElement("Home");
    // With nothing changed yet, the owner makes the difference: the Chrome and Finder windows are
    // special, those of the editor and Adobe are not.
    EXPECT_FALSE(WT::isSpecialCaseWindow(main));
    EXPECT_TRUE(WT::isSpecialCaseWindow(chrome));
    EXPECT_TRUE(WT::isSpecialCaseWindow(home));
    EXPECT_FALSE(WT::isSpecialCaseWindow(adobe));

    // The windows here belong to different processes, and the simulator wants the owner's process
    // number along with the element number.
    auto pid = [](const AXUIElementRef& element) { return element->pid(); };
    // Starts from default facts on every call and replaces the window's earlier ones, so changes
    // from two calls do not add up.
    auto facts = [&](const AXUIElementRef& element, auto change) {
        Simulator::WindowAccessibility accessibility;
        change(accessibility);
        CGWindowID number = 0;
        _AXUIElementGetWindow(element, &number);
        machine->setWindowAccessibility(number, accessibility);
    };
    // Its size cannot be set: special whoever it belongs to, Adobe's included.
    facts(adobe, [](auto& accessibility) { accessibility.sizeSettable = false; });
    EXPECT_TRUE(WT::isSpecialCaseWindow(adobe));
    facts(main, [](auto& accessibility) { accessibility.hasCloseButton = false; });
    EXPECT_TRUE(WT::isSpecialCaseWindow(main));
    // The missing close button of the previous step is not carried over, so the disabled buttons
    // alone must make the window special.
    facts(main, [](auto& accessibility) { accessibility.buttonsEnabled = false; });
    EXPECT_TRUE(WT::isSpecialCaseWindow(main));

    // A full-screen window, or one whose close button sits well below its top, is not.
    machine->setAccessibilityAttribute(pid(chrome), chrome->elementID(), "AXFullScreen", CFValue(true));
    EXPECT_FALSE(WT::isSpecialCaseWindow(chrome));
    // Ends the full-screen state, so that the next answer depends on the position of the close
    // button.
    machine->clearAccessibilityAttribute(pid(chrome), chrome->elementID(), "AXFullScreen");
    auto close = AccessibilityElement::closeButton(chrome);
    // AXValueCreate reads the point through a pointer and copies it, which is why the point needs
    // a named variable.
    CGPoint lowered = CGPointMake(307, 320);
    machine->setAccessibilityAttribute(pid(chrome), close->elementID(), "AXPosition",
                                       CFValueWithAXValue(AXValueCreate(kAXValueCGPointType, &lowered)));
    EXPECT_FALSE(WT::isSpecialCaseWindow(chrome));
    // Without the window's own position, the distance of the button from the top cannot be worked
    // out, and the window is not taken as special.
    machine->setAccessibilityAttributeError(pid(chrome), chrome->elementID(), "AXPosition", kAXErrorCannotComplete);
    EXPECT_FALSE(WT::isSpecialCaseWindow(chrome));
}

} // namespace AXUIElementManageableTests
} // namespace WindowToolsTesting
