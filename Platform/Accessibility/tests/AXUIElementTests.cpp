/*
 * Drives the Accessibility calls against a simulated Mac loaded from a small JSON world. The
 * fixture installs a fresh machine for each test, and the calls, which take no machine argument,
 * act on that one; tests read or write through elements and compare the answers with what the
 * machine itself reports. Behaviour settings make the editor hang, answer slowly, clamp sizes or
 * ignore writes, and tests that need time to pass run as coroutines in `TestRuntime`. Window
 * elements are mostly built from the machine's own numbers, without going through the
 * application's window list.
 */
#include "Platform/Accessibility/Accessibility.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace AXUIElementTests {

using Concurrency::Task;
using Concurrency::TestRuntime;
using Simulator::Machine;


namespace {

// One display with two desktops; an editor with a window on each desktop and a minimised one.
const char* editorWorld = R"({
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "frame": [[0, 0], [1440, 900]], "menuBarHeight": 24,
     "desktops": [{"uuid": "SPACE-1"}, {"uuid": "SPACE-2"}]}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Front", "frame": [[100, 100], [600, 400]], "display": 1, "desktop": 1},
                 {"title": "Elsewhere", "frame": [[120, 120], [600, 400]], "display": 1, "desktop": 2},
                 {"title": "Folded", "frame": [[140, 140], [300, 200]], "display": 1, "desktop": 1,
                  "minimized": true}]}
  ],
  "frontmost": "com.example.editor"
})";

// Named after the type its tests exercise; the platform type is `::AXUIElement` in here.
class AXUIElement : public ::testing::Test {
protected:
    // The comma operator runs the drain first, so work left on the main actor by an earlier test
    // is done before the new machine exists. The body relies on the installation, since the
    // element calls carry no machine of their own.
    AXUIElement() : machine((Concurrency::MainActor::shared().drain(), makeMachine())), installation(machine) {
        editor = *machine->processForBundleIdentifier("com.example.editor");
        app = AXUIElementCreateApplication(editor);
    }
    // Runs before the members are destroyed, so what the test left queued still finds its machine
    // installed.
    ~AXUIElement() override { Concurrency::MainActor::shared().drain(); }

    static std::shared_ptr<Machine> makeMachine() {
        auto made = Machine::make();
        Simulator::World::load(*made, nlohmann::json::parse(editorWorld));
        return made;
    }

    // Looks a window up by its present title and throws when none has it, so a test that closes a
    // window must take its number beforehand.
    Simulator::WindowID window(const std::string& title) const {
        for (const auto& candidate : machine->windowsFrontToBack()) {
            if (candidate.title == title) {
                return candidate.id;
            }
        }
        throw std::runtime_error("no window " + title);
    }

    // Takes the number from the machine rather than from "AXWindows", and so reaches a window on
    // another desktop too.
    AXUIElementRef element(const std::string& title) const {
        return ::AXUIElement::make(::AXUIElement::Kind::element, editor, *machine->windowElement(window(title)));
    }

    // A failed request gives an empty list, the same as an application without windows; pass
    // `error` to tell the two apart.
    std::vector<AXUIElementRef> listedWindows(AXError* error = nullptr) const {
        CFTypeRef value;
        AXError result = AXUIElementCopyAttributeValue(app, "AXWindows", &value);
        if (error) {
            *error = result;
        }
        std::vector<AXUIElementRef> list;
        if (result == kAXErrorSuccess) {
            for (const auto& member : *value->getIf<CFValue::Array>()) {
                list.push_back(AXUIElementFromCFValue(member));
            }
        }
        return list;
    }

    std::string title(const AXUIElementRef& element) const {
        CFTypeRef value;
        // A fatal assertion cannot be used in a function that returns a value, so a failure is
        // recorded here and an empty value then gives an empty title.
        EXPECT_EQ(AXUIElementCopyAttributeValue(element, "AXTitle", &value), kAXErrorSuccess);
        return value ? *value->getIf<std::string>() : "";
    }

