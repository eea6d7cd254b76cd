#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/CoreGraphics/Types/CGImage.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Foundation/AppleScript/AppleScriptHost.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/Foundation/Values/PropertyListValue.hpp"
#include "Platform/Foundation/Values/URL.hpp"
#include "Platform/Simulator/DisplayBus.hpp"
#include "Platform/Simulator/EffectScheduler.hpp"
#include "Platform/Simulator/EventTaps.hpp"
#include "Platform/Simulator/HapticFeedback.hpp"
#include "Platform/Simulator/InputDevices.hpp"
#include "Platform/Simulator/Keyboard.hpp"
#include "Platform/Simulator/MachineControlSocket.hpp"
#include "Platform/Simulator/MachineLock.hpp"
#include "Platform/Simulator/Model/Accessibility.hpp"
#include "Platform/Simulator/Model/Capture.hpp"
#include "Platform/Simulator/Model/Display.hpp"
#include "Platform/Simulator/Model/MissionControl.hpp"
#include "Platform/Simulator/Model/ProcessRecord.hpp"
#include "Platform/Simulator/Model/Space.hpp"
#include "Platform/Simulator/Model/Window.hpp"
#include "Platform/Simulator/Model/WindowGrab.hpp"
#include "Platform/Simulator/Model/WindowServerControl.hpp"
#include "Platform/Simulator/Pasteboard.hpp"
#include "Platform/Simulator/ScreenColorSampling.hpp"
#include "Platform/Simulator/SkyLightSettings.hpp"
#include "Platform/Simulator/SystemBundles.hpp"
#include "Platform/Simulator/SystemFilesLocator.hpp"
#include "Platform/Simulator/TimedEffect.hpp"
#include "Platform/Simulator/AutomationConsent.hpp"
#include "Platform/Simulator/WindowServerPace.hpp"

#include <any>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace Simulator {

// A control call that cannot be carried out (an unknown window, a pid in use, the last desktop of a display).
class MachineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The simulated Mac: displays with their desktops, windows, processes and applications, sleep and the session.
// One coherent model behind every platform stand-in, with a control API for tests.
//
// The platform functions act on the current machine (`Machine::current()`); a test installs its own. State is
// guarded by one lock that is never held while the machine calls out: workspace notifications are posted on the
// main queue, display reconfiguration callbacks and delayed effects run on the machine's effect executor. Effects
// that take time on a Mac (a desktop switch, an application launch or quit, a display change) take time here on
// the runtime's continuous clock.
class Machine : public std::enable_shared_from_this<Machine> {
public:
    // Durations of the effects that take time.
    struct Settings {
        Concurrency::Duration spaceSwitchDuration = Concurrency::milliseconds(300);
        Concurrency::Duration reconfigurationDelay = Concurrency::milliseconds(50);
        Concurrency::Duration quitDuration = Concurrency::milliseconds(200);
        Concurrency::Duration dockRestartDelay = Concurrency::seconds(1);
        // Mission Control's animations in and out; an application's New Window command.
        Concurrency::Duration missionControlOpenDuration = Concurrency::milliseconds(400);
        Concurrency::Duration missionControlCloseDuration = Concurrency::milliseconds(300);
        Concurrency::Duration newWindowDelay = Concurrency::milliseconds(150);
        // Whether window titles appear in the window list (the screen-recording permission).
        bool screenCaptureAllowed = true;
        bool displaysHaveSeparateSpaces = true;
        // Whether this program may use Accessibility; without it every request is refused.
        bool accessibilityTrusted = true;
    };

    struct Options {
        // The folder that stands for the startup disk (applications, system bundles). Nothing: the folder of the
        // machine's place among the process's machines under `$XDG_DATA_HOME` ("deskloom-simulator/mac-0" for the
        // first), so an application keeps its path from one launch to the next; removed with the machine. A folder
        // another running machine holds is passed over for the next place.
        std::optional<Foundation::URL> root;
        // The processes every Mac runs (launchd, the window server, the Dock, Finder, the window manager) and
        // this process itself.
        bool systemProcesses = true;
        Settings settings;
    };

    struct Hardware {
        std::string model = "MacBookPro18,3";
        std::string platformUUID = "6E1B4F0C-2A8D-4B7E-9C31-5D2F8A0B7C64";
        std::string serialNumber = "C02SIM00000Q";
    };

    static std::shared_ptr<Machine> make(Options options);
    static std::shared_ptr<Machine> make() { return make(Options{}); }
    // A machine described by a world file (see World.hpp).
    static std::shared_ptr<Machine> load(const Foundation::URL& worldFile, Options options);
    static std::shared_ptr<Machine> load(const Foundation::URL& worldFile) { return load(worldFile, Options{}); }
    // The simulated user's state kept on this host from one launch to the next ("deskloom-simulator" in the user's
    // Application Support folder): the machines' startup disks and the answers to the consent prompts.
    static Foundation::URL userStateFolder();

    // The machine the platform acts on. When none was installed, the one of the default world (or an empty Mac
    // with one display when that file cannot be read).
    static std::shared_ptr<Machine> current();
    // Null removes the installed machine.
    static void install(std::shared_ptr<Machine> machine);

    // Installs a machine for a scope and puts the previous one back afterwards.
    class Installation {
    public:
        explicit Installation(std::shared_ptr<Machine> machine);
        ~Installation();
        Installation(const Installation&) = delete;
        Installation& operator=(const Installation&) = delete;

    private:
        std::shared_ptr<Machine> previous_;
    };

    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Settings settings() const;
    void setSettings(const Settings& settings);
    Hardware hardware() const;
    void setHardware(Hardware hardware);
    SkyLightSettings& skyLight() { return skyLight_; }
    // The pointer and its event stream.
    InputDevices& input() { return input_; }
    const InputDevices& input() const { return input_; }
    // While suppressed, changes reach no observer (no notification, no callback): for setting a machine up.
    void setNotificationsSuppressed(bool suppressed);
    const Foundation::URL& root() const { return root_; }

    // MARK: Displays (Machine+Displays.cpp)

    // Connects a display with its first desktops. Reconfiguration callbacks hear the beginning at once and the
    // addition after the reconfiguration delay.
    DisplayID connectDisplay(const DisplaySpec& spec);
    // Disconnects a display; its windows move to the primary display's current desktop.
    void disconnectDisplay(DisplayID display);
    void setDisplayBounds(DisplayID display, const CGRect& bounds);
    void setDisplayMode(DisplayID display, const DisplayMode& mode);
    void setDisplayMirroring(DisplayID display, std::optional<DisplayID> mirrorOf);
    void setDisplayDock(DisplayID display, double bottom, double left, double right);

    std::vector<Display> displays() const;
    std::optional<Display> display(DisplayID display) const;
    // The display whose frame starts at the global origin; the menu bar's home.
    std::optional<DisplayID> primaryDisplay() const;
    // Displays that show content of their own (not mirroring another; a sleeping display stays a screen), primary
    // first: the screens.
    std::vector<Display> screens() const;
    // The display that holds the active menu bar.
    std::optional<DisplayID> activeMenuBarDisplay() const;
    void setActiveMenuBarDisplay(DisplayID display);
    // A press of the pointer on a display (its menu bar, a window, its desktop) gives that display the active menu
    // bar, as a click does on a Mac; a press beside every display changes nothing.
    void notePointerPress(CGPoint location);
    // The display's identifier as the window server names it: its UUID.
    static std::string displayIdentifier(const Display& display);
    std::optional<DisplayID> displayForIdentifier(const std::string& identifier) const;

