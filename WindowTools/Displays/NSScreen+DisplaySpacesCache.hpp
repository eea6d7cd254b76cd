#pragma once

#include "WindowTools/Displays/DisplaySpaces.hpp"

#include <vector>

namespace WindowTools {

// Stand-in until the desktops cache arrives: a fresh read every time.
class DisplaySpacesCache {
public:
    static DisplaySpacesCache& shared();
    std::vector<DisplaySpaces> refreshNow();
};

} // namespace WindowTools
