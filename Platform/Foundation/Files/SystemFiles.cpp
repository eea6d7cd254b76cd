/*
 * Turns a path of the operating system into a file URL, placed under a root when one is known and
 * left as it stands otherwise. The fixed root and the locator callback share one static slot, read
 * and written under its mutex. Each lookup prefers the fixed root and calls the locator only when
 * none is set.
 */
#include "Platform/Foundation/Files/SystemFiles.hpp"

#include <mutex>
#include <string>

namespace Foundation {

namespace {

struct SystemFilesRootSlot {
    std::mutex mutex;
    std::optional<URL> root;
    SystemFilesRootLocator locator;
};

SystemFilesRootSlot& systemFilesRootSlot() {
    static SystemFilesRootSlot slot;
    return slot;
}

} // namespace

URL systemFileURL(std::string_view systemPath, bool isDirectory) {
    auto root = systemFilesRoot();
    if (!root) {
        return URL::fileURLWithPath(systemPath, isDirectory);
    }
    std::string path = root->path();
    // Leaves one separator at the join: a root path "/mac/" and "/System" give "/mac/System".
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    if (systemPath.empty() || systemPath.front() != '/') {
        path += '/';
    }
    path += systemPath;
    return URL::fileURLWithPath(path, isDirectory);
}

void setSystemFilesRoot(std::optional<URL> root) {
    auto& slot = systemFilesRootSlot();
    std::lock_guard lock(slot.mutex);
    slot.root = std::move(root);
}

std::optional<URL> systemFilesRoot() {
    auto& slot = systemFilesRootSlot();
    SystemFilesRootLocator locator;
    {
        std::lock_guard lock(slot.mutex);
        if (slot.root) {
            return slot.root;
        }
        // The copy stays callable after the lock is released, even if another thread installs a
        // new locator.
        locator = slot.locator;
    }
    // Asked outside the lock: the locator may take locks of its own.
    return locator ? locator() : std::nullopt;
}

void setSystemFilesRootLocator(SystemFilesRootLocator locator) {
    auto& slot = systemFilesRootSlot();
    std::lock_guard lock(slot.mutex);
    slot.locator = std::move(locator);
}

} // namespace Foundation
