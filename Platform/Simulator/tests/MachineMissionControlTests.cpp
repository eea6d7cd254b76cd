/*
 * Drives a simulated machine through Mission Control and new-window requests and checks what an
 * outside observer could see. Tests build a fresh machine from one small JSON world, send requests
 * or key events, pause, and then compare the machine's own state with window-server notifications,
 * Accessibility notifications and the Dock's element tree. Observers have to be registered before
 * the request whose effects they record. Delays are pinned down by checking just before and just
 * after they end, so the order and length of the pauses are part of what is tested.
 */
#include "Platform/Accessibility/Types/AXValue.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

namespace MachineMissionControlTests {

using namespace Simulator;
using Concurrency::Task;
using Concurrency::TestRuntime;

namespace {

// Tests use this in pairs to bracket a delay: a pause of 399 followed by one of 2 checks the state
// at 399 ms and again at 401 ms, so an effect due at 400 ms must fall between the two checks.
// Changing a simulated delay means changing these numbers as well.
Task<void> pause(int milliseconds) { co_await Concurrency::sleep(Concurrency::milliseconds(milliseconds)); }

// Two displays, the external one raised above the built-in one, and an editor that can open new windows.
const char* world = R"({
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "frame": [[0, 0], [1440, 900]], "dockHeight": 60,
     "desktops": [{"uuid": "SPACE-A1"}, {"uuid": "SPACE-A2"}]},
    {"id": 2, "uuid": "DISPLAY-B", "frame": [[1440, -180], [1920, 1080]], "desktops": [{"uuid": "SPACE-B1"}]}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Front", "frame": [[100, 100], [600, 400]], "display": 1, "desktop": 1}],
     "newWindow": {"title": "Untitled", "frame": [[140, 140], [600, 400]]}},
    {"bundleIdentifier": "com.example.viewer", "name": "Viewer",
     "windows": [{"title": "Picture", "frame": [[200, 200], [400, 300]], "display": 1, "desktop": 1}]}
  ]
})";

// Gives a test its own machine, so desktops added, hot keys rebound or processes killed in one
// test can't reach another. The JSON is parsed anew on each call, and malformed text makes the
// parser throw before any test step runs.
std::shared_ptr<Machine> makeMachine() {
    auto machine = Machine::make();
    World::load(*machine, nlohmann::json::parse(world));
    return machine;
}

// The bundle identifier must belong to a running process, because the lookup result is
// dereferenced directly. The JSON world lists neither com.apple.dock nor com.apple.WindowManager,
// yet tests look both up here, so they rely on the machine to provide them.
PID pidOf(Machine& machine, const std::string& bundleIdentifier) {
    return *machine.processForBundleIdentifier(bundleIdentifier);
}

// Accessibility notifications as one application posts them, in order.
class NotificationSink final : public AccessibilityNotificationSink {
public:
    void post(std::uint64_t, AXUIElementRef element, const std::string& notification) override {
        std::lock_guard lock(mutex_);
        heard_.emplace_back(notification, element);
    }
    // Drains the log: names come back in the order they were posted and the list is emptied under
    // the same lock. A second call therefore reports only what arrived since the first, which lets
    // a test check opening and closing separately.
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        for (const auto& entry : heard_) {
            names.push_back(entry.first);
        }
        heard_.clear();
        return names;
    }

    // Registers for `names` on the application element of `pid`.
    static std::shared_ptr<NotificationSink> listen(Machine& machine, PID pid, const std::vector<std::string>& names) {
        // The sink is shared because the registration messages hold it as well as the caller. One
        // sink serves all the names, so notifications of different kinds land in a single list and
        // their relative order can be compared.
        auto sink = std::make_shared<NotificationSink>();
        auto application = AXUIElement::make(AXUIElement::Kind::element, pid, AXUIElement::applicationElementID);
        std::uint64_t registration = 1;
        for (const auto& name : names) {
            AccessibilityMessage message;
            message.kind = AccessibilityMessage::Kind::addNotification;
            message.name = name;
            message.sink = sink;
            // Registrations are numbered from 1 in the order of the names, so the four expose
            // notifications get 1 to 4. A refused registration is reported as a test failure, but
            // the loop goes on to the remaining names.
            message.registration = registration++;
            EXPECT_EQ(machine.sendAccessibilityMessage(*application, message), kAXErrorSuccess);
        }
        return sink;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, AXUIElementRef>> heard_;
};

