/*
 * Works out where the desktop migrations are kept and writes them there as JSON. The location is
 * fixed at construction from the first application support folder and the bundle identifier.
 * Construction succeeds without such a folder, and saving or keeping a copy then throws instead.
 */
#include "SpaceContinuity/Store/DesktopMigrationStore.hpp"

#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Coding/JSONEncoder.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/FileIO.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"

namespace SpaceContinuity {

DesktopMigrationStore::DesktopMigrationStore()
    : DesktopMigrationStore(Foundation::FileManager::defaultManager().urls(
                                Foundation::SearchPathDirectory::applicationSupportDirectory,
                                Foundation::SearchPathDomainMask::userDomainMask),
                            Foundation::Bundle::main().bundleIdentifier()) {
}

DesktopMigrationStore::DesktopMigrationStore(const std::vector<Foundation::URL>& applicationSupportFolders,
                                             const std::optional<std::string>& bundleIdentifier) {
    if (!applicationSupportFolders.empty()) {
        url_ = defaultURL(bundleIdentifier, applicationSupportFolders.front());
    }
}

Foundation::CocoaError DesktopMigrationStore::missingPlaceError() {
    return Foundation::CocoaError(Foundation::CocoaError::Code::fileNoSuchFile, "Application Support");
}

Foundation::URL DesktopMigrationStore::defaultURL(const std::optional<std::string>& bundleIdentifier,
                                                  const Foundation::URL& applicationSupport) {
    // A missing and an empty identifier are treated alike, as an empty one would name no subfolder
    // of its own.
    auto folder = applicationSupport.appendingPathComponent(
        bundleIdentifier && !bundleIdentifier->empty() ? *bundleIdentifier : fallbackFolderName, true);
    return folder.appendingPathComponent(fileName);
}

void DesktopMigrationStore::save(const std::vector<DesktopMigration>& migrations) const {
    if (!url_) {
        throw missingPlaceError();
    }
    // The folder may not exist before the first save, and writing the file does not create it.
    Foundation::FileManager::defaultManager().createDirectory(url_->deletingLastPathComponent(), true);
    auto bytes = Foundation::JSONEncoder().encode(migrations);
    // The atomic write replaces the file only once the new content is complete, so a failed save
    // leaves the previous migrations in place.
    bytes.write(*url_, Foundation::Data::WritingOptions{.atomic = true});
}

Foundation::URL DesktopMigrationStore::keepUnreadableCopy(const Foundation::Data& bytes) const {
    if (!url_) {
        throw missingPlaceError();
    }
    // The namespace is needed: unqualified, the name would find this method and not the free
    // function.
    return Foundation::URL::fileURLWithPath(Foundation::keepUnreadableCopy(url_->path(), bytes.view()), false);
}

} // namespace SpaceContinuity
