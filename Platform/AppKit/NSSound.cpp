#include "Platform/AppKit/NSSound.hpp"

#include "Platform/Simulator/Machine.hpp"

void NSSound::beep() { Simulator::Machine::current()->beep(); }