    // Between window-server coordinates (origin top-left of the primary display, y down) and AppKit coordinates
    // (origin bottom-left of the primary display, y up). The same reflection converts both ways.
    CGRect appKitRect(const CGRect& windowServerRect) const;
    CGRect windowServerRect(const CGRect& appKitRect) const;

    using ReconfigurationCallback = std::function<void(DisplayID, std::uint32_t flags)>;
    std::uint64_t addReconfigurationCallback(ReconfigurationCallback callback);
    void removeReconfigurationCallback(std::uint64_t token);

    // MARK: Desktops (Machine+Spaces.cpp)

    SpaceID addSpace(DisplayID display, const SpaceSpec& spec = {});
    // Its windows move to the display's first ordinary desktop; the last ordinary desktop cannot go.
    void removeSpace(SpaceID space);
    // Shows a desktop on its display after the switch duration; the active-desktop notification follows.
    void switchToSpace(SpaceID space);
    // Shows a desktop at once (setting a machine up).
    void showSpace(SpaceID space);
    void setDisplaysHaveSeparateSpaces(bool separate);

    std::optional<Space> space(SpaceID space) const;
    // A display's desktops in order (the primary display's for every display when they share desktops).
    std::vector<Space> spaces(DisplayID display) const;
    std::optional<SpaceID> currentSpace(DisplayID display) const;
    // The current desktop of the display with the active menu bar.
    SpaceID activeSpace() const;
    // The window server's table of every display's desktops: one dictionary per display (one "Main" entry when
    // displays share desktops) with "Display Identifier", "Current Space" and "Spaces".
    CFValue::Array managedDisplaySpaces() const;

    // MARK: Windows (Machine+Windows.cpp)

    WindowID createWindow(PID owner, const WindowSpec& spec);
    void closeWindow(WindowID window);
    void setWindowBounds(WindowID window, const CGRect& bounds);
    void setWindowTitle(WindowID window, const std::string& title);
    void setWindowLevel(WindowID window, CGWindowLevel level);
    void setWindowAlpha(WindowID window, double alpha);
    void setWindowMinimized(WindowID window, bool minimized);
    void setWindowOrderedIn(WindowID window, bool orderedIn);
    void setWindowParent(WindowID window, WindowID parent);
    void bringWindowToFront(WindowID window);
    void sendWindowToBack(WindowID window);
    // Puts the window on exactly these desktops (or on all of them).
    void setWindowSpaces(WindowID window, const std::set<SpaceID>& spaces);
    void setWindowOnAllSpaces(WindowID window, bool onAllSpaces);
    void setWindowTagsOverride(WindowID window, std::optional<std::uint64_t> tags,
                               std::optional<std::uint64_t> attributes = std::nullopt);
    // Changes that private calls make.
    void changeWindowTags(WindowID window, std::uint64_t set, std::uint64_t clear);
    void setWindowShadow(WindowID window, const ShadowParameters& shadow);
    void setWindowShadowProperties(WindowID window, const std::map<std::string, double>& properties);
    void invalidateWindowShadow(WindowID window);
    void setWindowCorners(WindowID window, std::vector<double> radii, std::uint32_t maskFlags);
    void setWindowWorkspaceTag(WindowID window, std::int32_t tag);

    std::optional<Window> window(WindowID window) const;
    // The band along a window's top that stands for its title bar in the machine's pictures: 28 points high, at
    // most a quarter of the window.
    static CGRect titleBand(const CGRect& bounds);
    // The frame made no larger than the area and moved inside it, as an application keeps a window on screen.
    static CGRect keptInside(CGRect frame, const CGRect& area);
    // Where the buttons are in the title band of a window of that frame.
    static CGRect windowButtonFrame(const CGRect& bounds, WindowButton button);
    // The frame whose title band is the window's title bar: its own, or for a full-screen window its display's
    // below the menu bar (where the Mac shows the title bar when the pointer reaches the top).
    CGRect titleBarFrame(WindowID window) const;
    // The frame a drag of the grab to `location` gives: moved along by the title band, or resized by the edges held
    // (the others stay), no smaller than a window gets.
    static CGRect draggedFrame(const WindowGrab& grab, CGPoint location);
    // A left press of the pointer on another application's window, as the window server and that application
    // answer it: the window comes to the very front and its application forward, and the answer is what the press
    // holds. This program's windows answer for themselves; windows of no application and those off the normal
    // level (menu bars, the Dock) are left alone.
    std::optional<WindowGrab> pressWindow(WindowID window, CGPoint location);
    // A click on one of another application's windows' buttons, as its application answers it (after its
    // minimise or full-screen time). False when the window has no such button or its buttons are disabled.
    bool pressWindowButton(WindowID window, WindowButton button);
    // Takes a window into full screen or out of it as its green button does: on a desktop of its own on its
    // display, after the application's full-screen time. Throws `MachineError` for a window that cannot (this
    // program's own, one without the button, a minimised one).
    void setWindowFullScreen(WindowID window, bool fullScreen);
    bool isWindowFullScreen(WindowID window) const;
    // Every window, front to back: higher levels first, then the stacking order.
    std::vector<Window> windowsFrontToBack() const;
    bool isWindowOnScreen(WindowID window) const;
    // The tag and attribute bits the window server reports, derived from the window's state.
    std::uint64_t windowTags(WindowID window) const;
    std::uint64_t windowAttributes(WindowID window) const;
    // The window-list description of each window, as the public window list writes it.
    CFValue::Dictionary windowDescription(const Window& window) const;

    // MARK: Processes and applications (Machine+Processes.cpp)

    // Writes the application's bundle folder ("Contents/Info.json") under the root; returns its location.
    Foundation::URL installApplication(const ApplicationSpec& spec);
    std::optional<Foundation::URL> applicationURL(const std::string& bundleIdentifier) const;
    // The window the installed application's New Window command opens; nothing without such a command.
    std::optional<WindowSpec> newWindowOf(const std::string& bundleIdentifier) const;

    PID startProcess(const ProcessSpec& spec);
    // Starts an installed application at once, with its windows, and posts its launch.
    PID launchApplicationNow(const std::string& bundleIdentifier);
    // Starts an installed application after its launch duration. The completion gets the pid, or nothing when
    // the launch failed (an unknown application, or a failure the test asked for). Opening an application that
    // already runs reopens it: one without windows opens its new window, as a document application does when
    // asked to reopen (`reopen` false: the opening carries documents, which open their own windows instead).
    using LaunchCompletion = std::function<void(std::optional<PID>)>;
    void launchApplication(const Foundation::URL& bundleURL, bool activate, LaunchCompletion completion,
                           bool reopen = true);
    void failNextLaunch(const std::string& bundleIdentifier);

    // A polite quit: false when the application refuses; otherwise it exits after the quit duration.
    bool requestTerminate(PID pid);
    // The process ends at once.
    void killProcess(PID pid);
    // The Dock quits and comes back under a new pid after the restart delay.
    void restartDock();

