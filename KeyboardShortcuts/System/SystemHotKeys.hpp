#pragma once

#include "KeyboardShortcuts/Model/Shortcut.hpp"

#include <vector>

namespace KeyboardShortcuts {

// The system's enabled keyboard shortcuts, read afresh, in the order the system lists them; empty when the
// list cannot be read.
std::vector<Shortcut> systemHotKeyShortcuts();

} // namespace KeyboardShortcuts
