#include "Platform/Simulator/Viewer/SimulatorHostApplication.hpp"

#include "Platform/AppKit/NSApplication+Termination.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSApplicationDelegate.hpp"
#include "Platform/AppKit/NSMenuTrackingPanel.hpp"
#include "Platform/AppKit/NSStatusItem.hpp"
#include "Platform/AppKit/Views/NSViewsPresenter.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Foundation/Values/URL.hpp"
#include "Platform/Simulator/HostMainThreadWait.hpp"
#include "Platform/Simulator/HostReopen.hpp"
#include "Platform/Simulator/MachineControlVerbs.hpp"
#include "Platform/Simulator/Viewer/HostEventLoopActivity.hpp"
#include "Platform/Simulator/Viewer/ScreenRenderer.hpp"
#include "Platform/Simulator/Viewer/SimulatorViewer.hpp"
#include "Platform/Simulator/World.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QMetaObject>
#include <QSocketNotifier>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Simulator {
namespace {

// Written by the signal handler, read by the main thread's notifier.
int signalWriteEnd = -1;

void forwardSignal(int number) {
    unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] auto written = ::write(signalWriteEnd, &byte, 1);
}

// Closing the viewer ends the program as Quit does; the window itself stays until the program ends.
class ViewerCloseFilter final : public QObject {
public:
    ViewerCloseFilter(QObject* parent, std::function<void()> onClose) : QObject(parent), onClose_(std::move(onClose)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            event->ignore();
            onClose_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onClose_;
};

[[noreturn]] void failLaunch(const std::string& message) {
    std::fprintf(stderr, "deskloom: %s\n", message.c_str());
    std::exit(2);
}

// The clock the program runs on: real, or virtual and held by the control socket (it moves only while a
// test's wait lets it go). Read before anything schedules a timer.
void chooseClock() {
    const char* choice = std::getenv(SimulatorHostApplication::clockVariable);
    std::string clock = choice != nullptr ? choice : "";
    if (clock.empty() || clock == "real") {
        return;
    }
    if (clock != "virtual") {
        failLaunch(std::string(SimulatorHostApplication::clockVariable) + " is '" + clock +
                   "'; it is 'virtual' or 'real'");
    }
    Concurrency::Runtime::useVirtualTime(Concurrency::Runtime::now(), std::chrono::system_clock::now());
    RuntimeClockHold::hold();
}

// A file of the simulated user's own state, in their data folder beside the machine's startup disks, as the system
// keeps its privacy database and its login items: what the person decided outlives a launch. Nothing when the
// folder cannot be made (the state then lasts as long as the launch).
std::optional<std::string> userStateFile(const char* name, const char* what) {
    auto folder = std::filesystem::path(Machine::userStateFolder().path());
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "deskloom: the simulated Mac keeps no %s: %s: %s\n", what, folder.c_str(),
                     error.message().c_str());
        return std::nullopt;
    }
    return (folder / name).string();
}

// "capture <absolute path>.png [scale]": the screens as the viewer draws them, written as a picture (what a
// test keeps of each step). The folder must exist; nothing else is made.
MachineControlSocket::Reply captureScreens(Machine& machine, const MachineControlSocket::Request& request) {
    const std::string usage = "capture: usage: capture <absolute path>.png [scale]\n";
    const auto& arguments = request.arguments;
    if (arguments.empty() || arguments.size() > 2) {
        return {64, {}, usage};
    }
    std::filesystem::path path(arguments[0]);
    if (!path.is_absolute() || path.extension() != ".png") {
        return {64, {}, usage};
    }
    double scale = 1;
    if (arguments.size() == 2) {
        char* end = nullptr;
        scale = std::strtod(arguments[1].c_str(), &end);
        if (end == arguments[1].c_str() || *end != '\0' || !(scale > 0 && scale <= 4)) {
            return {64, {}, "capture: the scale lies above 0 and up to 4\n"};
        }
    }
    std::error_code error;
    if (!std::filesystem::is_directory(path.parent_path(), error)) {
        return {1, {}, "capture: no folder " + path.parent_path().string() + "\n"};
    }
    auto image = ScreenRenderer(machine.shared_from_this()).render(scale);
    if (!image.save(QString::fromStdString(path.string()), "PNG")) {
        return {1, {}, "capture: cannot write " + path.string() + "\n"};
    }
    return {0,
            "{\"height\":" + std::to_string(image.height()) + ",\"path\":" +
                nlohmann::json(path.string()).dump() + ",\"width\":" + std::to_string(image.width()) + "}\n",
            {}};
}