    // False when the application ignores the request.
    bool hideApplication(PID pid);
    bool unhideApplication(PID pid);
    bool activateApplication(PID pid);
    std::optional<PID> frontmostApplication() const;
    void setRefusesTerminate(PID pid, bool refuses);
    void setIgnoresHide(PID pid, bool ignores);

    std::optional<ProcessRecord> process(PID pid) const;
    std::vector<ProcessRecord> processes() const;
    std::vector<PID> childPIDs(PID pid) const;
    std::optional<PID> processForConnection(ConnectionID connection) const;
    std::optional<PID> processForBundleIdentifier(const std::string& bundleIdentifier) const;
    // The process of this program on the machine.
    PID hostPID() const;

    // Calls `callback` once, outside the lock, when the application running under `pid` has finished launching
    // (true; at once when it has already) or when it ends first (false; at once when there is none).
    void whenLaunched(PID pid, std::function<void(bool launched)> callback);
    // Calls `callback` once (outside the lock) when the process now running under `pid` exits; at once (on the
    // effect executor) when there is none. Returns a token for `cancelExitWatch`.
    std::uint64_t watchExit(PID pid, std::function<void()> callback);
    void cancelExitWatch(std::uint64_t token);

    // MARK: The window server's private state (Machine+WindowServer.cpp)

    // A desktop of no display (an overlay that private calls create), shown above the others once asked.
    SpaceID createOverlaySpace();
    void setSpaceAbsoluteLevel(SpaceID space, std::int32_t level);
    void showOverlaySpaces(const std::set<SpaceID>& spaces);
    void setSpaceCompatID(SpaceID space, std::int32_t compatID);
    // Puts windows on exactly one desktop.
    void moveWindowsToSpace(const std::vector<WindowID>& windows, SpaceID space);
    // Puts windows on the desktop that carries the compatibility tag; false when none does.
    bool moveWindowsToCompatSpace(const std::vector<WindowID>& windows, std::int32_t compatID);
    // True while a desktop switch on the display is under way.
    bool isDisplayAnimating(DisplayID display) const;
    // The windows on any of the desktops (windows on every desktop included), front to back, of one process or
    // of all; minimised windows only when asked.
    std::vector<WindowID> windowsInSpaces(const std::set<SpaceID>& spaces, std::optional<PID> owner,
                                          bool includeMinimized) const;
    // The desktops a window is on, in display and desktop order; overlays only when asked.
    std::optional<std::vector<SpaceID>> spacesOfWindow(WindowID window, bool includeOverlays) const;

    // MARK: Desktop operations of the window server (Machine+DesktopOperations.cpp)
    //
    // What the bridged operations of the private framework ask for. Each returns at once and takes effect after
    // the delays of `DesktopOperationBehaviour`.

    DesktopOperationBehaviour desktopOperationBehaviour() const;
    void setDesktopOperationBehaviour(const DesktopOperationBehaviour& behaviour);
    // The new desktop's number; it appears later (or never).
    SpaceID beginSpaceCreation();
    // False for a desktop the window server does not know. The last ordinary desktop of a display stays.
    bool beginSpaceRemoval(SpaceID space);
    // False for an unknown desktop or display; the move is refused later for a display's last ordinary desktop.
    bool beginSpaceMove(SpaceID space, const std::string& displayIdentifier, std::uint32_t index);
    void beginWindowsMove(const std::vector<WindowID>& windows, SpaceID space);
    // Carries out a bridged window operation (an object of the framework's classes) on the current machine.
    static void performBridgedWindowOperation(void* operation);

    // MARK: Events, hot keys and preferences (Machine+Events.cpp)
    //
    // Posted events are kept (the latest 4096) and acted on: a desktop's hot key switches to it; a Dock swipe
    // steps through a display's desktops (full-screen ones count); Escape closes Mission Control and its hot keys
    // (32 all windows, 33 an application's windows, 36 the desktop) open it or close the mode showing; Command-N
    // posted to an application opens a new window.

    void postEvent(const SyntheticEvent& event);
    std::vector<SyntheticEvent> postedEvents() const;
    void clearPostedEvents();
    // Hot key numbers as the window server numbers them (118 is "switch to desktop 1").
    std::optional<SymbolicHotKey> symbolicHotKey(int hotKey) const;
    void setSymbolicHotKey(int hotKey, std::optional<SymbolicHotKey> value);
    // The user's preferences by domain (".GlobalPreferences" for any application); `currentHost` picks the
    // by-host set.
    std::optional<CFValue> preference(const std::string& domain, const std::string& key, bool currentHost) const;
    void setPreference(const std::string& domain, const std::string& key, std::optional<CFValue> value,
                       bool currentHost = false);
    void warpPointer(CGPoint location);

    // MARK: Window-server notifications (Machine+Events.cpp)

    // Called on the machine's effect executor with the event number and its record.
    using WindowServerObserver = std::function<void(std::uint32_t event, const std::vector<std::uint8_t>& record)>;
    std::uint64_t addWindowServerObserver(std::uint32_t event, WindowServerObserver observer);
    void removeWindowServerObserver(std::uint64_t token);
    // A key-window request as the 248-byte event record carries it.
    void receiveEventRecord(PID pid, const std::vector<std::uint8_t>& record);

    // MARK: Accessibility (Machine+Accessibility*.cpp, Machine+Dock.cpp)
    //
    // Every application has an element tree: its application element, one element per window (with its title-bar
    // buttons) and the elements a test adds; the Dock's tree is its list of items. A request is answered the way
    // the target application behaves (`AccessibilityBehaviour`), bounded by the messaging timeout of the element it
    // goes through; a request that has to wait blocks its thread on the runtime's clock. "AXWindows" lists only
    // the windows on desktops shown now (and minimised ones); remote tokens reach every element. Elements of a
    // closed window or an ended process answer "invalid element"; without trust every request is refused.

    // The platform's side: one request to the element's application (or to the system).
    AXError sendAccessibilityMessage(const AXUIElement& element, AccessibilityMessage& message);
    // The timeout of elements that have none of their own; 6 s until it is set.
    void setAccessibilityMessagingTimeout(float seconds);
    // The permission request the system shows; counted, the trust itself stays a setting.
    void promptForAccessibilityTrust();
    int accessibilityTrustPromptCount() const;

    // Control.
    void setAccessibilityBehaviour(PID pid, const AccessibilityBehaviour& behaviour);
    AccessibilityBehaviour accessibilityBehaviour(PID pid) const;
    // The application's next request is answered with `error` at once.
    void failNextAccessibilityRequest(PID pid, AXError error);
    void setWindowAccessibility(WindowID window, const WindowAccessibility& accessibility);
    std::optional<ElementID> windowElement(WindowID window) const;
    // Gives the window's element another number; the old number answers as a closed element.
    void setWindowElementID(WindowID window, ElementID element);
    // An element of the application's own, under `parent` (an element number, or the application's), with the
    // number asked for or a fresh one.
    ElementID addAccessibilityElement(PID pid, ElementID parent, std::map<std::string, CFValue> attributes,
                                      std::optional<ElementID> element = std::nullopt);
    // Answers for one attribute of one element, in place of what the element would say.
    void setAccessibilityAttribute(PID pid, ElementID element, const std::string& name, CFValue value);
    void setAccessibilityAttributeError(PID pid, ElementID element, const std::string& name, AXError error);
    void clearAccessibilityAttribute(PID pid, ElementID element, const std::string& name);
    // Attribute writes as applications received them, oldest first (the latest 1024).
    std::vector<AccessibilityWrite> accessibilityWrites() const;
    void clearAccessibilityWrites();
    // Requests the application's current launch has received, answered or not.
    std::uint64_t accessibilityRequestCount(PID pid) const;
    // The element trees held: one for each running launch that has one; an ended process's goes with it.
    std::size_t accessibilityTreeCount() const;

