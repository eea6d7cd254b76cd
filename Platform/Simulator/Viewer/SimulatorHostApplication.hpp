#pragma once

#include "Platform/Simulator/Machine.hpp"

#include <memory>
#include <optional>
#include <string>

class QApplication;
class QSocketNotifier;

namespace Simulator {

class HostEventLoopActivity;
class SimulatorViewer;

// How this program runs on the simulated Mac. The program itself reads no options; this does: an optional world
// file (`deskloom [world.json]`, the default world without one) and Qt's platform (`QT_QPA_PLATFORM`; "offscreen"
// opens no viewer). Made first thing in `main`, before the application object is used; `run` is the program's
// event loop.
//
// Ending: `terminate:` (`NSApplicationTerminate`), SIGINT, SIGTERM and closing the viewer all tell the delegate the
// program ends (`applicationWillTerminate:`), then end the loop; `run` answers 0. `open -b` of the program's own
// identifier is a reopen.
class SimulatorHostApplication {
public:
    // "virtual" runs the program on a virtual clock that moves only while a wait on the machine's control socket
    // lets it (a test drives the program and nothing runs ahead while it looks); "real" or unset: real time.
    static constexpr const char* clockVariable = "DESKLOOM_MACHINE_CLOCK";

    // Exits with status 2 and a line on standard error when the world cannot be read or the options are wrong.
    SimulatorHostApplication(int& argc, char** argv);
    ~SimulatorHostApplication();
    SimulatorHostApplication(const SimulatorHostApplication&) = delete;
    SimulatorHostApplication& operator=(const SimulatorHostApplication&) = delete;

    // Tells the delegate launching has finished, then runs until the program is told to end.
    int run();

    const std::shared_ptr<Machine>& machine() const { return machine_; }
    // Where the machine's control socket listens; nothing when it could not be made.
    const std::optional<std::string>& controlSocketPath() const { return controlSocketPath_; }
    bool isOffscreen() const { return offscreen_; }

private:
    void installSignalHandlers();
    void terminate();

    // Qt keeps a reference to its argument count.
    int qtArgumentCount_ = 1;
    int signalReadEnd_ = -1;
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<HostEventLoopActivity> loopActivity_;
    std::shared_ptr<Machine> machine_;
    std::unique_ptr<SimulatorViewer> viewer_;
    std::unique_ptr<QSocketNotifier> signalNotifier_;
    std::optional<std::string> controlSocketPath_;
    bool offscreen_ = false;
    bool terminated_ = false;
};

} // namespace Simulator