// Listening for all four, including the exit, makes the comparisons strict: an unexpected exit or
// a notification of the wrong mode shows up as an extra entry instead of passing unnoticed.
const std::vector<std::string> exposeNotifications{"AXExposeShowAllWindows", "AXExposeShowFrontWindows",
                                                   "AXExposeShowDesktop", "AXExposeExit"};

// The window numbers that window-server notifications of one kind carried.
class WindowServerLog {
public:
    // The callback captures this, so the log must stay at one address for as long as it is
    // registered; the mutex member already prevents copying and moving it.
    WindowServerLog(Machine& machine, std::uint32_t event) : machine_(machine) {
        token_ = machine.addWindowServerObserver(event, [this](std::uint32_t, const std::vector<std::uint8_t>& record) {
            WindowID window = 0;
            // The window number is read from byte 8, and the check for 12 bytes covers that offset
            // plus the four bytes of the number. A shorter record is still logged, as window 0, so
            // it would upset a comparison rather than vanish.
            if (record.size() >= 12) {
                std::memcpy(&window, record.data() + 8, sizeof window);
            }
            std::lock_guard lock(mutex_);
            windows_.push_back(window);
        });
    }
    // Unregistering here keeps the machine from calling into a destroyed log. The machine is held
    // by reference, so it has to outlive the log; tests ensure this by declaring the log after the
    // machine, since locals are destroyed in reverse order.
    ~WindowServerLog() { machine_.removeWindowServerObserver(token_); }
    // Returns a copy and keeps the entries, unlike the notification sink's drain, so the result
    // covers everything since construction.
    std::vector<WindowID> windows() {
        std::lock_guard lock(mutex_);
        return windows_;
    }

private:
    Machine& machine_;
    std::uint64_t token_ = 0;
    std::mutex mutex_;
    std::vector<WindowID> windows_;
};

// Picks out the overlays by their owning process and keeps the machine's front-to-back order. An
// empty result is how tests recognise that Mission Control shows nothing.
std::vector<Window> windowManagerWindows(Machine& machine) {
    auto windowManager = pidOf(machine, "com.apple.WindowManager");
    std::vector<Window> result;
    for (const auto& window : machine.windowsFrontToBack()) {
        if (window.owner == windowManager) {
            result.push_back(window);
        }
    }
    return result;
}

// A multiset ignores stacking order but keeps duplicates. With two displays the all-windows mode
// gives 17, 17, 19, 19; a plain set would reduce that to 17 and 19 and miss a display left
// uncovered.
std::multiset<CGWindowLevel> levels(const std::vector<Window>& windows) {
    std::multiset<CGWindowLevel> result;
    for (const auto& window : windows) {
        result.insert(window.level);
    }
    return result;
}

// Reads of the Dock's tree.
struct DockTree {
    Machine& machine;
    // Initialised from the member above it, so machine has to stay declared first. It also lets
    // tests write DockTree{*machine} and have the process looked up for them.
    PID dock = pidOf(machine, "com.apple.dock");

