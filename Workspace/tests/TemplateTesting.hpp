#pragma once

#include "CoreSupport/tests/LogFiles.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Template folders and files for the template tests.
namespace TemplateTesting {

inline const std::string editorTemplate =
    "bundleIds: [com.example.Editor]\nargs: one\n\nlaunchApplication:\n  shell: |\n    open -b "
    "{{bundleId}}\n\n"
    "openNewWindow: commandN\n";

inline std::string templateFor(std::string_view pattern, std::string_view launch = "open -b {{bundleId}}") {
    return "bundleIds: ['" + std::string(pattern) +
           "']\nlaunchApplication:\n  shell: " + std::string(launch) + "\nopenNewWindow: commandN\n";
}

inline Foundation::URL folderIn(const Foundation::URL& parent, std::string_view name) {
    auto folder = parent.appendingPathComponent(name, true);
    Foundation::FileManager::defaultManager().createDirectory(folder, true);
    return folder;
}

inline Foundation::URL writeFile(const Foundation::URL& folder, std::string_view name,
                                 std::string_view text) {
    auto file = folder.appendingPathComponent(name, false);
    Foundation::Data(text).write(file);
    return file;
}

inline std::string readFile(const Foundation::URL& file) {
    return Foundation::Data::contentsOf(file).toString();
}

// The names in a folder, sorted.
inline std::vector<std::string> namesIn(const Foundation::URL& folder) {
    std::vector<std::string> names;
    for (const auto& entry : Foundation::FileManager::defaultManager().contentsOfDirectory(folder)) {
        names.push_back(entry.lastPathComponent());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// How many lines of the log written so far hold every one of `parts`.
inline std::size_t loggedLinesWith(std::initializer_list<std::string_view> parts) {
    std::size_t count = 0;
    for (const auto& line : LogFiles::allLoggedLines()) {
        count += std::all_of(parts.begin(), parts.end(),
                             [&](std::string_view part) { return line.find(part) != std::string::npos; })
                     ? 1
                     : 0;
    }
    return count;
}

// Points the temporary folder at a fresh one for a scope, so that what a pass leaves there can be seen.
class TemporaryFolder {
public:
    TemporaryFolder() : folder_(makeTestFolder("tmp")) {
        const char* previous = std::getenv("TMPDIR");
        previous_ = previous ? std::optional<std::string>(previous) : std::nullopt;
        setenv("TMPDIR", folder_.path().c_str(), 1);
    }
    ~TemporaryFolder() {
        if (previous_) {
            setenv("TMPDIR", previous_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    const Foundation::URL& url() const { return folder_; }

private:
    Foundation::URL folder_;
    std::optional<std::string> previous_;
};

} // namespace TemplateTesting
