#pragma once

#include <functional>

namespace Simulator {

// `open -b` of this program's own bundle identifier while it runs is a reopen, not a launch: the machine calls the
// handler (on the control socket's thread; the program moves it to its main thread) and `open` succeeds. Without a
// handler such an `open` is answered like any other.
void setHostReopenHandler(std::function<void()> handler);
std::function<void()> hostReopenHandler();

} // namespace Simulator
