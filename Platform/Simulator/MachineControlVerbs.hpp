#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Simulator/MachineControlSocket.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Simulator {

class Machine;

// The verbs a test that drives the whole program uses on the machine's control socket: pointer and keys as
// the hardware's, reads of displays, desktops, windows, applications and the program's Accessibility
// elements, disturbances (windows, applications, desktops, displays) and waits for a condition up to a
// deadline on the machine's clock. Each answers JSON on its standard output. The verbs act on the main
// thread, in order with the program's own work.
void addMachineControlVerbs(const std::shared_ptr<Machine>& machine,
                            std::map<std::string, MachineControlSocket::Handler>& handlers);

// A verb the host program adds (a picture of the screens, which only it can draw), served with the machine's
// own from the next `serveControlSocket` on; it never replaces one of the machine's. `help` lists it with its
// usage and summary. Process-wide; an empty handler removes it.
void setHostControlVerb(const std::string& name, MachineControlSocket::Handler handler,
                        std::string usage = {}, std::string summary = {});

// What the program shows outside its Accessibility tree (an open menu's items), so a test can find and click
// it.
struct ControlElement {
    std::string role;
    std::string title;
    CGRect frame;
    bool enabled = true;
};
using ControlElementSource = std::function<std::vector<ControlElement>()>;
// Process-wide; called on the main thread. An empty source removes it.
void setControlElementSource(ControlElementSource source);

// The program's hold on a virtual clock: while it is held the clock stands still (work that can run now still
// runs), so nothing runs ahead while a driving test looks and thinks. Waits let it go while they wait.
namespace RuntimeClockHold {
// Takes the hold, once.
void hold();
// Gives the hold back (a test that took it).
void release();
bool isHeld();
// While the returned handle lives the hold is let go (nothing when it is not held); it is taken back when the
// last such handle goes.
std::shared_ptr<void> letGo();
} // namespace RuntimeClockHold

} // namespace Simulator