    AXUIElementRef application() const {
        return AXUIElement::make(AXUIElement::Kind::element, dock, AXUIElement::applicationElementID);
    }
    // Returns the raw error so that a test can tell an element that no longer exists from an
    // attribute that isn't supported. The value is written only on success; otherwise the caller's
    // variable keeps what it had.
    AXError read(const AXUIElementRef& element, const std::string& attribute, CFValue& value) const {
        AccessibilityMessage message;
        message.name = attribute;
        auto error = machine.sendAccessibilityMessage(*element, message);
        if (error == kAXErrorSuccess) {
            value = *message.value;
        }
        return error;
    }
    // Folds every error into an empty optional, for callers that only care whether there is a
    // value. Use read where the kind of failure matters.
    std::optional<CFValue> attribute(const AXUIElementRef& element, const std::string& name) const {
        CFValue value;
        return read(element, name, value) == kAXErrorSuccess ? std::optional<CFValue>(value) : std::nullopt;
    }
    // A missing identifier and one that isn't a string both give an empty string, which matches
    // none of the names the tests search for.
    std::string identifier(const AXUIElementRef& element) const {
        auto value = attribute(element, "AXIdentifier");
        return value && value->getIf<std::string>() ? *value->getIf<std::string>() : "";
    }
    // An element without children, with a failing read or with a value that isn't an array gives
    // an empty list, so tree walks simply end there.
    std::vector<AXUIElementRef> children(const AXUIElementRef& element) const {
        std::vector<AXUIElementRef> result;
        if (auto value = attribute(element, "AXChildren"); value && value->getIf<CFValue::Array>()) {
            for (const auto& child : *value->getIf<CFValue::Array>()) {
                result.push_back(AXUIElementFromCFValue(child));
            }
        }
        return result;
    }
    // Looks at direct children only and keeps their order. Tests depend on that order when they
    // take groups[0] as display 1 and groups[1] as display 2.
    std::vector<AXUIElementRef> childrenWith(const AXUIElementRef& element, const std::string& identifier) const {
        std::vector<AXUIElementRef> result;
        for (const auto& child : children(element)) {
            if (this->identifier(child) == identifier) {
                result.push_back(child);
            }
        }
        return result;
    }
    // The display groups wherever they hang: under "mc" or straight under the application.
    std::vector<AXUIElementRef> displayGroups() const {
        auto groups = childrenWith(application(), "mc.display");
        for (const auto& container : childrenWith(application(), "mc")) {
            auto inner = childrenWith(container, "mc.display");
            groups.insert(groups.end(), inner.begin(), inner.end());
        }
        return groups;
    }
    // The group's add button, found breadth-first.
    AXUIElementRef addButton(const AXUIElementRef& group) const {
        // The queue grows while it is being walked, hence the index: appending may reallocate the
        // vector and would invalidate iterators. Elements nearer the group are examined first, and
        // null is returned once the whole subtree has been searched.
        auto queue = children(group);
        for (std::size_t index = 0; index < queue.size(); ++index) {
            if (identifier(queue[index]) == "mc.spaces.add") {
                return queue[index];
            }
            auto more = children(queue[index]);
            queue.insert(queue.end(), more.begin(), more.end());
        }
        return nullptr;
    }
    CGRect frame(const AXUIElementRef& element) const {
        // Stays the null rectangle unless both position and size can be read, so a group lacking
        // either one fails the comparison with its display's frame instead of matching on half the
        // data.
        CGRect rect = CGRectNull;
        auto position = attribute(element, "AXPosition");
        auto size = attribute(element, "AXSize");
        if (position && size) {
            AXValueGetValue(AXValueFromCFValue(*position), kAXValueCGPointType, &rect.origin);
            AXValueGetValue(AXValueFromCFValue(*size), kAXValueCGSizeType, &rect.size);
        }
        return rect;
    }
    AXError press(const AXUIElementRef& element) const {
        AccessibilityMessage message;
        message.kind = AccessibilityMessage::Kind::performAction;
        message.name = "AXPress";
        return machine.sendAccessibilityMessage(*element, message);
    }
};

} // namespace

