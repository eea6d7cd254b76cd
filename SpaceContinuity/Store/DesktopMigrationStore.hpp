#pragma once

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

    static Foundation::URL defaultURL(const std::optional<std::string>& bundleIdentifier,
                                      const Foundation::URL& applicationSupport);

    const Foundation::URL& url() const { return url_; }

    // Makes the folder when it is missing, then writes the ledger atomically. Throws the file or encoding
    // error; the old file is then as it was.
    void save(const std::vector<DesktopMigration>& migrations) const;

    // Keeps bytes that could not be read as a ledger beside the ledger, under a name of its own
    // ("desktop-migrations.unreadable.json", then "-2", "-3", …), never over an earlier copy; a copy that
    // already holds exactly these bytes is used again. Returns where they are; throws when no copy can be
    // made.
    Foundation::URL keepUnreadableCopy(const Foundation::Data& bytes) const;

private:
    Foundation::URL url_;
};

} // namespace SpaceContinuity
