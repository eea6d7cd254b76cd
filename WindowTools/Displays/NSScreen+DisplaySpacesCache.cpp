#include "WindowTools/Displays/NSScreen+DisplaySpacesCache.hpp"

#include "CoreSupport/Logging/Logger.hpp"

namespace WindowTools {

DisplaySpacesCache& DisplaySpacesCache::shared() {
    static DisplaySpacesCache cache;
    return cache;
}

std::vector<DisplaySpaces> DisplaySpacesCache::refreshNow() {
    try {
        return decodeManagedDisplaySpaces();
    } catch (const std::exception& error) {
        CoreSupport::Logger::error(error.what());
        return {};
    }
}

} // namespace WindowTools