// Follows one full cycle and brackets both delays: nothing shows at 399 ms but everything does at
// 401, and after the close request it is still open at 299 ms and gone at 301.
TEST(Machine, MissionControlOpensAndClosesAfterItsAnimations) {
    TestRuntime::run([]() -> Task<void> {
        auto machine = makeMachine();
        auto dock = NotificationSink::listen(*machine, pidOf(*machine, "com.apple.dock"), exposeNotifications);
        WindowServerLog appeared(*machine, WindowServerEvents::windowAppeared);
        WindowServerLog disappeared(*machine, WindowServerEvents::windowDisappeared);

        machine->openMissionControl(MissionControlMode::allWindows);
        co_await pause(399);
        EXPECT_FALSE(machine->isMissionControlOpen());
        EXPECT_TRUE(windowManagerWindows(*machine).empty());
        co_await pause(2);
        EXPECT_EQ(machine->missionControlMode(), MissionControlMode::allWindows);
        auto shown = windowManagerWindows(*machine);
        // Both screens are covered at the levels of all windows.
        EXPECT_EQ(levels(shown), (std::multiset<CGWindowLevel>{17, 17, 19, 19}));
        // Four overlays are expected but only two distinct origins, because a set merges the
        // windows that cover the same display. The second origin has y = -180 since the external
        // display is raised above the built-in one.
        std::set<std::pair<double, double>> origins;
        std::vector<WindowID> numbers;
        for (const auto& window : shown) {
            EXPECT_TRUE(machine->isWindowOnScreen(window.id));
            origins.emplace(window.bounds.origin.x, window.bounds.origin.y);
            numbers.push_back(window.id);
        }
        EXPECT_EQ(origins, (std::set<std::pair<double, double>>{{0, 0}, {1440, -180}}));
        auto sorted = [](std::vector<WindowID> list) {
            std::sort(list.begin(), list.end());
            return list;
        };
        // Both sides are sorted because only the set of windows matters here, not the order of
        // their notifications. Comparing lists rather than sets also catches a window announced
        // twice.
        EXPECT_EQ(sorted(appeared.windows()), sorted(numbers));
        EXPECT_EQ(dock->taken(), std::vector<std::string>{"AXExposeShowAllWindows"});
        // They are the window manager's overlays, not windows Accessibility lists.
        DockTree reader{*machine};
        auto windowManager = AXUIElement::make(AXUIElement::Kind::element, pidOf(*machine, "com.apple.WindowManager"),
                                               AXUIElement::applicationElementID);
        EXPECT_TRUE(reader.children(windowManager).empty());

        machine->closeMissionControl();
        co_await pause(299);
        EXPECT_TRUE(machine->isMissionControlOpen());
        co_await pause(2);
        EXPECT_FALSE(machine->missionControlMode());
        EXPECT_TRUE(windowManagerWindows(*machine).empty());
        // Compares with the numbers saved while Mission Control was open, so the windows that
        // disappear must be exactly those that appeared.
        EXPECT_EQ(sorted(disappeared.windows()), sorted(numbers));
        EXPECT_EQ(dock->taken(), std::vector<std::string>{"AXExposeExit"});
    });
}

TEST(Machine, EachMissionControlModeHasItsWindowsAndNotification) {
    struct Case {
        MissionControlMode mode;
        std::multiset<CGWindowLevel> levels;
        std::string notification;
    };
    const std::vector<Case> cases{
        {MissionControlMode::allWindows, {17, 17, 19, 19}, "AXExposeShowAllWindows"},
        {MissionControlMode::frontWindows, {19, 19}, "AXExposeShowFrontWindows"},
        {MissionControlMode::desktop, {18, 18}, "AXExposeShowDesktop"},
    };
    for (const auto& test : cases) {
        // The coroutine reaches test through the closure's reference, so both must last until the
        // run ends. Building the machine inside the loop body starts each mode from a closed state
        // with an empty notification list.
        TestRuntime::run([&]() -> Task<void> {
            auto machine = makeMachine();
            auto dock = NotificationSink::listen(*machine, pidOf(*machine, "com.apple.dock"), exposeNotifications);
            machine->openMissionControl(test.mode);
            co_await pause(401);
            EXPECT_EQ(machine->missionControlMode(), test.mode);
            EXPECT_EQ(levels(windowManagerWindows(*machine)), test.levels);
            EXPECT_EQ(dock->taken(), std::vector<std::string>{test.notification});
        });
    }
}