// What the program shows outside its Accessibility tree: the status items in each menu bar and the items of
// an open menu, in the machine's coordinates.
std::vector<ControlElement> shownOutsideAccessibility(Machine& machine) {
    std::vector<ControlElement> elements;
    for (const auto& item : NSStatusBar::systemStatusBar().statusItems()) {
        auto button = item->button();
        for (const auto& window : item->windows()) {
            elements.push_back({"AXMenuBarItem", button ? button->accessibilityTitle() : std::string(),
                                machine.windowServerRect(window->frame()), true});
        }
    }
    for (const auto& window : NSApplication::shared().windows()) {
        auto panel = std::dynamic_pointer_cast<NSMenuTrackingPanel>(window);
        if (!panel || !panel->isVisible()) {
            continue;
        }
        auto content = machine.windowServerRect(panel->contentRectForFrameRect(panel->frame()));
        const auto& menu = panel->menu();
        for (const auto& [menuItem, row] : menu->itemRows(menu->size().width)) {
            if (menuItem->isSeparatorItem()) {
                continue;
            }
            elements.push_back({"AXMenuItem", menuItem->title(),
                                CGRectMake(content.origin.x + row.origin.x, content.origin.y + row.origin.y,
                                           row.size.width, row.size.height),
                                menuItem->isEnabled()});
        }
    }
    return elements;
}

} // namespace

SimulatorHostApplication::SimulatorHostApplication(int& argc, char** argv) {
    chooseClock();
    std::optional<std::string> worldPath;
    for (int index = 1; index < argc; ++index) {
        std::string argument = argv[index];
        if (!argument.empty() && argument[0] == '-') {
            failLaunch("unknown option " + argument + "; usage: deskloom [world.json]");
        }
        if (worldPath) {
            failLaunch("more than one world file; usage: deskloom [world.json]");
        }
        worldPath = argument;
    }
    auto worldURL = worldPath ? Foundation::URL::fileURLWithPath(std::filesystem::absolute(*worldPath).string(), false)
                              : World::defaultWorldURL();
    try {
        machine_ = Machine::make();
        // The user's earlier answers first: a world's own decisions still win for the applications it names.
        if (auto decisions = userStateFile("privacy-decisions.json", "privacy decisions")) {
            machine_->automation().keepDecisionsIn(*decisions);
        }
        if (auto loginItems = userStateFile("login-items.json", "login items")) {
            machine_->keepLoginItemsIn(*loginItems);
        }
        World::load(*machine_, worldURL);
    } catch (const std::exception& failure) {
        failLaunch("cannot read the world " + worldURL.path() + ": " + failure.what());
    }
    Machine::install(machine_);
    // How this program starts again on the same world (a restart's `open` of its bundle, once this Mac has ended).
    const auto& bundle = Foundation::Bundle::main();
    Machine::HostLaunch launch;
    launch.bundlePath = bundle.bundlePath();
    launch.bundleIdentifier = bundle.bundleIdentifier().value_or("");
    std::error_code unread;
    launch.executable = bundle.executableURL() ? bundle.executableURL()->path()
                                               : std::filesystem::read_symlink("/proc/self/exe", unread).string();
    if (worldPath) {
        launch.arguments = {worldURL.path()};
    }
    machine_->setHostLaunch(launch);

    application_ = std::make_unique<QApplication>(qtArgumentCount_, argv);
    // Closing a window never ends the program by itself; ending is `terminate:`'s.
    QApplication::setQuitOnLastWindowClosed(false);
    offscreen_ = QApplication::platformName() == "offscreen" || QApplication::platformName() == "minimal";

    // The main actor's jobs run in Qt's event loop, on this thread.
    Concurrency::Runtime::setMainThread(std::this_thread::get_id());
    loopActivity_ = std::make_unique<HostEventLoopActivity>();
    // A main-thread wait on the machine (an Apple event awaiting the person's consent) keeps the screens served.
    auto* activity = loopActivity_.get();
    setHostMainThreadWait({[activity](const std::function<bool()>& done, Concurrency::Instant deadline) {
                               return activity->waitServing(done, deadline);
                           },
                           [activity] { activity->wake(); }});
    Concurrency::MainActor::shared().setDriver([] {
        QMetaObject::invokeMethod(
            qApp, [] { Concurrency::MainActor::shared().drain(); }, Qt::QueuedConnection);
    });
    AppKitViews::install();

    std::weak_ptr<Machine> shownOn = machine_;
    setHostControlVerb("capture", [shownOn](const MachineControlSocket::Request& request,
                                            std::shared_ptr<MachineControlSocket::PendingReply> reply) {
        Foundation::DispatchQueue::main().async([shownOn, request, reply] {
            auto machine = shownOn.lock();
            reply->answer(machine ? captureScreens(*machine, request)
                                  : MachineControlSocket::Reply{69, {}, "capture: the machine is gone\n"});
        });
    }, "capture <absolute path>.png [scale]", "writes a picture of the screens as the viewer draws them");
    setControlElementSource([shownOn] {
        auto machine = shownOn.lock();
        return machine ? shownOutsideAccessibility(*machine) : std::vector<ControlElement>();
    });
    try {
        controlSocketPath_ = machine_->serveControlSocket();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "deskloom: the machine's control socket is unavailable: %s\n", failure.what());
    }
    setHostReopenHandler([] {
        QMetaObject::invokeMethod(
            qApp, [] { NSApplicationReopen(); }, Qt::QueuedConnection);
    });
    NSApplicationSetTerminationHandler([this] { terminate(); });
    installSignalHandlers();

    if (!offscreen_) {
        viewer_ = std::make_unique<SimulatorViewer>(machine_);
        viewer_->installEventFilter(new ViewerCloseFilter(viewer_.get(), [this] { terminate(); }));
    }
}