    // Passing the address of a local is enough: `AXValueCreate` copies the point into the
    // container before this function returns.
    static CFTypeRef point(CGFloat x, CGFloat y) {
        CGPoint value = CGPointMake(x, y);
        return CFValueCreate(CFValueWithAXValue(AXValueCreate(kAXValueCGPointType, &value)));
    }
    static CFTypeRef size(CGFloat width, CGFloat height) {
        CGSize value = CGSizeMake(width, height);
        return CFValueCreate(CFValueWithAXValue(AXValueCreate(kAXValueCGSizeType, &value)));
    }

    // Declared before `installation`, which is built from it; destruction runs the other way, so
    // the installation ends while the machine still exists.
    std::shared_ptr<Machine> machine;
    Machine::Installation installation;
    Simulator::PID editor = 0;
    AXUIElementRef app;
};

// Lays out 20 bytes: the pid at 0 to 3, zeros at 4 to 7, the constant at 8 to 11 and the element
// number at 12 to 19. Offset 12 is not a multiple of 8, so the number goes in by `memcpy` and not
// through a 64-bit pointer.
Foundation::Data remoteToken(std::int32_t pid, std::uint64_t element) {
    Foundation::Data token(20, 0);
    std::uint32_t magic = 0x636f636f;
    std::memcpy(token.data(), &pid, 4);
    std::memcpy(token.data() + 8, &magic, 4);
    std::memcpy(token.data() + 12, &element, 8);
    return token;
}

} // namespace

TEST_F(AXUIElement, WindowElementsDescribeTheirWindowsAndMoveThem) {
    auto front = element("Front");
    // Kept because the lookup by title throws once the window is closed at the end of this test.
    auto frontID = window("Front");
    CFTypeRef value;
    ASSERT_EQ(AXUIElementCopyAttributeValue(front, "AXPosition", &value), kAXErrorSuccess);
    CGPoint position{};
    ASSERT_TRUE(AXValueGetValue(AXValueFromCFValue(*value), kAXValueCGPointType, &position));
    EXPECT_EQ(position, CGPointMake(100, 100));
    ASSERT_EQ(AXUIElementCopyAttributeValue(front, "AXSubrole", &value), kAXErrorSuccess);
    EXPECT_EQ(*value->getIf<std::string>(), "AXStandardWindow");
    ASSERT_EQ(AXUIElementCopyAttributeValue(front, "AXParent", &value), kAXErrorSuccess);
    // The parent comes back as an object of its own, so it is compared by process and number and
    // not by pointer.
    EXPECT_TRUE(CFEqual(AXUIElementFromCFValue(*value), app));

    // The close button belongs to its window and closes it.
    ASSERT_EQ(AXUIElementCopyAttributeValue(front, "AXCloseButton", &value), kAXErrorSuccess);
    auto close = AXUIElementFromCFValue(*value);
    CGWindowID number = 0;
    EXPECT_EQ(_AXUIElementGetWindow(close, &number), kAXErrorSuccess);
    EXPECT_EQ(number, window("Front"));

    EXPECT_EQ(AXUIElementSetAttributeValue(front, "AXPosition", point(300, 200)), kAXErrorSuccess);
    EXPECT_EQ(machine->window(window("Front"))->bounds, CGRectMake(300, 200, 600, 400));
    EXPECT_EQ(AXUIElementSetAttributeValue(front, "AXTitle", CFValueCreate(CFValue("Renamed"))),
              kAXErrorAttributeUnsupported);
    auto writes = machine->accessibilityWrites();
    // The refused title write is logged as well: two entries, in call order, each with its result.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(AXValueGetType(AXValueFromCFValue(*writes[0].value)), kAXValueCGPointType);
    EXPECT_EQ(writes[1].result, kAXErrorAttributeUnsupported);

    EXPECT_EQ(AXUIElementPerformAction(close, "AXPress"), kAXErrorSuccess);
    // The press closes the window at once. `front` still exists as an object in this program, but
    // a request through it now reports that its element is gone.
    EXPECT_FALSE(machine->window(frontID));
    EXPECT_EQ(AXUIElementCopyAttributeValue(front, "AXTitle", &value), kAXErrorInvalidUIElement);
}