TEST(Machine, TheLatestMissionControlRequestWins) {
    TestRuntime::run([]() -> Task<void> {
        auto machine = makeMachine();
        auto dock = NotificationSink::listen(*machine, pidOf(*machine, "com.apple.dock"), exposeNotifications);

        // Closed while it opens: it never shows.
        machine->openMissionControl(MissionControlMode::allWindows);
        co_await pause(200);
        machine->closeMissionControl();
        // Waits well beyond the 400 ms opening delay, so an opening that was postponed rather than
        // cancelled would still be caught.
        co_await pause(1000);
        EXPECT_FALSE(machine->isMissionControlOpen());
        EXPECT_TRUE(windowManagerWindows(*machine).empty());
        EXPECT_TRUE(dock->taken().empty());

        // Asked twice, it opens once; another mode while open replaces its windows without an exit.
        machine->openMissionControl(MissionControlMode::allWindows);
        co_await pause(200);
        machine->openMissionControl(MissionControlMode::allWindows);
        // At this point 401 ms have passed since the first request but only 201 since the second.
        // Being open already proves that repeating the same mode neither restarts the delay nor
        // toggles it off.
        co_await pause(201);
        EXPECT_TRUE(machine->isMissionControlOpen());
        machine->openMissionControl(MissionControlMode::desktop);
        co_await pause(401);
        EXPECT_EQ(machine->missionControlMode(), MissionControlMode::desktop);
        EXPECT_EQ(levels(windowManagerWindows(*machine)), (std::multiset<CGWindowLevel>{18, 18}));
        // The list covers everything since the drain above. One all-windows entry shows the
        // repeated request opened once, and the absence of an exit entry shows that the change of
        // mode was a replacement.
        EXPECT_EQ(dock->taken(), (std::vector<std::string>{"AXExposeShowAllWindows", "AXExposeShowDesktop"}));
    });
}

TEST(Machine, EscapeAndTheHotKeysDriveMissionControl) {
    TestRuntime::run([]() -> Task<void> {
        auto machine = makeMachine();
        // Posts a key press as a down event and a matching up event. The target process is filled
        // in only for events aimed at one process; otherwise it stays 0.
        auto key = [&](std::uint16_t code, std::uint64_t flags,
                       SyntheticEvent::Destination destination = SyntheticEvent::Destination::hidTap) {
            SyntheticEvent down;
            down.destination = destination;
            down.targetPID = destination == SyntheticEvent::Destination::process ? pidOf(*machine, "com.example.editor") : 0;
            down.type = 10;
            down.keyCode = code;
            down.flags = flags;
            machine->postEvent(down);
            auto up = down;
            up.type = 11;
            machine->postEvent(up);
        };
        constexpr std::uint16_t escape = 53;
        constexpr std::uint64_t controlFn = 0x840000;
        auto mc = machine->symbolicHotKey(32);
        // The CO_ form is needed because the usual ASSERT macros contain a plain return statement,
        // which a coroutine may not have. It guards the dereferences of mc that follow.
        CO_ASSERT_TRUE(mc.has_value());

        // The binding is read from the machine's table instead of being written out, so this step
        // holds whatever the default keys are.
        key(mc->keyCode, mc->modifiers);
        co_await pause(401);
        EXPECT_EQ(machine->missionControlMode(), MissionControlMode::allWindows);
        // Escape sent to one application is that application's.
        key(escape, 0, SyntheticEvent::Destination::process);
        // Lasts longer than the 300 ms closing delay, so a close wrongly started by the targeted
        // Escape would have finished before the check.
        co_await pause(301);
        EXPECT_TRUE(machine->isMissionControlOpen());
        key(escape, 0);
        co_await pause(301);
        EXPECT_FALSE(machine->isMissionControlOpen());

        // The application-windows key opens its mode; pressed again it closes it.
        key(125, controlFn);
        co_await pause(401);
        EXPECT_EQ(machine->missionControlMode(), MissionControlMode::frontWindows);
        key(125, controlFn);
        co_await pause(301);
        EXPECT_FALSE(machine->isMissionControlOpen());

        // A hot key that is off, or one with another binding, does what its table says.
        machine->setSymbolicHotKey(36, SymbolicHotKey{103, 0x800000, false});
        key(103, 0x800000);
        co_await pause(401);
        EXPECT_FALSE(machine->isMissionControlOpen());
        machine->setSymbolicHotKey(32, SymbolicHotKey{160, 0, true});
        // mc is a copy taken before the rebinding, so this presses the old combination, which must
        // now do nothing. Only the new key, 160, opens Mission Control afterwards.
        key(mc->keyCode, mc->modifiers);
        co_await pause(401);
        EXPECT_FALSE(machine->isMissionControlOpen());
        key(160, 0);
        co_await pause(401);
        EXPECT_TRUE(machine->isMissionControlOpen());
    });
}