    // The Dock: items for the applications kept in it (Finder at first) and for every other running regular
    // application, one per running copy unless it groups them, then a separator and the Trash.
    void setDockPersistentApplications(std::vector<std::string> bundleIdentifiers);
    void setDockGroupsInstances(bool grouped);
    // The status label on the Dock item of the application running under `pid`.
    void setDockBadge(PID pid, std::optional<std::string> label);
    // A click on the Dock item of a running regular application (its oldest copy): it comes to the front, and
    // this program, when it is the one clicked, is reopened through the host's reopen handler, as the Dock asks
    // a running application to reopen. False when no such item is in the Dock. Its items' "AXPress" does the same.
    bool clickDockItem(const std::string& bundleIdentifier);
    // The Dock's bar as a display shows it: each item above as an icon, left to right, centred in the bar
    // (window-server points); nothing when the display has no bar. The Dock answers a pointer click on its bar
    // itself: a click on a running application's icon does what `clickDockItem` does.
    struct DockBarIcon {
        std::string title;
        // "AXApplicationDockItem", "AXSeparatorDockItem" or "AXTrashDockItem".
        std::string subrole;
        // The running copy a click brings forward.
        std::optional<PID> pid;
        bool running = false;
        CGRect frame;
    };
    std::vector<DockBarIcon> dockBarIcons(DisplayID display);
    // A click that reached `window` at `location`: when the window is a Dock bar and an application's icon is
    // there, that item is pressed. False otherwise.
    bool clickDockBar(WindowID window, CGPoint location);

    // MARK: Mission Control (Machine+MissionControl.cpp)
    //
    // Opening and closing take the durations of `Settings`; the latest request wins, so a close asked for while it
    // opens keeps it shut. While it is open the window manager covers every screen with its windows (levels 17 and
    // 19 for all windows, 19 for the front application's, 18 for the desktop), the Dock tells its Accessibility
    // observers ("AXExposeShowAllWindows", "AXExposeShowFrontWindows", "AXExposeShowDesktop", then "AXExposeExit")
    // and its tree holds "mc" with one "mc.display" group per screen: the display's desktops and its
    // "mc.spaces.add" button. Escape posted to the system closes it; its hot keys open it or close it.

    void openMissionControl(MissionControlMode mode);
    void closeMissionControl();
    // Nothing while closed (and while it is still opening).
    std::optional<MissionControlMode> missionControlMode() const;
    bool isMissionControlOpen() const;
    MissionControlBehaviour missionControlBehaviour() const;
    void setMissionControlBehaviour(const MissionControlBehaviour& behaviour);

    // MARK: New windows (Machine+NewWindows.cpp)

    // The application's New Window command (Command-N posted to it does the same): its `newWindow` opens after
    // the new-window delay. False when the application has none.
    bool openNewWindow(PID pid);

    // MARK: Sleep, screen lock and session (Machine+Power.cpp)

    void sleep();
    void wake();
    void sleepDisplays();
    void wakeDisplays();
    void lockScreen();
    void unlockScreen();
    void resignActiveSession();
    void becomeActiveSession();
    bool isAsleep() const;

    // How the displays come back after a wake, each stage timed from the wake on the machine's clock. With the
    // default (all zero, no reconfiguration) everything is back at once.
    struct WakeStages {
        // Until then the displays still report asleep (and so not active); then "screens did wake" is posted.
        Concurrency::Duration displaysAwake{0};
        // Until then the window server's desktop table lists no display.
        Concurrency::Duration desktopTables{0};
        // When the displays wake, each is reconfigured: its beginning at once, its completion after the
        // reconfiguration delay.
        bool reconfigureDisplays = false;
    };
    void setWakeStages(const WakeStages& stages);

    // MARK: Capture (Machine+Capture.cpp)
    //
    // Images drawn from the model: each window is a rectangle of its frame filled with a colour of its number, with
    // a darker band along its top for its title bar, at the backing scale of the display that holds most of it.
    // Rows of pixels in the platform's usual screen-capture layout (8-bit BGRA, alpha premultiplied first, 32-bit
    // little-endian, sRGB). Without the screen-recording permission the capture service declines and the window
    // server's images come back blank (their size only). The capture service answers on the effect executor after
    // the delays of `CaptureBehaviour`. Every request is logged (the latest 1024).

    CaptureBehaviour captureBehaviour() const;
    void setCaptureBehaviour(const CaptureBehaviour& behaviour);

    // The platform's side of the capture service. Exactly one of the list (or image) and the failure is given,
    // except for a screenshot the test made answer nothing.
    using ShareableContentCompletion =
        std::function<void(std::optional<ShareableContentList>, std::optional<CaptureFailure>)>;
    void requestShareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                                 ShareableContentCompletion completion);
    using ScreenshotCompletion = std::function<void(CGImageRef, std::optional<CaptureFailure>)>;
    void requestScreenshot(WindowID window, const ScreenshotOptions& options, ScreenshotCompletion completion);
    // The window alone at its display's scale (one pixel per point when `nominalResolution`), drawn at once; null
    // for a window the machine does not know or one without area.
    CGImageRef windowListImage(WindowID window, bool nominalResolution);
    CGImageRef hardwareWindowImage(WindowID window);
    // A desktop as its display shows it: the windows on it, back to front, clipped to the display.
    CGImageRef hardwareSpaceImage(SpaceID space);
    // The colour a window's body is filled with (red, green, blue).
    static std::array<std::uint8_t, 3> windowColour(WindowID window);

    // Control.
    void failNextShareableContentRequest(CaptureFailure failure = CaptureFailure::internalError);
    // Every request fails while set.
    void setShareableContentRequestsFail(std::optional<CaptureFailure> failure);
    void failNextScreenshot(ScreenshotFault fault);
    std::vector<CaptureRequest> captureRequests() const;
    void clearCaptureRequests();
    // The window server and Accessibility report `target` at once; images show the window moving there in a
    // straight line over `duration` on the machine's clock. Any other change of the bounds ends the animation.
    void animateWindowBounds(WindowID window, const CGRect& target, Concurrency::Duration duration);
    // Where images show the window now.
    CGRect renderedWindowBounds(WindowID window) const;

    // How workspace notifications carry the running application: the application layer registers a factory that
    // makes its object for a process launch (which may have ended by the time the notification is posted).
    using ApplicationObjectFactory = std::any (*)(const ProcessRecord& process);
    static void setApplicationObjectFactory(ApplicationObjectFactory factory);

