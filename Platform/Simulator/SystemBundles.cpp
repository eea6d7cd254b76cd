#include "Platform/Simulator/SystemBundles.hpp"

#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Files/ConfinedURL.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Symbols/SymbolSet.hpp"

#include <filesystem>

namespace Simulator {

SystemBundles::SystemBundles(Foundation::URL root) : root_(std::move(root)) {
    // From the first machine on, the system's bundles are the current machine's.
    static std::once_flag installed;
    std::call_once(installed, [] {
        Foundation::Bundle::setSystemBundleLocator(
            [](std::string_view identifier) { return Machine::current()->systemBundles().locate(identifier); });
    });
}

std::optional<Foundation::URL> SystemBundles::locate(std::string_view identifier) {
    std::lock_guard lock(mutex_);
    auto count = ++lookups_[std::string(identifier)];
    if (identifier != glyphBundleIdentifier || !glyphBundlePresent_ || count < glyphBundlePresentFrom_) {
        return std::nullopt;
    }
    return glyphBundleFolderLocked();
}

std::size_t SystemBundles::lookupCount(std::string_view identifier) const {
    std::lock_guard lock(mutex_);
    auto found = lookups_.find(identifier);
    return found == lookups_.end() ? 0 : found->second;
}

void SystemBundles::setGlyphBundlePresent(bool present) {
    std::lock_guard lock(mutex_);
    glyphBundlePresent_ = present;
    glyphBundlePresentFrom_ = 1;
}

void SystemBundles::setGlyphBundlePresentFromLookup(std::size_t lookup) {
    std::lock_guard lock(mutex_);
    glyphBundlePresent_ = true;
    glyphBundlePresentFrom_ = lookup;
}

void SystemBundles::removeGlyphBundleResource(const std::string& fileName) {
    std::lock_guard lock(mutex_);
    replaced_.erase(fileName);
    removed_.insert(fileName);
    changedCopy_.reset();
}

void SystemBundles::replaceGlyphBundleResource(const std::string& fileName, Foundation::Data bytes) {
    std::lock_guard lock(mutex_);
    removed_.erase(fileName);
    replaced_[fileName] = std::move(bytes);
    changedCopy_.reset();
}

void SystemBundles::restoreGlyphBundle() {
    std::lock_guard lock(mutex_);
    glyphBundlePresent_ = true;
    glyphBundlePresentFrom_ = 1;
    removed_.clear();
    replaced_.clear();
    changedCopy_.reset();
}

Foundation::URL SystemBundles::glyphBundleFolderLocked() {
    auto original = Symbols::SymbolSet::bundleURL();
    if (removed_.empty() && replaced_.empty()) {
        return original;
    }
    if (changedCopy_) {
        return *changedCopy_;
    }
    // A copy on the machine's disk: the original's files, less the removed ones, with the replaced ones' bytes.
    namespace fs = std::filesystem;
    auto copy = root_.appendingPathComponent("System/Library/CoreServices/CoreGlyphs-" + std::to_string(++copies_) +
                                                 ".bundle",
                                             true);
    fs::create_directories(fs::path(copy.path()) / "Contents" / "Resources");
    fs::copy_file(fs::path(original.path()) / "Contents" / "Info.json", fs::path(copy.path()) / "Contents" / "Info.json",
                  fs::copy_options::overwrite_existing);
    auto resources = fs::path(original.path()) / "Contents" / "Resources";
    auto copiedResources = copy.appendingPathComponent("Contents/Resources", true);
    for (const auto& entry : fs::directory_iterator(resources)) {
        auto name = entry.path().filename().string();
        if (removed_.count(name) || replaced_.count(name)) {
            continue;
        }
        // The glyphs are large and never changed: the copy shares them.
        fs::create_symlink(entry.path(), fs::path(copiedResources.path()) / name);
    }
    for (const auto& [name, bytes] : replaced_) {
        if (auto target = Foundation::confinedURL(copiedResources, name)) {
            bytes.write(*target);
        }
    }
    changedCopy_ = copy;
    return copy;
}

} // namespace Simulator
