#pragma once

#include "Platform/Foundation/Values/URL.hpp"

namespace SFSymbols {

// The folder "SFSymbols" inside the user's Application Support folder (the first the platform reports; the
// temporary folder when it reports none), which holds the bundle copies and the catalogue cache side by side.
Foundation::URL symbolsFolder();

} // namespace SFSymbols