private:
    struct Outbox;
    struct Installed {
        ApplicationSpec spec;
        Foundation::URL bundleURL;
        // The windows it had open when it last quit, in their places then, back to front: its next launch opens
        // these again, as an application restoring its state does. Nothing until it has quit once (a killed
        // application saves nothing): its launch then opens the windows it was installed with.
        std::optional<std::vector<WindowSpec>> windowsAtQuit;
    };

    explicit Machine(Options options);

    void deliver(Outbox&& outbox);
    // `deliver` in two halves, for a caller that already holds the lock: the change noted with it held, then
    // what the outbox has to tell sent once it is free.
    void prepareDeliveryLocked(Outbox& outbox);
    void sendOut(Outbox&& outbox);
    void addSystemProcesses();

    // The helpers below are called with the lock held.
    Display& displayLocked(DisplayID id);
    const Display& displayLocked(DisplayID id) const;
    std::optional<DisplayID> primaryDisplayLocked() const;
    double primaryHeightLocked() const;
    std::optional<DisplayID> spaceOwnerLocked(DisplayID display) const;
    Space& spaceLocked(SpaceID id);
    SpaceID addSpaceLocked(DisplayID owner, const SpaceSpec& spec);
    std::optional<DisplayID> displayForRectLocked(const CGRect& rect) const;
    // Whether the rectangle meets any display.
    bool onSomeDisplayLocked(const CGRect& rect) const;
    std::optional<DisplayID> displayOfWindowLocked(const Window& window) const;
    bool isSpaceCurrentLocked(SpaceID id) const;
    Window& windowLocked(WindowID id);
    const Window& windowLocked(WindowID id) const;
    CGRect titleBarFrameLocked(const Window& window) const;
    bool isWindowOnScreenLocked(const Window& window) const;
    std::uint64_t windowTagsLocked(const Window& window) const;
    std::uint64_t windowAttributesLocked(const Window& window) const;
    std::vector<const Window*> orderedWindowsLocked() const;
    // Puts the window in front of every other.
    void raiseWindowLocked(WindowID id);
    WindowID createWindowLocked(PID owner, const WindowSpec& spec);
    void removeWindowLocked(WindowID id);
    ProcessRecord& processLocked(PID pid);
    const ProcessRecord* findProcessLocked(PID pid) const;
    PID startProcessLocked(const ProcessSpec& spec, Outbox& outbox);
    // Whether the host process owns nothing yet (no window, no child), so it can take another identifier.
    bool hostCanMoveLocked() const;
    void moveHostLocked();
    // Starts the application's process; `finish` adds its windows and posts its launch at once.
    PID launchInstalledLocked(const Installed& installed, bool activate, Outbox& outbox, bool finish = true);
    void finishLaunchLocked(PID pid, const Installed& installed, bool activate, Outbox& outbox);
    void endProcessLocked(PID pid, Outbox& outbox);
    // Keeps the quitting application's open windows as those its next launch opens again.
    void rememberWindowsAtQuitLocked(PID pid, const std::string& bundlePath);
    void activateLocked(PID pid, Outbox& outbox);
    void moveWindowsOffSpaceLocked(SpaceID from, SpaceID to);
    void reconfigureLocked(DisplayID display, std::uint32_t flags, Outbox& outbox);
    // The end of a reconfiguration: the callbacks with the change flags, then the screen-parameters notification.
    void finishReconfigurationLater(std::vector<std::pair<DisplayID, std::uint32_t>> changes);
    void createSystemWindowsLocked(DisplayID display);
    void createDockWindowsLocked(DisplayID display, PID dock);
    // Brings the application forward and, for this program, queues its reopen.
    void pressDockItemLocked(PID pid, Outbox& outbox);
    std::vector<DockBarIcon> dockBarIconsLocked(const CGRect& bar);
    PID allocatePIDLocked();
    const Installed* installedLocked(const std::string& bundleIdentifier) const;
    void removeDisplayLocked(DisplayID display);
    void postActiveSpaceChangeLocked(Outbox& outbox);
    void showSpaceLocked(SpaceID space, Outbox& outbox);
    // The displays' part of a wake (Machine+Power.cpp).
    void wakeDisplaysAfterWake(std::uint64_t sleepCount);
    bool notificationsSuppressed() const;

    // Accessibility, with the lock held (Machine+Accessibility*.cpp).
    struct AccessibilityState;
    AccessibilityState& accessibilityLocked() const;
    // A window gets its element (and its buttons' elements) when it is created and loses them when it goes.
    void attachWindowElementLocked(const Window& window);
    void detachWindowElementLocked(WindowID window);
    void noteWindowBoundsChangeLocked(const Window& window, const CGRect& before);
    // A window on a desktop that shows, moved (mostly) onto another display, goes onto that display's current
    // desktop, as the Mac puts it; one moved off every display, or on a desktop out of sight, stays with its desktop.
    void followDisplayOfBoundsLocked(Window& window);
    void noteWindowMinimizedChangeLocked(const Window& window);
    // Delivers what a change made with the lock held has to tell, once the lock is free.
    void deliverLater(Outbox&& outbox);
    // A request that only reads, answered at once with the lock held shared; nothing when it has to go the
    // exclusive way (its application's tree not made yet, a failure queued, an answer that waits, the Dock).
    std::optional<AXError> answerReadingAccessibilityMessageShared(const AXUIElement& element,
                                                                   AccessibilityMessage& message,
                                                                   Outbox& outbox);

    // Held shared only by requests that change nothing; everything else holds it exclusively.
    mutable MachineLock mutex_;
    // Orders the change notes of requests that hold the lock shared: a spin, as each note takes a few steps.
    std::atomic_flag sharedChangeNoteBusy_;
    Settings settings_;
    Hardware hardware_;
    // The lock held on a startup disk the machine made for itself, while the machine lives: no other machine, of
    // this program or of another started on the same user's state, takes that folder (or removes it).
    int rootLock_ = -1;
    Foundation::URL root_;
    // A startup disk the machine made for itself goes with it.
    bool ownsRoot_ = false;
    SkyLightSettings skyLight_;
    EffectScheduler effects_;
    InputDevices input_{*this};

    std::vector<Display> displays_;
    std::map<SpaceID, Space> spaces_;
    std::map<WindowID, Window> windows_;
    // Front first, regardless of level.
    std::vector<WindowID> stacking_;
    std::map<PID, ProcessRecord> processes_;
    std::map<PID, Microseconds> lastStartByPID_;
    std::map<std::string, Installed> installed_;
    std::set<std::string> failingLaunches_;
    std::optional<DisplayID> activeMenuBarDisplay_;
    std::optional<PID> frontmost_;
    // Desktop pictures, menu bars and the Dock's bar, per display.
    std::map<DisplayID, std::vector<WindowID>> systemWindows_;
    PID hostPID_ = 0;
    bool asleep_ = false;
    WakeStages wakeStages_;
    // Counts sleeps, so a stage of an earlier wake does nothing after the next sleep.
    std::uint64_t sleepCount_ = 0;
    bool desktopTablesHidden_ = false;
    bool suppressed_ = false;
    std::map<DisplayID, int> animating_;
    // Desktop operations, events, hot keys, preferences and window-server observers; made on first use.
    struct WindowServerState;
    WindowServerState& windowServerLocked() const;
    void noteWindowServerEventLocked(std::uint32_t event, WindowID window);
    // The desktop a posted event switches to, if any.
    std::optional<SpaceID> eventTargetSpaceLocked(const SyntheticEvent& event);
    mutable std::shared_ptr<WindowServerState> windowServer_;

    DisplayID nextDisplayID_ = 1;
    SpaceID nextSpaceID_ = 1;
    WindowID nextWindowID_ = 100;
    PID nextPID_ = 300;
    ConnectionID nextConnection_ = 0x1a03;
    std::uint64_t nextToken_ = 1;
    std::map<std::uint64_t, ReconfigurationCallback> reconfigurationCallbacks_;
    struct ExitWatch {
        PID pid;
        Microseconds startTime;
        std::function<void()> callback;
    };
    std::map<std::uint64_t, ExitWatch> exitWatches_;
    void tellLaunchWaitersLocked(PID pid, bool launched, Outbox& outbox);
    // Who waits for an application to finish launching, by pid: told true when it has, false when it ended first.
    std::multimap<PID, std::function<void(bool)>> launchWaiters_;
    // Made on first use, where its type is known.
    mutable std::shared_ptr<AccessibilityState> accessibility_;

    // Mission Control, with the lock held (Machine+MissionControl.cpp).
    // Asks for Mission Control to open (a mode) or close (nothing) once its animation has run.
    void requestMissionControlLocked(std::optional<MissionControlMode> mode);
    // The mode a posted key event asks for when it is one of Mission Control's hot keys (Machine+Events.cpp).
    std::optional<MissionControlMode> missionControlHotKeyLocked(const SyntheticEvent& event);
    void showMissionControlLocked(MissionControlMode mode);
    void hideMissionControlLocked();
    void pressAddDesktopButtonLocked(DisplayID display);
    std::optional<MissionControlMode> missionControlMode_;
    MissionControlBehaviour missionControlBehaviour_;
    // Where the latest request heads; only that request takes effect.
    std::optional<MissionControlMode> missionControlRequested_;
    std::uint64_t missionControlRequests_ = 0;
    // Counts the times it opened, so the Dock's elements of one showing answer as gone in the next.
    std::uint64_t missionControlShowings_ = 0;
    // The window manager's windows while it shows.
    std::vector<WindowID> missionControlWindows_;
    // New windows, with the lock held (Machine+NewWindows.cpp).
    bool openNewWindowLocked(PID pid);
    // A running application asked to reopen: without a window of its own, its new window.
    void reopenLocked(PID pid);

    // Capture: the service's behaviour, faults, request log and frame animations; made on first use.
    struct CaptureState;
    CaptureState& captureLocked() const;
    void logCaptureRequestLocked(const CaptureRequest& request);
    CGImageRef windowImage(WindowID window, bool nominalResolution, CaptureRequest::Kind kind);
    mutable std::shared_ptr<CaptureState> capture_;

