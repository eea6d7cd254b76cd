/*
 * Gives tests direct access to files, apart from the store they check: whole files read and
 * written as bytes, a folder's names, and the path of a test's ledger. ledgerURL creates nothing
 * below the test folder, so the Deskloom folder is left to the store or to writeFile.
 */
#pragma once

#include "Platform/Foundation/Values/URL.hpp"
#include "Platform/Foundation/tests/FileSizeLimit.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"
#include "SpaceContinuity/Store/DesktopMigrationStore.hpp"

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

// Ledger files in a fresh folder of the test's own.
namespace SpaceContinuityTesting {

// A file that cannot be opened gives nullopt and an empty one gives "", so a test can tell the two
// apart.
inline std::optional<std::string> fileText(const Foundation::URL& url) {
    std::ifstream stream(url.path(), std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Replaces what the file held, after making its parent folders.
inline void writeFile(const Foundation::URL& url, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(url.path()).parent_path());
    std::ofstream(url.path(), std::ios::binary) << text;
}

// The names in a folder.
inline std::set<std::string> folderNames(const Foundation::URL& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

inline Foundation::URL ledgerURL(const std::string& label) {
    return makeTestFolder(label)
        .appendingPathComponent("Deskloom", true)
        .appendingPathComponent(SpaceContinuity::DesktopMigrationStore::fileName);
}

using ::FileSizeLimit;

} // namespace SpaceContinuityTesting
