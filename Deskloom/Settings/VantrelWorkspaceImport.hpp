#pragma once

#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/Values/PropertyListValue.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Foundation {
class UserDefaults;
}

namespace Deskloom {

// The companion's saved workspace list, found in the suites the profile store shares with it, and its copy under
// this program's own key. The bytes are copied unchanged; the store's loader reads them afterwards. Nothing of the
// companion's value is ever changed. Main thread; the defaults reads and writes are synchronous.
//
// `storeName` picks this program's key, "<bundle identifier>.<store name>", the key of the profile store of that
// name ("Default" is the shared store).
struct VantrelWorkspaceImport {
    static constexpr std::array<std::string_view, 2> suiteNames = {"WorkspaceStoreV2", "WorkspaceStore"};
    static constexpr std::string_view companionProfilesKey = "com.quorvane.Vantrel.Default";
    static constexpr std::string_view fallbackBundleIdentifier = "com.quorvane.Deskloom";

    std::int64_t profileCount = 0;
    std::string suiteName;
    Foundation::Data data;

    friend bool operator==(const VantrelWorkspaceImport&, const VantrelWorkspaceImport&) = default;

    static std::string ownProfilesKey(std::string_view storeName = "Default");
    // Where an own value the import writes over or removes is kept, in the same suite: this key, then the first of
    // "-2", "-3"… that is free or already holds the same value.
    static std::string importBackupKey(std::string_view storeName = "Default");

    // Whether this program's own stored list is absent or empty (the first suite holding the key decides).
    static bool hasNoOwnProfiles(std::string_view storeName = "Default");
    // The companion's list when an import is possible: no own profiles, and a non-empty array in the first suite
    // holding the companion's key.
    static std::optional<VantrelWorkspaceImport> detectCompanionList(std::string_view storeName = "Default");

    // Copies `data` under this program's key in `suiteName`; from the legacy suite it also removes this program's
    // key from the current one, so that the loader migrates the copy. An own value other than an empty list that
    // this writes over or removes is first kept under the backup key. Throws `Foundation::CocoaError`
    // (`fileWriteFileExists`) when own profiles exist or the suite cannot be opened, and the write's error when
    // the backup cannot be kept; nothing is changed then.
    void performImport(std::string_view storeName = "Default") const;

    // Stores a backup value under `key` of `suite`; throws when it was not kept.
    using BackupWriter = std::function<void(
        Foundation::UserDefaults& suite, const Foundation::PropertyListValue& value, const std::string& key)>;
    // The same, with the backup written by `writeBackup` (a failing write can then be shown).
    void performImport(std::string_view storeName, const BackupWriter& writeBackup) const;
};

} // namespace Deskloom