public:
    // MARK: Keyboard and event taps (Keyboard.hpp, EventTaps.hpp, Machine+Keyboard.cpp)
    //
    // Typed keys, pointer events and events posted to the system pass the event taps before anything acts on
    // them: a dropped event reaches neither the hot keys nor an application.

    Keyboard& keyboard() { return keyboard_; }
    EventTaps& eventTaps() { return eventTaps_; }
    // Every symbolic hot key of the window server, by number.
    std::map<int, SymbolicHotKey> symbolicHotKeys() const;

private:
    friend class Keyboard;
    // Acts on an event that came through the taps: Escape and the hot keys of Mission Control and of the
    // desktops, a swipe, Command-N to an application. True when the window server took the event.
    bool actOnEvent(const SyntheticEvent& event);
    // A typed key that came through the taps: the hot keys, else the front application.
    void deliverTypedKey(const SyntheticEvent& event);

    EventTaps eventTaps_{*this};
    Keyboard keyboard_{*this};

public:
    // MARK: Screen colour sampler (ScreenColorSampling.hpp)
    ScreenColorSampling& colorSampling() { return colorSampling_; }

private:
    ScreenColorSampling colorSampling_;

public:
    // MARK: System bundles and haptic feedback
    //
    // The bundles the system carries, found by identifier (`Bundle(identifier:)` asks the current machine), and the
    // trackpad's haptic engine.
    SystemBundles& systemBundles() { return systemBundles_; }
    HapticFeedback& haptics() { return haptics_; }

private:
    SystemBundles systemBundles_{root_};
    HapticFeedback haptics_;

public:
    // How fast the window list and the private calls answer, and who calls them.
    WindowServerPace& windowServerPace() { return windowServerPace_; }

private:
    WindowServerPace windowServerPace_;

public:
    // MARK: Control socket and the stand-in tools (MachineControlSocket.hpp, Machine+ControlSocket.cpp)
    //
    // While the machine serves, every child process starts with the stand-in tools (`open`, `osascript`,
    // `machine`) first on its search path and the socket's address in its environment, and they act on this
    // machine.

    // Starts serving (once; later calls give the same path) and returns the socket's path.
    std::string serveControlSocket();
    void stopServingControlSocket();
    // The stand-in `open`: "-b" identifier, "-a" name or bundle path, "-n", then files and URLs. It answers once
    // the application has launched (a launch takes its time on the machine's clock). Each file or URL opens a
    // window whose "AXDocument" is its address.
    void runOpenCommand(const MachineControlSocket::Request& request,
                        std::shared_ptr<MachineControlSocket::PendingReply> reply);
    // A window of the application showing a document: its title the document's name, its "AXDocument" the
    // address.
    WindowID openDocumentWindow(PID pid, const std::string& documentAddress);

private:
    MachineControlSocket controlSocket_;
    std::uint64_t servedEnvironmentToken_ = 0;

public:
    // MARK: Display hardware (Machine+DisplayHardware.cpp)
    //
    // Connecting, disconnecting or reconfiguring a display changes its services on the display bus (the I/O
    // registry) and rearranges the window server's displays, desktops and windows. By default both happen at once.
    struct DisplayHardwareBehaviour {
        // How long after the hardware the window server rearranges; zero: at once.
        Concurrency::Duration rearrangementDelay{0};
        // The window server rearranges at once and the hardware follows after the delay.
        bool rearrangementFirst = false;
    };
    DisplayHardwareBehaviour displayHardwareBehaviour() const;
    void setDisplayHardwareBehaviour(const DisplayHardwareBehaviour& behaviour);
    DisplayBus& displayBus() { return displayBus_; }

    // After each of its next `times` moves to another desktop (through the window server's bridged move), the
    // window goes back to the desktops it left, `after` the move is complete; at once when `after` is zero, so the
    // move never shows.
    void setWindowReturnsAfterMove(WindowID window, int times, Concurrency::Duration after);

private:
    // The window server's side of the display changes (Machine+Displays.cpp).
    DisplayID connectDisplayNow(const DisplaySpec& spec);
    void disconnectDisplayNow(DisplayID display);
    void setDisplayBoundsNow(DisplayID display, const CGRect& bounds);
    void setDisplayModeNow(DisplayID display, const DisplayMode& mode);
    // Runs `hardware` and `rearrangement` in the order and with the delay of the behaviour.
    void changeDisplay(std::function<void()> hardware, std::function<void()> rearrangement);
    // A reconfiguration: the display's services report it, the window server applies `change`.
    void reconfigureDisplay(DisplayID display, std::function<void(Machine&)> change);
    // A bridged move of the window finished; `former` holds the desktops it left. With the lock held.
    void windowMoveFinishedLocked(WindowID window, std::set<SpaceID> former, SpaceID target);

    struct WindowReturn {
        int times = 0;
        Concurrency::Duration after{0};
    };
    DisplayHardwareBehaviour displayHardware_;
    std::map<WindowID, WindowReturn> windowReturns_;
    DisplayBus displayBus_;

