#pragma once

// System sounds: the beep, which the simulated Mac counts.
class NSSound {
public:
    static void beep();
};

inline void NSBeep() { NSSound::beep(); }
