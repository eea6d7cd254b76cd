#pragma once

#include "BorderBeamKit/Parameters/BeamSpec.hpp"
#include "BorderBeamKit/Support/BeamFaultLog.hpp"

#include <string>
#include <string_view>

namespace BorderBeamKit {

// The entry `key` of a parameter table, or null when the file has none: that is logged once per process and the
// blob or layer that needed it is left out.
template <class T>
const T* beamEntry(const BeamTable<T>& table, std::string_view key, std::string_view path) {
    auto found = table.find(key);
    if (found == table.end()) {
        logBeamFaultOnce("BorderBeamKit: beam-spec.json has no entry " + std::string(path) + " → \"" +
                         std::string(key) + "\"; what needs it is left out");
        return nullptr;
    }
    return &found->second;
}

// Logs once that a list of the file lacks an entry or a number that a layer set reads.
inline void logShortBeamEntry(std::string_view what) {
    logBeamFaultOnce("BorderBeamKit: beam-spec.json has " + std::string(what) + "; what needs it is left out");
}

} // namespace BorderBeamKit