public:
    // MARK: What the program's own windows and views need (Machine+Views.cpp)

    // Observers hear that something the screens show may have changed (windows, desktops, displays, applications,
    // Mission Control, settings below): once per burst of changes, on the effect executor, outside the lock, with
    // the change count then. Nothing is scheduled while no one observes.
    using ChangeObserver = std::function<void(std::uint64_t changeCount)>;
    std::uint64_t addChangeObserver(ChangeObserver observer);
    void removeChangeObserver(std::uint64_t token);
    std::uint64_t changeCount() const;

    // AppKit's collection behaviour of a window, which the machine acts on: can join all desktops (1) puts it on
    // every desktop; transient (8) hides it while Mission Control shows; on a full-screen desktop a window on all
    // desktops shows only when it is full-screen auxiliary (256). Nothing keeps the machine's own rules.
    void setWindowCollectionBehavior(WindowID window, std::optional<std::uint64_t> behavior);
    // A window that ignores the mouse lets pointer events through to what is behind it.
    void setWindowIgnoresMouseEvents(WindowID window, bool ignores);
    // The window typed keys go to ahead of the front application: a panel that takes keys without activating its
    // application. It stops being so when another application is activated or the window goes.
    void setKeyFocusWindow(std::optional<WindowID> window);
    std::optional<WindowID> keyFocusWindow() const;
    // Regular applications have a Dock item and the menu bar while they are in front.
    void setActivationPolicy(PID pid, ActivationPolicy policy);
    // The installed applications that have a bundle identifier, in order of their bundles' paths; `system` for
    // those of the system's own disk ("System/…": Finder, the Dock, System Events).
    struct InstalledApplication {
        std::string bundleIdentifier;
        std::string name;
        ActivationPolicy activationPolicy = ActivationPolicy::regular;
        bool system = false;
    };
    std::vector<InstalledApplication> installedApplications() const;

    // The system beep, counted.
    void beep();
    int beepCount() const;
    // The accessibility setting to reduce motion, and the system version programs see (the process's version
    // follows it), so that both branches of version- and motion-dependent views can run.
    bool reduceMotion() const;
    void setReduceMotion(bool reduce);
    // The system's appearance, as a person picks it in System Settings (light at start). A change posts the
    // distributed "AppleInterfaceThemeChangedNotification", on which programs redraw their windows in it.
    enum class Appearance { light, dark };
    Appearance appearance() const;
    void setAppearance(Appearance appearance);
    // The accessibility display settings to reduce transparency and increase contrast; a change posts
    // NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification.
    bool reduceTransparency() const;
    bool increaseContrast() const;
    void setAccessibilityDisplayOptions(bool reduceTransparency, bool increaseContrast);
    // The user changed the system colours (accent, highlight): posts NSSystemColorsDidChangeNotification.
    void changeSystemColors();
    Foundation::OperatingSystemVersion systemVersion() const;
    void setSystemVersion(Foundation::OperatingSystemVersion version, std::string build);

    Pasteboard& pasteboard() { return pasteboard_; }

    // A drag that leaves a window of `source` is dropped where the pointer is: the front window there that takes
    // the mouse (other than the source's own) gets it. Drops are kept (the latest 256).
    struct Drop {
        PID source = 0;
        CGPoint location;
        PID targetPID = 0;
        std::optional<WindowID> targetWindow;
        std::vector<Pasteboard::Item> items;
    };
    Drop dropDraggedItems(PID source, CGPoint location, std::vector<Pasteboard::Item> items);
    std::vector<Drop> drops() const;

    // Actions of an element a program published; `perform` runs on the asking thread once the lock is free.
    void setAccessibilityElementActions(PID pid, ElementID element, std::vector<std::string> actions,
                                        AccessibilityActionHandler perform);
    // Removes a published element with the elements under it.
    void removeAccessibilityElement(PID pid, ElementID element);
    // Removes published elements with the elements under them, in one pass over the application's tree.
    void removeAccessibilityElements(PID pid, const std::vector<ElementID>& elements);
    // One element of a program's published tree: the number it had (none for a new one), the index of its
    // parent among the elements before it (none for the root), its attributes (and whether they changed since
    // they were last published under that number), and its actions with who performs them.
    struct PublishedElement {
        std::optional<ElementID> element;
        std::optional<std::size_t> parent;
        const std::map<std::string, CFValue>* attributes = nullptr;
        bool attributesChanged = true;
        std::vector<std::string> actions;
        AccessibilityActionHandler perform;
    };
    // Publishes `elements` under `root` in place of `earlier`, in one hold of the lock. The tree becomes what
    // removing `earlier` and then adding each element in order would make (a number in use by another kind of
    // element is replaced by a fresh one with no attributes), but an element published again keeps its node.
    // The numbers the elements got, in order.
    std::vector<ElementID> republishAccessibilityElements(PID pid, ElementID root,
                                                          const std::vector<ElementID>& earlier,
                                                          std::vector<PublishedElement> elements);

private:
    struct ViewSupportState;
    ViewSupportState& viewSupportLocked() const;
    // Records a change and, when someone observes, schedules one notice for the burst.
    void noteChangeLocked();
    // Whether a window's collection behaviour keeps it off the screen now.
    bool collectionBehaviorHidesLocked(const Window& window) const;
    // An application comes to the front: a key panel of another one stops taking the keys.
    void releaseKeyFocusForActivationLocked(PID pid);

    mutable std::shared_ptr<ViewSupportState> viewSupport_;
    Pasteboard pasteboard_;

public:
    // MARK: AppleScript (Machine+AppleScript.cpp)
    //
    // The applications' side of the small AppleScript: what `NSAppleScript` in this process (on the current
    // machine) and the stand-in `osascript` in a child (on the serving machine) act on.

    // The host that acts on this machine.
    std::shared_ptr<AppleScriptHost> appleScriptHost();
    // Installs, once per process, the host `NSAppleScript` uses: it acts on whichever machine is current.
    static void installCurrentMachineAppleScriptHost();
    // The stand-in `osascript`: "-e" lines or the script from its input; the result printed, errors as
    // "start:end: syntax error: …" or "execution error: …" with status 1. The script runs on a thread of its own,
    // as long as its Apple events take.
    void runOsascriptCommand(const MachineControlSocket::Request& request,
                             std::shared_ptr<MachineControlSocket::PendingReply> reply);
    // How long an Apple event waits for its answer before it fails with "AppleEvent timed out." (-1712).
    static constexpr Concurrency::Duration appleEventTimeout = Concurrency::seconds(120);
    // The process that answers an Apple event to the application a script addresses (by bundle identifier, or by
    // name), as the Mac gets there: an application that is not running is launched (in the background, taking its
    // launch time) and one that is launching is waited for; this program must be allowed to send it Apple events
    // (the Automation consent, asked once per application: a denial fails with -1743, "Not authorized to send
    // Apple events to …"); a busy application (slow or hung in answering Accessibility) answers only when it
    // can. The waits block the calling thread on the runtime's clock, up to `appleEventTimeout`. Throws
    // `AppleScriptError`.
    PID appleEventTarget(const AppleScriptApplication& application);

