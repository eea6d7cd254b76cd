#pragma once

#include "CoreSupport/LRUCache.hpp"
#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"
#include "Platform/Foundation/Values/URL.hpp"
#include "WindowTools/Processes/PIDProcessIdentity.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace WindowTools {

struct PIDRunningApplicationCacheEntry {
    PIDProcessIdentity identity;
    std::shared_ptr<NSRunningApplication> application;
};

// The process-wide caches behind the process helpers, 512 entries each. Entries are keyed by launch (or checked
// against it) wherever a reused pid could give a stale answer. An application's exit drops its running-application
// entry; the system going to sleep empties all three (the subscriptions start on the main thread).
class PIDApplicationCache : public NSObject, public std::enable_shared_from_this<PIDApplicationCache> {
public:
    static std::shared_ptr<PIDApplicationCache> shared();

    CoreSupport::LRUCache<PIDProcessIdentity, Foundation::URL> executableURLCache{512};
    // Keyed by executable: every process of one executable shares its identifier.
    CoreSupport::LRUCache<Foundation::URL, std::optional<std::string>> pidBundleIdentifierCache{512};
    CoreSupport::LRUCache<std::int32_t, PIDRunningApplicationCacheEntry> runningApplicationCache{512};

    PIDApplicationCache() = default;

private:
    void subscribe();
};

} // namespace WindowTools
