#include "SpaceContinuity/Store/DesktopMigrationStore.hpp"

#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Coding/JSONEncoder.hpp"
#include "Platform/Foundation/Files/FileIO.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"

namespace SpaceContinuity {

namespace {

Foundation::URL applicationSupportDirectory() {
    auto& files = Foundation::FileManager::defaultManager();
    auto folders = files.urls(Foundation::SearchPathDirectory::applicationSupportDirectory,
                              Foundation::SearchPathDomainMask::userDomainMask);
    return folders.empty() ? files.temporaryDirectory() : folders.front();
}

} // namespace

DesktopMigrationStore::DesktopMigrationStore()
    : url_(defaultURL(Foundation::Bundle::main().bundleIdentifier(), applicationSupportDirectory())) {
}

Foundation::URL DesktopMigrationStore::defaultURL(const std::optional<std::string>& bundleIdentifier,
                                                  const Foundation::URL& applicationSupport) {
    auto folder = applicationSupport.appendingPathComponent(
        bundleIdentifier && !bundleIdentifier->empty() ? *bundleIdentifier : fallbackFolderName, true);
    return folder.appendingPathComponent(fileName);
}

void DesktopMigrationStore::save(const std::vector<DesktopMigration>& migrations) const {
    Foundation::FileManager::defaultManager().createDirectory(url_.deletingLastPathComponent(), true);
    auto bytes = Foundation::JSONEncoder().encode(migrations);
    bytes.write(url_, Foundation::Data::WritingOptions{.atomic = true});
}

Foundation::URL DesktopMigrationStore::keepUnreadableCopy(const Foundation::Data& bytes) const {
    return Foundation::URL::fileURLWithPath(Foundation::keepUnreadableCopy(url_.path(), bytes.view()), false);
}

} // namespace SpaceContinuity
