#pragma once

#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/Values/URL.hpp"
#include "SpaceContinuity/Records/DesktopMigration.hpp"

#include <optional>
#include <string>
#include <vector>

namespace SpaceContinuity {

// Where the migration ledger lives and how it is written: the whole ledger at once, as one compact JSON array
// ("[]" when empty), through an atomic write (a temporary file in the same folder, flushed, renamed), so a
// crash at any moment leaves the old or the new ledger and never a mixture. The continuity controller reads
// the file once and keeps the ledger in memory.
class DesktopMigrationStore {
public:
    static constexpr const char* fileName = "desktop-migrations.json";
    // The folder under Application Support when the main bundle has no identifier.
    static constexpr const char* fallbackFolderName = "Deskloom";

    explicit DesktopMigrationStore(Foundation::URL url) : url_(std::move(url)) {}
    // Application Support / the main bundle's identifier (or "Deskloom") / "desktop-migrations.json".
    DesktopMigrationStore();
    // The same under the first of the folders the system reports for Application Support. Without one the store
    // has no place: it is never put anywhere else, where it might not outlive a restart.
    DesktopMigrationStore(const std::vector<Foundation::URL>& applicationSupportFolders,
                          const std::optional<std::string>& bundleIdentifier);

    static Foundation::URL defaultURL(const std::optional<std::string>& bundleIdentifier,
                                      const Foundation::URL& applicationSupport);

    // Only for a store with a place (`std::bad_optional_access` without one).
    const Foundation::URL& url() const { return url_.value(); }
    bool hasPlace() const { return url_.has_value(); }
    // What reading or writing a store without a place fails with.
    static Foundation::CocoaError missingPlaceError();

    // Makes the folder when it is missing, then writes the ledger atomically. Throws the file or encoding
    // error (`missingPlaceError` without a place); the old file is then as it was.
    void save(const std::vector<DesktopMigration>& migrations) const;

    // Keeps bytes that could not be read as a ledger beside the ledger, under a name of its own
    // ("desktop-migrations.unreadable.json", then "-2", "-3", …), never over an earlier copy; a copy that
    // already holds exactly these bytes is used again. Returns where they are; throws when no copy can be
    // made.
    Foundation::URL keepUnreadableCopy(const Foundation::Data& bytes) const;

private:
    std::optional<Foundation::URL> url_;
};

} // namespace SpaceContinuity
