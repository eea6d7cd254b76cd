#pragma once

#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <optional>
#include <string>
#include <string_view>

// What the catalog and the updater share about template files and the items they leave behind.
namespace Workspace::TemplateFiles {

// A template file's extension, compared in lower case, is "yaml" or "yml".
inline bool hasTemplateExtension(const Foundation::URL& url) {
    auto extension = Foundation::lowercased(url.pathExtension());
    return extension == "yaml" || extension == "yml";
}

inline bool isHidden(const Foundation::URL& url) {
    return url.lastPathComponent().starts_with(".");
}

// The item's own type (a link is not followed); nothing when it cannot be read.
inline std::optional<Foundation::FileAttributes::Type> itemType(const Foundation::URL& url) {
    try {
        return Foundation::FileManager::defaultManager().attributesOfItem(url).type;
    } catch (const Foundation::Error&) {
        return std::nullopt;
    }
}

// Removes an item when the scope ends, unless dismissed; a failed removal is ignored.
class ScopedRemoval {
public:
    explicit ScopedRemoval(Foundation::URL url) : url_(std::move(url)) {}
    ~ScopedRemoval() {
        if (url_) {
            try {
                Foundation::FileManager::defaultManager().removeItem(*url_);
            } catch (const Foundation::Error&) {
            }
        }
    }
    ScopedRemoval(const ScopedRemoval&) = delete;
    ScopedRemoval& operator=(const ScopedRemoval&) = delete;

    void dismiss() { url_.reset(); }

private:
    std::optional<Foundation::URL> url_;
};

} // namespace Workspace::TemplateFiles
