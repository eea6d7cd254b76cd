#include "CoreSupport/LRUCache.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include <mutex>

namespace Workspace {

namespace {

// Icon colours are worked out from an application icon, so they are kept per bundle identifier for the process.
CoreSupport::LRUCache<std::string, SwiftUI::Color>& symbolColorCache() {
    static auto* cache = new CoreSupport::LRUCache<std::string, SwiftUI::Color>(100);
    return *cache;
}

std::mutex sourceMutex;
ApplicationSymbolColorSource& installedSource() {
    static ApplicationSymbolColorSource source;
    return source;
}

} // namespace

void setApplicationSymbolColorSource(ApplicationSymbolColorSource source) {
    std::lock_guard lock(sourceMutex);
    installedSource() = std::move(source);
}

void resetDefaultSymbolColorCache() { symbolColorCache().removeAll(); }

std::optional<SwiftUI::Color> WorkspaceProfile::defaultSymbolColor() const {
    if (bindings.empty() || bindings.front().windows.empty()) {
        return std::nullopt;
    }
    const auto& window = bindings.front().windows.front();
    auto key = window.bundleIdentifier();
    if (key.empty()) {
        return std::nullopt;
    }
    auto& cache = symbolColorCache();
    if (auto cached = cache.value(key)) {
        return cached;
    }
    ApplicationSymbolColorSource source;
    {
        std::lock_guard lock(sourceMutex);
        source = installedSource();
    }
    // Worked out outside every lock: two first uses at once may both compute, and both store the same colour.
    auto color = source ? source(window.appInfo) : std::nullopt;
    if (color) {
        cache.setValue(*color, key);
    }
    return color;
}

} // namespace Workspace