TEST(Machine, MissionControlShowsEachDisplayInTheDocksTree) {
    TestRuntime::run([]() -> Task<void> {
        auto machine = makeMachine();
        DockTree tree{*machine};
        // Closed, the Dock's application element still has one child, so the later checks have to
        // search by identifier rather than take the first child.
        EXPECT_EQ(tree.children(tree.application()).size(), 1u);
        EXPECT_TRUE(tree.displayGroups().empty());

        machine->openMissionControl(MissionControlMode::allWindows);
        co_await pause(401);
        auto containers = tree.childrenWith(tree.application(), "mc");
        CO_ASSERT_EQ(containers.size(), 1u);
        auto groups = tree.childrenWith(containers[0], "mc.display");
        CO_ASSERT_EQ(groups.size(), 2u);
        // The primary display first, each with its number and its frame in top-left-origin coordinates.
        EXPECT_EQ(tree.attribute(groups[0], "AXDisplayID"), CFValue(std::uint32_t{1}));
        EXPECT_EQ(tree.attribute(groups[1], "AXDisplayID"), CFValue(std::uint32_t{2}));
        EXPECT_TRUE(CGRectEqualToRect(tree.frame(groups[0]), CGRectMake(0, 0, 1440, 900)));
        EXPECT_TRUE(CGRectEqualToRect(tree.frame(groups[1]), CGRectMake(1440, -180, 1920, 1080)));

        // The built-in display's desktops, then its enabled add button.
        auto bars = tree.childrenWith(groups[0], "mc.spaces");
        CO_ASSERT_EQ(bars.size(), 1u);
        std::vector<std::string> titles;
        for (const auto& child : tree.children(bars[0])) {
            auto title = tree.attribute(child, "AXTitle");
            // Falls back to the identifier for a child without a string title. That puts the add
            // button in the same list as the desktops, so one comparison checks the names, the
            // count and the button's place at the end.
            titles.push_back(title && title->getIf<std::string>() ? *title->getIf<std::string>()
                                                                  : tree.identifier(child));
        }
        EXPECT_EQ(titles, (std::vector<std::string>{"Desktop 1", "Desktop 2", "mc.spaces.add"}));
        auto button = tree.addButton(groups[0]);
        CO_ASSERT_TRUE(button != nullptr);
        EXPECT_EQ(tree.attribute(button, "AXEnabled"), CFValue(true));

        // Closed, the elements are gone; opened again, they are new ones.
        machine->closeMissionControl();
        co_await pause(301);
        EXPECT_TRUE(tree.displayGroups().empty());
        CFValue ignored;
        // The old group is read directly because the kind of error matters: the element itself
        // must be invalid, not merely missing from the tree.
        EXPECT_EQ(tree.read(groups[0], "AXIdentifier", ignored), kAXErrorInvalidUIElement);
        machine->openMissionControl(MissionControlMode::allWindows);
        co_await pause(401);
        auto reopened = tree.displayGroups();
        CO_ASSERT_EQ(reopened.size(), 2u);
        // A fresh element number on reopening means a reference kept from the previous session
        // can't come back to life, which the next check confirms. Clients have to look the groups
        // up again each time.
        EXPECT_NE(reopened[0]->elementID(), groups[0]->elementID());
        EXPECT_EQ(tree.read(groups[0], "AXIdentifier", ignored), kAXErrorInvalidUIElement);
    });
}

