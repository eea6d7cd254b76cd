#include "Deskloom/Settings/VantrelWorkspaceImport.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

namespace Deskloom {

namespace Logger = CoreSupport::Logger;

namespace {

// The top-level array of a stored list, when the value is data holding one.
std::optional<nlohmann::json> vantrelImportStoredArray(const Foundation::PropertyListValue& value) {
    const auto* data = value.getIf<Foundation::Data>();
    if (!data) {
        return std::nullopt;
    }
    auto json = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    if (json.is_discarded() || !json.is_array()) {
        return std::nullopt;
    }
    return json;
}

bool vantrelImportIsEmptyList(const Foundation::PropertyListValue& value) {
    auto array = vantrelImportStoredArray(value);
    return array && array->empty();
}

// The first suite that opens and holds `key`, with its name.
std::pair<std::shared_ptr<Foundation::UserDefaults>, std::string> vantrelImportSuiteHolding(std::string_view key) {
    for (auto name : VantrelWorkspaceImport::suiteNames) {
        auto suite = Foundation::UserDefaults::suite(name);
        if (suite && suite->objectForKey(key)) {
            return {suite, std::string(name)};
        }
    }
    return {nullptr, {}};
}

} // namespace

std::string VantrelWorkspaceImport::ownProfilesKey(std::string_view storeName) {
    auto identifier = Foundation::Bundle::main().bundleIdentifier().value_or(std::string(fallbackBundleIdentifier));
    return identifier + "." + std::string(storeName);
}

std::string VantrelWorkspaceImport::importBackupKey(std::string_view storeName) {
    return ownProfilesKey(storeName) + ".import-backup";
}

bool VantrelWorkspaceImport::hasNoOwnProfiles(std::string_view storeName) {
    auto key = ownProfilesKey(storeName);
    auto [suite, name] = vantrelImportSuiteHolding(key);
    if (!suite) {
        return true;
    }
    auto value = suite->objectForKey(key);
    return value && vantrelImportIsEmptyList(*value);
}

std::optional<VantrelWorkspaceImport> VantrelWorkspaceImport::detectCompanionList(std::string_view storeName) {
    if (!hasNoOwnProfiles(storeName)) {
        return std::nullopt;
    }
    auto [suite, name] = vantrelImportSuiteHolding(companionProfilesKey);
    if (!suite) {
        return std::nullopt;
    }
    // Only the first suite holding the key counts, whatever it holds.
    auto value = suite->objectForKey(companionProfilesKey);
    auto array = value ? vantrelImportStoredArray(*value) : std::nullopt;
    if (!array || array->empty()) {
        return std::nullopt;
    }
    return VantrelWorkspaceImport{static_cast<std::int64_t>(array->size()), name, *value->getIf<Foundation::Data>()};
}

namespace {

// Keeps `value` under the first backup key that is free or holds it already; answers that key. Throws the write's
// error.
std::string vantrelImportKeepBackup(Foundation::UserDefaults& suite,
                                    const Foundation::PropertyListValue& value, const std::string& baseKey,
                                    const VantrelWorkspaceImport::BackupWriter& write) {
    auto key = baseKey;
    for (int attempt = 2;; ++attempt) {
        auto existing = suite.objectForKey(key);
        if (!existing) {
            write(suite, value, key);
            return key;
        }
        if (*existing == value) {
            return key;
        }
        key = baseKey + "-" + std::to_string(attempt);
    }
}

} // namespace

void VantrelWorkspaceImport::performImport(std::string_view storeName) const {
    performImport(storeName, [](Foundation::UserDefaults& suite, const Foundation::PropertyListValue& value,
                                const std::string& key) {
        suite.set(value, key);
        // Read back: a write that did not land must not let the import go on.
        if (suite.objectForKey(key) != value) {
            throw Foundation::CocoaError(Foundation::CocoaError::Code::fileWriteUnknown);
        }
    });
}

void VantrelWorkspaceImport::performImport(std::string_view storeName,
                                           const BackupWriter& writeBackup) const {
    auto target = hasNoOwnProfiles(storeName) ? Foundation::UserDefaults::suite(suiteName) : nullptr;
    if (!target) {
        throw Foundation::CocoaError(Foundation::CocoaError::Code::fileWriteFileExists);
    }
    auto key = ownProfilesKey(storeName);
    std::shared_ptr<Foundation::UserDefaults> current;
    if (suiteName == suiteNames[1]) {
        current = Foundation::UserDefaults::suite(suiteNames[0]);
    }
    // An own list in a suite the loader no longer reads from still counts as "no profiles"; it must not be lost.
    struct Kept {
        std::shared_ptr<Foundation::UserDefaults> suite;
        std::string_view suiteName;
    };
    std::vector<Kept> overwritten{{target, suiteName}};
    if (current) {
        overwritten.push_back({current, suiteNames[0]});
    }
    for (const auto& [suite, name] : overwritten) {
        auto existing = suite->objectForKey(key);
        if (!existing || vantrelImportIsEmptyList(*existing)) {
            continue;
        }
        try {
            auto backupKey =
                vantrelImportKeepBackup(*suite, *existing, importBackupKey(storeName), writeBackup);
            Logger::warning("Importing the companion's workspaces replaces a stored list; it is kept under", backupKey,
                           "in", name);
        } catch (const Foundation::Error& error) {
            Logger::error("The stored workspace list could not be kept before importing; nothing is imported",
                          "suite:", name, "error:", error.errorDescription());
            throw;
        }
    }
    target->set(data, key);
    if (current) {
        current->removeObject(key);
    }
}

} // namespace Deskloom