SimulatorHostApplication::~SimulatorHostApplication() {
    NSApplicationSetTerminationHandler({});
    setHostMainThreadWait({});
    setHostReopenHandler({});
    signalNotifier_.reset();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    for (int* end : {&signalWriteEnd, &signalReadEnd_}) {
        if (*end >= 0) {
            ::close(*end);
            *end = -1;
        }
    }
    viewer_.reset();
    setControlElementSource({});
    setHostControlVerb("capture", {});
    machine_->stopServingControlSocket();
}

void SimulatorHostApplication::installSignalHandlers() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return;
    }
    signalWriteEnd = ends[0];
    int readEnd = ends[1];
    signalReadEnd_ = readEnd;
    signalNotifier_ = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
    QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, [this, readEnd] {
        unsigned char byte = 0;
        [[maybe_unused]] auto count = ::read(readEnd, &byte, 1);
        terminate();
    });
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void SimulatorHostApplication::terminate() {
    if (terminated_) {
        return;
    }
    terminated_ = true;
    // Ending needs no test's wait: the clock runs freely from here.
    RuntimeClockHold::release();
    NSApplicationWillTerminate();
    QCoreApplication::exit(0);
}

int SimulatorHostApplication::run() {
    if (viewer_) {
        viewer_->show();
    }
    // Launching finishes once the loop runs, as it does for an application.
    QMetaObject::invokeMethod(
        qApp, [] { NSApplicationFinishLaunching(); }, Qt::QueuedConnection);
    if (controlSocketPath_) {
        std::fprintf(stdout, "deskloom: machine control socket %s\n", controlSocketPath_->c_str());
        std::fflush(stdout);
    }
    application_->exec();
    // The program may end without unwinding (as an application does once it has terminated): the socket and its
    // folder go now.
    machine_->stopServingControlSocket();
    return 0;
}

} // namespace Simulator