TEST(Machine, MissionControlTreeVariants) {
    TestRuntime::run([]() -> Task<void> {
        auto machine = makeMachine();
        MissionControlBehaviour behaviour;
        // The variations are set before opening, so the tree is built with them: groups sit
        // directly under the application, while display 2 has no number and a disabled add button.
        // Display 1 keeps its number as the control.
        behaviour.groupsInContainer = false;
        behaviour.groupsWithoutDisplayID = {2};
        behaviour.disabledAddButtons = {2};
        machine->setMissionControlBehaviour(behaviour);
        machine->openMissionControl(MissionControlMode::allWindows);
        co_await pause(401);
        DockTree tree{*machine};

        EXPECT_TRUE(tree.childrenWith(tree.application(), "mc").empty());
        auto groups = tree.childrenWith(tree.application(), "mc.display");
        CO_ASSERT_EQ(groups.size(), 2u);
        EXPECT_EQ(tree.attribute(groups[0], "AXDisplayID"), CFValue(std::uint32_t{1}));
        CFValue value;
        EXPECT_EQ(tree.read(groups[1], "AXDisplayID", value), kAXErrorAttributeUnsupported);
        // Without its number the group is still known by its frame.
        EXPECT_TRUE(CGRectEqualToRect(tree.frame(groups[1]), CGRectMake(1440, -180, 1920, 1080)));

        auto disabled = tree.addButton(groups[1]);
        CO_ASSERT_TRUE(disabled != nullptr);
        EXPECT_EQ(tree.attribute(disabled, "AXEnabled"), CFValue(false));
        EXPECT_NE(tree.press(disabled), kAXErrorSuccess);
        // Adding a desktop takes about 400 ms after a successful press, so a full second is
        // allowed before concluding that the disabled button added nothing and SPACE-B1 is still
        // the only desktop there.
        co_await pause(1000);
        EXPECT_EQ(machine->spaces(2).size(), 1u);
    });
}

TEST(Machine, TheAddDesktopButtonAddsDesktopsAfterADelay) {
    // Runs the same scenario with one and with two desktops per press. The external display starts
    // with one, so it ends with 2 or 3, while the built-in display must keep its 2.
    for (int perPress : {1, 2}) {
        TestRuntime::run([&]() -> Task<void> {
            auto machine = makeMachine();
            MissionControlBehaviour behaviour;
            behaviour.desktopsPerPress = perPress;
            machine->setMissionControlBehaviour(behaviour);
            machine->openMissionControl(MissionControlMode::allWindows);
            co_await pause(401);
            DockTree tree{*machine};
            auto groups = tree.displayGroups();
            CO_ASSERT_EQ(groups.size(), 2u);

            // The external display's button adds to the external display only.
            EXPECT_EQ(tree.press(tree.addButton(groups[1])), kAXErrorSuccess);
            co_await pause(399);
            EXPECT_EQ(machine->spaces(2).size(), 1u);
            co_await pause(2);
            auto spaces = machine->spaces(2);
            EXPECT_EQ(spaces.size(), 1u + static_cast<std::size_t>(perPress));
            EXPECT_EQ(machine->spaces(1).size(), 2u);
            for (const auto& space : spaces) {
                EXPECT_EQ(space.type, ordinarySpaceType);
            }
            // Its thumbnails follow.
            auto bar = tree.childrenWith(groups[1], "mc.spaces");
            CO_ASSERT_EQ(bar.size(), 1u);
            // The extra child is the add button: 2 desktops give 3 children and 3 give 4. The bar
            // is fetched again after the press, but through the same group, which stays valid
            // while Mission Control is open.
            EXPECT_EQ(tree.children(bar[0]).size(), spaces.size() + 1);
        });
    }
}

