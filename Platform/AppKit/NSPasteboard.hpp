#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using NSPasteboardType = std::string;
inline const NSPasteboardType NSPasteboardTypeString = "public.utf8-plain-text";
inline const NSPasteboardType NSPasteboardTypeFileURL = "public.file-url";
inline const NSPasteboardType NSPasteboardTypeURL = "public.url";
inline const NSPasteboardType NSPasteboardTypePNG = "public.png";

// The general pasteboard of the simulated Mac, shared with every process there.
class NSPasteboard {
public:
    static NSPasteboard& generalPasteboard();

    // Takes ownership for new contents; answers the new change count.
    std::int64_t clearContents();
    std::int64_t changeCount() const;
    // Adds the data to the first item (made when there is none); false when the pasteboard refuses it.
    bool setData(const std::vector<std::uint8_t>& data, const NSPasteboardType& type);
    bool setString(const std::string& string, const NSPasteboardType& type);
    std::optional<std::vector<std::uint8_t>> dataForType(const NSPasteboardType& type) const;
    std::optional<std::string> stringForType(const NSPasteboardType& type) const;
    std::vector<NSPasteboardType> types() const;

private:
    NSPasteboard() = default;
};
