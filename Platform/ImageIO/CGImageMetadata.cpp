/*
 * Holds text tags for an image and serialises them as an XMP packet. A prefix must be bound to a
 * namespace before a tag can use it, and this order guarantees that every tag written has its
 * namespace declared. Names are checked on the way in, so the packet writer escapes only
 * namespaces and values. Both lists are searched linearly and keep insertion order, which fixes
 * the order of the output.
 */
#include "Platform/ImageIO/CGImageMetadata.hpp"

#include <QString>

#include <algorithm>

namespace {

// An XML name without a colon: what a prefix or a tag's own name may be.
bool isPlainName(std::string_view name) {
    // Fixed ASCII ranges keep the test independent of the locale. The first character must be a
    // letter or underscore, so "a-1" passes while "1a" fails.
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    auto digit = [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; };
    return !name.empty() && letter(name.front()) &&
           std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || digit(c); });
}

// Covers the characters that would break a double-quoted attribute, the quote included: a&b
// becomes a&amp;b.
std::string escaped(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped().toStdString();
}

} // namespace

bool CGImageMetadata::registerNamespace(std::string xmlns, std::string prefix) {
    if (!isPlainName(prefix) || xmlns.empty()) {
        return false;
    }
    auto found = std::find_if(namespaces_.begin(), namespaces_.end(),
                              [&](const auto& entry) { return entry.first == prefix; });
    // Repeating the same binding succeeds and adds nothing. Rebinding is refused because it would
    // change the meaning of tags already set with the prefix.
    if (found != namespaces_.end()) {
        return found->second == xmlns;
    }
    namespaces_.emplace_back(std::move(prefix), std::move(xmlns));
    return true;
}

bool CGImageMetadata::setValue(std::string_view path, std::string value) {
    // Splits at the first colon, so "a:b:c" fails because its name part "b:c" still holds one. The
    // prefix needs no name check, as it must equal a registered one.
    auto colon = path.find(':');
    if (colon == std::string_view::npos || !isPlainName(path.substr(colon + 1))) {
        return false;
    }
    auto prefix = path.substr(0, colon);
    if (std::none_of(namespaces_.begin(), namespaces_.end(), [&](const auto& entry) { return entry.first == prefix; })) {
        return false;
    }
    auto found = std::find_if(tags_.begin(), tags_.end(), [&](const auto& entry) { return entry.first == path; });
    if (found != tags_.end()) {
        // Replacing in place keeps the tag's position and avoids a duplicate attribute, which
        // would be malformed XML.
        found->second = std::move(value);
    } else {
        tags_.emplace_back(std::string(path), std::move(value));
    }
    return true;
}

std::optional<std::string> CGImageMetadata::value(std::string_view path) const {
    auto found = std::find_if(tags_.begin(), tags_.end(), [&](const auto& entry) { return entry.first == path; });
    return found == tags_.end() ? std::nullopt : std::optional(found->second);
}

std::string CGImageMetadata::xmpPacket() const {
    std::string packet = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                         "<rdf:Description rdf:about=\"\"";
    for (const auto& [prefix, xmlns] : namespaces_) {
        packet += " xmlns:" + prefix + "=\"" + escaped(xmlns) + "\"";
    }
    // Each tag becomes an attribute of the single rdf:Description element opened above, so no tag
    // needs an element of its own.
    for (const auto& [path, value] : tags_) {
        packet += " " + path + "=\"" + escaped(value) + "\"";
    }
    packet += "/></rdf:RDF></x:xmpmeta><?xpacket end=\"r\"?>";
    return packet;
}

CGMutableImageMetadataRef CGImageMetadataCreateMutable() { return std::make_shared<CGImageMetadata>(); }

bool CGImageMetadataRegisterNamespaceForPrefix(const CGMutableImageMetadataRef& metadata, std::string xmlns,
                                               std::string prefix) {
    return metadata && metadata->registerNamespace(std::move(xmlns), std::move(prefix));
}

bool CGImageMetadataSetValueWithPath(const CGMutableImageMetadataRef& metadata, std::string_view path,
                                     std::string value) {
    return metadata && metadata->setValue(path, std::move(value));
}
