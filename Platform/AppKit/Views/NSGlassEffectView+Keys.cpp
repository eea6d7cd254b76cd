#include "Platform/AppKit/Views/NSVisualEffectView.hpp"

#include <algorithm>
#include <mutex>

namespace {

struct GlassMissingKeys {
    std::mutex mutex;
    std::set<std::string> keys;
};

GlassMissingKeys& glassMissingKeys() {
    static GlassMissingKeys missing;
    return missing;
}

} // namespace

bool NSGlassEffectView::hasKey(const std::string& key) {
    const auto& known = privateKeys();
    if (std::find(known.begin(), known.end(), key) == known.end()) {
        return false;
    }
    auto& missing = glassMissingKeys();
    std::lock_guard lock(missing.mutex);
    return missing.keys.count(key) == 0;
}

void NSGlassEffectView::setMissingKeys(std::set<std::string> keys) {
    auto& missing = glassMissingKeys();
    std::lock_guard lock(missing.mutex);
    missing.keys = std::move(keys);
}