public:
    // MARK: System Settings (Machine+SystemSettings.cpp)
    //
    // The privacy panes a program opens by link. System Settings is installed on first use, launched (or
    // activated) and shows the pane in its window; tests move, shrink or duplicate that window like any other. An
    // application bundle's file URL dropped on the window while the Accessibility or Screen Recording pane shows
    // grants that permission to this program when the bundle is its own.

    static constexpr const char* systemSettingsBundleIdentifier = "com.apple.systempreferences";
    // A "x-apple.systempreferences:" link: the pane is the text after "?" (or after the colon). False for
    // another scheme.
    bool openSystemSettingsURL(const std::string& url);
    // The pane System Settings shows, or nothing before a link opened it.
    std::optional<std::string> systemSettingsPane() const;
    // Every link opened, oldest first.
    std::vector<std::string> openedSystemSettingsURLs() const;
    // System Settings' windows, front to back.
    std::vector<WindowID> systemSettingsWindows() const;

    // Login items: the bundles that open at login. A change fails (and changes nothing) once when asked.
    // Kept in a file of the user's, as the system keeps them across restarts: the items it holds are taken now (a
    // file that cannot be read holds none) and every change from then on is written to it (atomically).
    void keepLoginItemsIn(std::string file);
    void registerLoginItem(const std::string& bundlePath);
    void unregisterLoginItem(const std::string& bundlePath);
    bool isLoginItem(const std::string& bundlePath) const;
    void failNextLoginItemChange();
    // Takes a failure asked for; true when there was one.
    bool takeLoginItemFailure();

private:
    struct SystemSettingsState {
        std::optional<std::string> pane;
        std::vector<std::string> opened;
        std::set<std::string> loginItems;
        std::string loginItemsFile;
        bool failNextLoginItemChange = false;
    };
    // Adds or removes a login item, then writes the items to their file when they have one.
    void changeLoginItem(const std::string& bundlePath, bool registered);
    SystemSettingsState systemSettings_;
    // A drop on System Settings grants the pane's permission for this program's own bundle.
    void takeSystemSettingsDropLocked(const Drop& drop);

public:
    // MARK: Automation consent, opened addresses and the Mission Control application (Machine+SystemServices.cpp)

    // The Automation privacy setting and its consent prompt (`AEDeterminePermissionToAutomateTarget`).
    AutomationConsent& automation() { return automation_; }
    // The prompt that waits (the oldest) as the screen shows it: an alert on the display with the active menu bar,
    // with its texts and two buttons, in window-server points. It takes the pointer's events over it; a click on a
    // button answers it (Machine+ConsentPrompt.cpp).
    struct ConsentPromptLayout {
        std::string message;
        std::string detail;
        CGRect frame;
        CGRect denyButton;
        CGRect allowButton;
    };
    static constexpr const char* consentDenyTitle = "Don\u2019t Allow";
    static constexpr const char* consentAllowTitle = "Allow";
    std::optional<ConsentPromptLayout> consentPrompt() const;

    // The addresses the shared workspace was asked to open (`NSWorkspace.open(_:)`), oldest first: the
    // addresses of `OpenedURLs`.
    std::vector<std::string> openedURLs() const;

    // The openings of applications by their bundles (`launchApplication`, the Mission Control application), with
    // whether each was to come to the front: the latest 4096 at least, oldest first.
    struct ApplicationOpening {
        std::string path;
        bool activates = true;
        friend bool operator==(const ApplicationOpening&, const ApplicationOpening&) = default;
    };
    std::vector<ApplicationOpening> applicationOpenings() const;

    // "/System/Applications/Mission Control.app": no process of its own; opening it opens Mission Control (all
    // windows). The completion runs, on the effect executor, once Mission Control shows, with nothing, or at once
    // with the failure a test asked for (Mission Control then stays as it was).
    static constexpr const char* missionControlApplicationPath = "/System/Applications/Mission Control.app";
    bool isMissionControlApplication(const Foundation::URL& bundleURL) const;
    void openMissionControlApplication(bool activates, std::function<void(std::optional<std::string> failure)> completion);
    void failNextMissionControlApplicationOpen(std::string reason);

private:
    // The installed application at `bundleURL`; a path of the system's own disk ("/System/…") is also looked up
    // under the machine's startup disk.
    std::map<std::string, Installed>::iterator installedAtLocked(const Foundation::URL& bundleURL);
    void noteApplicationOpeningLocked(std::string path, bool activates);

    AutomationConsent automation_;
    std::vector<ApplicationOpening> applicationOpenings_;
    std::optional<std::string> missionControlOpenFailure_;

public:
    // MARK: The stand-in tools at their Mac paths (Machine+ControlSocket.cpp)
    //
    // While the machine serves, a child started as "/usr/bin/open" or "/usr/bin/osascript" runs the stand-in. A
    // test makes `osascript` hang (it never answers; a signal ends it) or go missing (starting it fails).
    enum class StandInToolBehaviour { answers, hangs, missing };
    void setOsascriptBehaviour(StandInToolBehaviour behaviour);
    StandInToolBehaviour osascriptBehaviour() const;

    // How the program this machine runs in was started. This Mac ends with that program, so a child that outlives
    // it (the shell of a restart) cannot reach it any more: the stand-in `open`, asked then to open the program's
    // own bundle, starts the program again on the same world (in the child's environment, less what the machine
    // added), as opening an application that is not running launches it.
    struct HostLaunch {
        std::string bundlePath;
        std::string bundleIdentifier;
        std::string executable;
        std::vector<std::string> arguments;
    };
    // The variable that carries it to the children, as JSON.
    static constexpr const char* hostLaunchVariable = "DESKLOOM_MACHINE_HOST_LAUNCH";
    void setHostLaunch(const HostLaunch& launch);

private:
    // Publishes the served tools, their Mac paths and the socket's address to the children started from now on.
    void publishServedChildEnvironmentLocked();

    std::string servedSocketPath_;
    std::string hostLaunch_;
    StandInToolBehaviour osascriptBehaviour_ = StandInToolBehaviour::answers;

public:
    // MARK: Timed effects (Machine+TimedEffects.cpp)
    //
    // The desktop switches, created desktops, launches, new windows, minimise and full-screen transitions the
    // machine carried out, in the order they landed: the latest 4096 at least, as a machine that runs for weeks
    // keeps no more. Effects that never landed (a process gone meanwhile) are not listed.
    std::vector<TimedEffect> timedEffects() const;
    void clearTimedEffects();

private:
    void noteTimedEffectLocked(TimedEffect::Kind kind, std::string target, Concurrency::Instant start);

    std::vector<TimedEffect> timedEffects_;

public:
    // MARK: Desktop pictures (Machine+DesktopPictures.cpp)
    //
    // The picture file a display shows on its desktop; none until set, or after setting none.
    void setDesktopPicture(DisplayID display, std::optional<Foundation::URL> file);
    std::optional<Foundation::URL> desktopPicture(DisplayID display) const;

private:
    std::map<DisplayID, Foundation::URL> desktopPictures_;

    // MARK: System files
    //
    // "/System/…" paths resolve under the current machine's startup disk.
    SystemFilesLocatorInstallation systemFilesLocator_;
};

} // namespace Simulator