// Each title-bar button tells what it is, as a screen reader reads it out: no title, a description and a role
// description naming its kind.
TEST_F(AXUIElement, TitleBarButtonsAreNamedAfterTheirKind) {
    auto front = element("Front");
    const std::pair<const char*, const char*> buttons[] = {
        {"AXCloseButton", "close button"}, {"AXMinimizeButton", "minimize button"}, {"AXZoomButton", "zoom button"}};
    for (const auto& [attribute, name] : buttons) {
        SCOPED_TRACE(attribute);
        CFTypeRef value;
        ASSERT_EQ(AXUIElementCopyAttributeValue(front, attribute, &value), kAXErrorSuccess);
        // Taken out before the inner loop, which reuses `value` for the texts.
        auto button = AXUIElementFromCFValue(*value);
        for (const char* text : {"AXDescription", "AXRoleDescription"}) {
            ASSERT_EQ(AXUIElementCopyAttributeValue(button, text, &value), kAXErrorSuccess) << text;
            EXPECT_EQ(*value->getIf<std::string>(), name) << text;
        }
    }
}

// The list holds the windows of the shown desktop, a minimised one included; "Elsewhere" sits on
// desktop 2 and is reached through a remote token that carries its number.
TEST_F(AXUIElement, WindowListLeavesOutOtherDesktopsWhileTokensReachEveryWindow) {
    std::vector<std::string> titles;
    for (const auto& listed : listedWindows()) {
        titles.push_back(title(listed));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Front", "Folded"}));

    auto behaviour = machine->accessibilityBehaviour(editor);
    behaviour.repeatsWindowsInList = true;
    machine->setAccessibilityBehaviour(editor, behaviour);
    // Two listed windows, each given twice, make four; a reader of the list cannot assume that its
    // members are distinct.
    EXPECT_EQ(listedWindows().size(), 4u);

    auto elsewhere = _AXUIElementCreateWithRemoteToken(remoteToken(editor, *machine->windowElement(window("Elsewhere"))));
    ASSERT_TRUE(elsewhere);
    CGWindowID number = 0;
    EXPECT_EQ(_AXUIElementGetWindow(elsewhere, &number), kAXErrorSuccess);
    EXPECT_EQ(number, window("Elsewhere"));
    EXPECT_EQ(title(elsewhere), "Elsewhere");
    // A number no element has answers as a closed element; a token of another shape makes none.
    auto nobody = _AXUIElementCreateWithRemoteToken(remoteToken(editor, 30000));
    EXPECT_EQ(_AXUIElementGetWindow(nobody, &number), kAXErrorInvalidUIElement);
    EXPECT_FALSE(_AXUIElementCreateWithRemoteToken(Foundation::Data(19, 0)));
}

// A window's attributes read one at a time answer as its whole table does, answers a test put in place included.
TEST_F(AXUIElement, EachAttributeReadAloneAnswersAsTheWindowsWholeTable) {
    auto frontElement = *machine->windowElement(window("Front"));
    // One attribute gets a substitute value and one an error, so the comparison below covers both
    // ways an attribute can answer. The machine's own title stays "Front", which the lookups by
    // title further down depend on.
    machine->setAccessibilityAttribute(editor, frontElement, "AXTitle", CFValue("Shown"));
    machine->setAccessibilityAttributeError(editor, frontElement, "AXPosition", kAXErrorCannotComplete);
    // What a value says, objects included (two reads make two objects of one value).
    const auto said = [](const auto& self, const CFValue& value) -> std::string {
        if (auto container = AXValueFromCFValue(value)) {
            // Four slots hold a rectangle, the largest content; the zeros make the slots that a
            // smaller value leaves untouched compare equal.
            double numbers[4] = {};
            AXValueGetValue(container, AXValueGetType(container), numbers);
            return "value " + std::to_string(AXValueGetType(container)) + " " + std::to_string(numbers[0]) + " " +
                   std::to_string(numbers[1]) + " " + std::to_string(numbers[2]) + " " + std::to_string(numbers[3]);
        }
        if (auto element = AXUIElementFromCFValue(value)) {
            return "element " + std::to_string(element->pid()) + "." + std::to_string(element->elementID());
        }
        if (const auto* list = value.getIf<CFValue::Array>()) {
            std::string text = "[";
            for (const auto& member : *list) {
                text += self(self, member) + ",";
            }
            return text + "]";
        }
        if (const auto* text = value.getIf<std::string>()) {
            return "text " + *text;
        }
        if (auto flag = value.boolValue()) {
            return *flag ? "true" : "false";
        }
        return value.getIf<std::monostate>() ? "none" : "other";
    };
    std::set<std::string> namesRead;
    for (const char* title : {"Front", "Elsewhere", "Folded"}) {
        SCOPED_TRACE(title);
        auto windowElement = element(title);
        CFArrayRef names;
        ASSERT_EQ(AXUIElementCopyAttributeNames(windowElement, &names), kAXErrorSuccess);
        CFArrayRef table;
        // Option 0 keeps going past a failing attribute, so the table has one entry for each name
        // and both arrays share an index.
        ASSERT_EQ(AXUIElementCopyMultipleAttributeValues(windowElement, names, 0, &table), kAXErrorSuccess);
        ASSERT_EQ(CFArrayGetCount(table), CFArrayGetCount(names));
        for (CFIndex index = 0; index < CFArrayGetCount(names); ++index) {
            auto name = *CFArrayGetValueAtIndex(names, index)->getIf<std::string>();
            namesRead.insert(name);
            const CFValue& inTable = *CFArrayGetValueAtIndex(table, index);
            // An error container in the table becomes the result the single read must give: for
            // "Front", the entry of "AXPosition" holds one, and the read alone has to answer
            // `kAXErrorCannotComplete`. Other entries expect success.
            AXError expected = kAXErrorSuccess;
            auto container = AXValueFromCFValue(inTable);
            if (container && AXValueGetType(container) == kAXValueAXErrorType) {
                AXValueGetValue(container, kAXValueAXErrorType, &expected);
            }
            CFTypeRef alone;
            EXPECT_EQ(AXUIElementCopyAttributeValue(windowElement, name, &alone), expected) << name;
            if (expected == kAXErrorSuccess && alone) {
                EXPECT_EQ(said(said, *alone), said(said, inTable)) << name;
            }
        }
    }
    // Guards against an empty pass: had the list of names lost these attributes, the loop would
    // not have compared them and would still succeed.
    EXPECT_TRUE(namesRead.contains("AXMain") && namesRead.contains("AXFocused") && namesRead.contains("AXSize"));
    CFTypeRef value;
    EXPECT_EQ(AXUIElementCopyAttributeValue(element("Front"), "AXPosition", &value), kAXErrorCannotComplete);
    ASSERT_EQ(AXUIElementCopyAttributeValue(element("Front"), "AXMain", &value), kAXErrorSuccess);
    EXPECT_EQ(value->boolValue(), true);
    ASSERT_EQ(AXUIElementCopyAttributeValue(element("Folded"), "AXMain", &value), kAXErrorSuccess);
    EXPECT_EQ(value->boolValue(), false);
}

// Reads of several threads are answered at the same time; each still sees a change whole, and each is
// counted.
TEST_F(AXUIElement, ReadsAnsweredAtOnceSeeEveryMoveWholeAndAreEachCounted) {
    auto front = element("Front");
    auto frontID = window("Front");
    auto names = CFValueCreate(CFValue(CFValue::Array{CFValue("AXPosition"), CFValue("AXSize")}));
    constexpr int readers = 8;
    constexpr int readsEach = 400;
    auto before = machine->accessibilityRequestCount(editor);
    // Each reader writes its own slot and the test reads them after the joins, so no lock is
    // needed.
    std::vector<int> torn(readers, 0);
    std::vector<std::thread> threads;
    for (int reader = 0; reader < readers; ++reader) {
        threads.emplace_back([&, reader] {
            for (int read = 0; read < readsEach; ++read) {
                CFArrayRef values;
                CGPoint position{};
                CGSize size{};
                // One request brings both values, so they must come from one state of the window.
                // After step 1 the bounds are (101, 101, 601, 401) and 601 - 101 = 500; an old x
                // of 100 with the new width would give 501. A failed request or an unreadable
                // value counts as torn too.
                if (AXUIElementCopyMultipleAttributeValues(front, names, 0, &values) != kAXErrorSuccess ||
                    !AXValueGetValue(AXValueFromCFValue(*CFArrayGetValueAtIndex(values, 0)),
                                     kAXValueCGPointType, &position) ||
                    !AXValueGetValue(AXValueFromCFValue(*CFArrayGetValueAtIndex(values, 1)),
                                     kAXValueCGSizeType, &size) ||
                    size.width - position.x != 500 || size.height - position.y != 300) {
                    ++torn[reader];
                }
            }
        });
    }
    // Each move keeps the size 500 (and 300) points more than the position.
    for (int step = 1; step <= 400; ++step) {
        machine->setWindowBounds(frontID, CGRectMake(100 + step, 100 + step, 600 + step, 400 + step));
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(torn, std::vector<int>(readers, 0));
    // A request for two attributes counts once: 8 readers with 400 reads each make 3200. The
    // baseline is subtracted, so requests made during the setup stay out.
    EXPECT_EQ(machine->accessibilityRequestCount(editor) - before, std::uint64_t{readers * readsEach});
}

// What the machine counts as a change is what its viewer and every window of this program look again at.
TEST_F(AXUIElement, ReadsAreNoChangeOfTheMachineWhileWritesAre) {
    auto front = element("Front");
    CFTypeRef value;
    // The first request makes the application's tree, a change of its own.
    ASSERT_EQ(AXUIElementCopyAttributeValue(front, "AXTitle", &value), kAXErrorSuccess);
    const auto before = machine->changeCount();
    for (const char* attribute : {"AXTitle", "AXPosition", "AXSize", "AXMinimized", "AXSubrole"}) {
        EXPECT_EQ(AXUIElementCopyAttributeValue(front, attribute, &value), kAXErrorSuccess) << attribute;
    }
    EXPECT_EQ(AXUIElementCopyAttributeValue(app, "AXWindows", &value), kAXErrorSuccess);
    // Six reads, the window list among them, must leave the counter still; otherwise whoever reads
    // again on a change would set off the next round by reading.
    EXPECT_EQ(machine->changeCount(), before);
    EXPECT_EQ(AXUIElementSetAttributeValue(front, "AXPosition", point(300, 200)), kAXErrorSuccess);
    EXPECT_GT(machine->changeCount(), before);
}

TEST_F(AXUIElement, ElementsOfAnEndedProcessAreInvalidAndUntrustedCallsAreRefused) {
    auto front = element("Front");
    machine->killProcess(editor);
    CFTypeRef value;
    EXPECT_EQ(AXUIElementCopyAttributeValue(front, "AXRole", &value), kAXErrorInvalidUIElement);
    EXPECT_EQ(AXUIElementCopyAttributeValue(app, "AXWindows", &value), kAXErrorInvalidUIElement);

    // A running application, so that missing trust is the reason left for the refusal; the editor
    // would already answer as invalid.
    auto finder = AXUIElementCreateApplication(*machine->processForBundleIdentifier("com.apple.finder"));
    auto settings = machine->settings();
    settings.accessibilityTrusted = false;
    machine->setSettings(settings);
    EXPECT_FALSE(AXIsProcessTrusted());
    EXPECT_EQ(AXUIElementCopyAttributeValue(finder, "AXRole", &value), kAXErrorAPIDisabled);
    EXPECT_EQ(AXUIElementSetAttributeValue(finder, "AXFrontmost", CFValueCreate(CFValue(true))), kAXErrorAPIDisabled);
    EXPECT_EQ(AXUIElementCopyAttributeValue(AXUIElementCreateSystemWide(), "AXFocusedApplication", &value),
              kAXErrorAPIDisabled);

    // Both calls answer false and differ in the prompt. Empty options ask for none, while setting
    // `kAXTrustedCheckOptionPrompt` raises the count from 0 to 1.
    EXPECT_FALSE(AXIsProcessTrustedWithOptions(CFValueCreate(CFValue(CFValue::Dictionary{}))));
    EXPECT_EQ(machine->accessibilityTrustPromptCount(), 0);
    EXPECT_FALSE(AXIsProcessTrustedWithOptions(
        CFValueCreate(CFValue(CFValue::Dictionary{{kAXTrustedCheckOptionPrompt, CFValue(true)}}))));
    EXPECT_EQ(machine->accessibilityTrustPromptCount(), 1);
}

TEST_F(AXUIElement, AHungApplicationCostsTheMessagingTimeoutOfEveryRequest) {
    TestRuntime::run([this]() -> Task<void> {
        auto behaviour = machine->accessibilityBehaviour(editor);
        behaviour.hung = true;
        machine->setAccessibilityBehaviour(editor, behaviour);
        CFTypeRef value;
        auto start = Concurrency::ContinuousClock::now();
        // Without a timeout of its own an element waits the global 6 s.
        EXPECT_EQ(AXUIElementCopyAttributeValue(app, "AXWindows", &value), kAXErrorCannotComplete);
        // Elapsed time can be compared exactly because the runtime's clock moves by the simulated
        // wait and not by how long the test takes.
        EXPECT_EQ(Concurrency::ContinuousClock::now() - start, Concurrency::seconds(6));

        AXUIElementSetMessagingTimeout(app, 0.5f);
        start = Concurrency::ContinuousClock::now();
        // The timeout is paid again for each request: three at 0.5 s take 1.5 s.
        for (int request = 0; request < 3; ++request) {
            EXPECT_EQ(AXUIElementCopyAttributeValue(app, "AXTitle", &value), kAXErrorCannotComplete);
        }
        EXPECT_EQ(Concurrency::ContinuousClock::now() - start, Concurrency::seconds(1.5));

        AXUIElementSetMessagingTimeout(AXUIElementCreateSystemWide(), 2);
        // A fresh object is needed to see the new global value: `app` keeps its own 0.5 s, though
        // both name the same process.
        auto other = AXUIElementCreateApplication(editor);
        start = Concurrency::ContinuousClock::now();
        EXPECT_EQ(AXUIElementCopyAttributeValue(other, "AXTitle", &value), kAXErrorCannotComplete);
        EXPECT_EQ(Concurrency::ContinuousClock::now() - start, Concurrency::seconds(2));

        // A slow application answers once its response time has passed.
        behaviour.hung = false;
        // Stays below the 0.5 s timeout of `app`, so the request is answered rather than given up.
        behaviour.responseTime = Concurrency::milliseconds(200);
        machine->setAccessibilityBehaviour(editor, behaviour);
        start = Concurrency::ContinuousClock::now();
        EXPECT_EQ(AXUIElementCopyAttributeValue(app, "AXTitle", &value), kAXErrorSuccess);
        EXPECT_EQ(Concurrency::ContinuousClock::now() - start, Concurrency::milliseconds(200));
        co_return;
    });
}

TEST_F(AXUIElement, ApplicationsClampMoveLateIgnoreWritesAndRejectMultipleRequests) {
    TestRuntime::run([this]() -> Task<void> {
        auto front = element("Front");
        auto id = window("Front");
        Simulator::AccessibilityBehaviour behaviour;
        behaviour.minimumWindowSize = CGSizeMake(500, 300);
        behaviour.keepsWindowsOnScreen = true;
        behaviour.lateMove = Simulator::AccessibilityBehaviour::LateMove{Concurrency::milliseconds(150),
                                                                         CGPointMake(0, 20), CGSizeMake(0, 0)};
        behaviour.ignoredAttributes = {"AXMinimized"};
        behaviour.multipleAttributeRequestError = kAXErrorNotImplemented;
        machine->setAccessibilityBehaviour(editor, behaviour);

        EXPECT_EQ(AXUIElementSetAttributeValue(front, "AXSize", size(200, 100)), kAXErrorSuccess);
        // The write reported success although the application raised 200 by 100 to its minimum.
        // The result code does not tell the size a window ended up with; that has to be read back.
        EXPECT_EQ(machine->window(id)->bounds, CGRectMake(100, 100, 500, 300));
        // Kept inside the visible frame (below the menu bar).
        EXPECT_EQ(AXUIElementSetAttributeValue(front, "AXPosition", point(1200, 0)), kAXErrorSuccess);
        // x stops at 1440 - 500 = 940 and y at the menu bar's height of 24.
        EXPECT_EQ(machine->window(id)->bounds, CGRectMake(940, 24, 500, 300));
        // One millisecond past the 150 ms delay; the late move then adds its offset of 20 to y,
        // from 24 to 44.
        co_await Concurrency::sleep(Concurrency::milliseconds(151));
        EXPECT_EQ(machine->window(id)->bounds, CGRectMake(940, 44, 500, 300));

        EXPECT_EQ(AXUIElementSetAttributeValue(front, "AXMinimized", CFValueCreate(CFValue(true))), kAXErrorSuccess);
        // Longer than the 301 ms the next test allows for minimising, so a flag that is still
        // false was ignored and not just late.
        co_await Concurrency::sleep(Concurrency::seconds(1));
        EXPECT_FALSE(machine->window(id)->minimized);

        CFArrayRef values;
        auto names = CFValueCreate(CFValue(CFValue::Array{CFValue("AXTitle"), CFValue("AXNothing")}));
        EXPECT_EQ(AXUIElementCopyMultipleAttributeValues(front, names, 0, &values), kAXErrorNotImplemented);
        behaviour.multipleAttributeRequestError.reset();
        machine->setAccessibilityBehaviour(editor, behaviour);
        CO_ASSERT_EQ(AXUIElementCopyMultipleAttributeValues(front, names, 0, &values), kAXErrorSuccess);
        // Refers into the array that `values` holds; the last call below is handed `values` again,
        // so the entries must be read before it.
        const auto& list = *values->getIf<CFValue::Array>();
        CO_ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(*list[0].getIf<std::string>(), "Front");
        AXError failure = kAXErrorSuccess;
        EXPECT_TRUE(AXValueGetValue(AXValueFromCFValue(list[1]), kAXValueAXErrorType, &failure));
        EXPECT_EQ(failure, kAXErrorAttributeUnsupported);
        // With this option the same names fail as a whole, and the call answers the error of
        // "AXNothing" instead of storing it in the list.
        EXPECT_EQ(AXUIElementCopyMultipleAttributeValues(front, names, kAXCopyMultipleAttributeOptionStopOnError,
                                                         &values),
                  kAXErrorAttributeUnsupported);
    });
}

TEST_F(AXUIElement, MinimisingAndFullScreenTakeTimeAndFullScreenGetsADesktopOfItsOwn) {
    TestRuntime::run([this]() -> Task<void> {
        auto front = element("Front");
        auto id = window("Front");
        EXPECT_EQ(AXUIElementSetAttributeValue(front, "AXMinimized", CFValueCreate(CFValue(true))), kAXErrorSuccess);
        // Success means that the request was taken: the state changes after a delay, so a caller
        // that reads back at once sees the old value.
        EXPECT_FALSE(machine->window(id)->minimized);
        co_await Concurrency::sleep(Concurrency::milliseconds(301));
        EXPECT_TRUE(machine->window(id)->minimized);
        EXPECT_EQ(AXUIElementSetAttributeValue(front, "AXMinimized", CFValueCreate(CFValue(false))), kAXErrorSuccess);
        co_await Concurrency::sleep(Concurrency::milliseconds(301));
        EXPECT_FALSE(machine->window(id)->minimized);

        // Kept to recognise the original desktop after the extra one has come and gone.
        auto desktops = machine->spaces(1);
        EXPECT_EQ(AXUIElementSetAttributeValue(front, "AXFullScreen", CFValueCreate(CFValue(true))), kAXErrorSuccess);
        co_await Concurrency::sleep(Concurrency::milliseconds(701));
        auto spaces = machine->spaces(1);
        CO_ASSERT_EQ(spaces.size(), 3u);
        // Right after the desktop it left, and shown.
        EXPECT_EQ(spaces[1].type, Simulator::fullScreenSpaceType);
        EXPECT_EQ(machine->currentSpace(1), spaces[1].id);
        // The window leaves its old desktop rather than being on both, and its bounds cover the
        // whole display, the 24-point menu bar strip included.
        EXPECT_EQ(machine->window(id)->spaces, std::set<Simulator::SpaceID>{spaces[1].id});
        EXPECT_EQ(machine->window(id)->bounds, CGRectMake(0, 0, 1440, 900));
        CFTypeRef value;
        EXPECT_EQ(AXUIElementCopyAttributeValue(front, "AXFullScreen", &value), kAXErrorSuccess);
        EXPECT_EQ(*value, CFValue(true));

        EXPECT_EQ(AXUIElementSetAttributeValue(front, "AXFullScreen", CFValueCreate(CFValue(false))), kAXErrorSuccess);
        co_await Concurrency::sleep(Concurrency::milliseconds(701));
        EXPECT_EQ(machine->spaces(1).size(), 2u);
        EXPECT_EQ(machine->currentSpace(1), desktops[0].id);
        EXPECT_EQ(machine->window(id)->bounds, CGRectMake(100, 100, 600, 400));
    });
}

TEST_F(AXUIElement, TheDockListsItsItemsWithTheirBadges) {
    TestRuntime::run([this]() -> Task<void> {
        machine->setDockBadge(editor, std::string("3"));
        auto dockPID = *machine->processForBundleIdentifier("com.apple.dock");
        auto dock = AXUIElementCreateApplication(dockPID);
        // A failed read and an element without children both give an empty list.
        auto children = [](const AXUIElementRef& element) -> std::vector<AXUIElementRef> {
            CFTypeRef value;
            std::vector<AXUIElementRef> list;
            if (AXUIElementCopyAttributeValue(element, "AXChildren", &value) == kAXErrorSuccess) {
                for (const auto& member : *value->getIf<CFValue::Array>()) {
                    list.push_back(AXUIElementFromCFValue(member));
                }
            }
            return list;
        };
        // An empty optional stands for a failed read, which keeps it apart from an empty text.
        auto text = [](const AXUIElementRef& element, const char* attribute) -> std::optional<std::string> {
            CFTypeRef value;
            std::optional<std::string> result;
            if (AXUIElementCopyAttributeValue(element, attribute, &value) == kAXErrorSuccess) {
                result = *value->getIf<std::string>();
            }
            return result;
        };
        auto list = children(dock);
        CO_ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(text(list[0], "AXRole"), "AXList");
        auto items = children(list[0]);
        // Finder kept in the Dock, the editor running, a separator and the Trash.
        CO_ASSERT_EQ(items.size(), 4u);
        EXPECT_EQ(text(items[0], "AXTitle"), "Finder");
        EXPECT_EQ(text(items[1], "AXSubrole"), "AXApplicationDockItem");
        EXPECT_EQ(text(items[1], "AXStatusLabel"), "3");
        CFTypeRef url;
        CO_ASSERT_EQ(AXUIElementCopyAttributeValue(items[1], "AXURL", &url), kAXErrorSuccess);
        EXPECT_EQ(url->object<CFURL>()->url().path(), machine->applicationURL("com.example.editor")->path());
        CFTypeRef label;
        // Finder has no badge: the attribute is known but holds nothing, so the answer is
        // `kAXErrorNoValue` and not `kAXErrorAttributeUnsupported`.
        EXPECT_EQ(AXUIElementCopyAttributeValue(items[0], "AXStatusLabel", &label), kAXErrorNoValue);

        // The editor's item goes with it; a restarted Dock answers under a new pid.
        machine->killProcess(editor);
        EXPECT_EQ(AXUIElementCopyAttributeValue(items[1], "AXStatusLabel", &label), kAXErrorInvalidUIElement);
        machine->restartDock();
        co_await Concurrency::sleep(Concurrency::milliseconds(1001));
        auto restarted = *machine->processForBundleIdentifier("com.apple.dock");
        EXPECT_NE(restarted, dockPID);
        // The old element keeps the pid it was made with, so after a restart the tree has to be
        // fetched again from a new application element.
        EXPECT_EQ(AXUIElementCopyAttributeValue(items[0], "AXTitle", &label), kAXErrorInvalidUIElement);
        // The four items less the editor's, whose process ended before the restart.
        EXPECT_EQ(children(children(AXUIElementCreateApplication(restarted))[0]).size(), 3u);
    });
}

} // namespace AXUIElementTests