TEST(Machine, CommandNOpensTheApplicationsNewWindow) {
    TestRuntime::run([]() -> Task<void> {
        auto machine = makeMachine();
        auto editor = pidOf(*machine, "com.example.editor");
        auto viewer = pidOf(*machine, "com.example.viewer");
        auto created = NotificationSink::listen(*machine, editor, {"AXWindowCreated"});
        WindowServerLog appeared(*machine, WindowServerEvents::windowAppeared);
        auto titles = [&](PID pid) {
            std::vector<std::string> result;
            for (const auto& window : machine->windowsFrontToBack()) {
                if (window.owner == pid) {
                    result.push_back(window.title);
                }
            }
            return result;
        };
        // Sends only the key-down event, so the new window must come from the press and not wait
        // for a release.
        auto commandN = [&](PID pid, std::uint64_t flags, SyntheticEvent::Destination destination) {
            SyntheticEvent event;
            event.destination = destination;
            event.targetPID = pid;
            event.type = 10;
            event.keyCode = 45;
            event.flags = flags;
            machine->postEvent(event);
        };
        constexpr std::uint64_t command = 0x100000;

        commandN(editor, command, SyntheticEvent::Destination::process);
        co_await pause(149);
        EXPECT_EQ(titles(editor), std::vector<std::string>{"Front"});
        co_await pause(2);
        // The new window is listed first, so it has to open in front of the existing one. The
        // checks at 149 and 151 ms bracket the delay.
        EXPECT_EQ(titles(editor), (std::vector<std::string>{"Untitled", "Front"}));
        EXPECT_EQ(created->taken(), std::vector<std::string>{"AXWindowCreated"});
        EXPECT_EQ(appeared.windows().size(), 1u);
        // New windows open on the desktop shown.
        auto fresh = machine->windowsInSpaces({*machine->currentSpace(1)}, editor, false);
        // Both the original window and the new one are found on the built-in display's current
        // desktop.
        EXPECT_EQ(fresh.size(), 2u);

        // Shift-Command-N, Command-N to the system and an application without new windows open nothing.
        commandN(editor, command | 0x20000, SyntheticEvent::Destination::process);
        commandN(0, command, SyntheticEvent::Destination::hidTap);
        commandN(viewer, command, SyntheticEvent::Destination::process);
        // The viewer has no newWindow entry in the world, so the request is refused at once rather
        // than accepted and dropped later.
        EXPECT_FALSE(machine->openNewWindow(viewer));
        co_await pause(500);
        EXPECT_EQ(titles(editor).size(), 2u);
        EXPECT_EQ(titles(viewer), std::vector<std::string>{"Picture"});

        // The control does what the key does; an application that quits first gets nothing.
        EXPECT_TRUE(machine->openNewWindow(editor));
        co_await pause(151);
        EXPECT_EQ(titles(editor).size(), 3u);
        EXPECT_TRUE(machine->openNewWindow(editor));
        // The request has been accepted but its window isn't due for about 150 ms. Killing the
        // process in between must cancel it; the final check is for no editor windows at all, so
        // the three already open have to go too.
        machine->killProcess(editor);
        co_await pause(500);
        EXPECT_TRUE(titles(editor).empty());
    });
}

} // namespace MachineMissionControlTests
