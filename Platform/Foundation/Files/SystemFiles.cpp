#include "Platform/Foundation/Files/SystemFiles.hpp"

#include <mutex>
#include <string>

namespace Foundation {

namespace {

struct SystemFilesRootSlot {
    std::mutex mutex;
    std::optional<URL> root;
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
    std::lock_guard lock(slot.mutex);
    return slot.root;
}

} // namespace Foundation
