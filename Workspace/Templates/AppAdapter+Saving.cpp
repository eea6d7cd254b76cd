/*
 * Validates a custom template and saves it as a YAML file in the custom template folder. Name,
 * duplicates, bundle patterns and commands are checked in that order, and the first failure throws
 * before the folder is created or anything written. The helpers decode UTF-8 so that whitespace
 * and control characters are judged by code point. After the write the template cache is
 * invalidated and a copy that knows its file is returned.
 */
#include "Platform/Foundation/Files/FileIO.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Formatting/NSRegularExpression.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"
#include "Workspace/Templates/AppAdapter.hpp"
#include "Workspace/Templates/AppAdapterError.hpp"
#include "Workspace/Templates/CustomTemplateDefinition.hpp"
#include "Workspace/Templates/TemplateFiles.hpp"

namespace Workspace {

using Foundation::FileManager;
using Foundation::URL;

namespace {

// The code point starting at `at`, and its length in bytes (invalid bytes read as themselves, one by one).
char32_t codePointAt(std::string_view text, std::size_t at, std::size_t& length) {
    auto byte = static_cast<unsigned char>(text[at]);
    // The leading bits give the length, and a stray continuation byte counts as one. The length is
    // never zero, so the loops that add it always advance.
    length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text is read as a single byte, which keeps the loop
    // below within bounds.
    if (at + length > text.size()) {
        length = 1;
    }
    if (length == 1) {
        return byte;
    }
    // The mask strips the length bits. For bytes C3 A9 the length is 2, C3 & 1F gives 3, and 3
    // shifted by six plus 29 hex makes E9.
    char32_t value = byte & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    return value;
}

// The Unicode White_Space characters.
bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Works on code points because a byte scan would reject valid letters: U+00C0 is stored as C3 80,
// and 80 alone lies in the control range.
bool hasControlCharacter(std::string_view text) {
    for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
        if (isControl(codePointAt(text, at, length))) {
            return true;
        }
    }
    return false;
}

// Constructing the expression is the whole test; errors other than Foundation::Error pass through.
bool compiles(const std::string& pattern) {
    try {
        NSRegularExpression expression(pattern);
        return true;
    } catch (const Foundation::Error&) {
        return false;
    }
}

std::string standardizedPath(const URL& url) {
    return url.standardized().path();
}

} // namespace

// Drops whitespace anywhere in the name and ignores case, so "My App" and "MYAPP" share the key
// "myapp" and cannot both be saved as new templates.
std::string AppAdapter::normalizedTemplateKey(std::string_view name) {
    std::string kept;
    for (std::size_t at = 0, length = 0; at < name.size(); at += length) {
        if (!isWhiteSpace(codePointAt(name, at, length))) {
            kept.append(name.substr(at, length));
        }
    }
    return Foundation::lowercased(kept);
}

bool AppAdapter::isDuplicateTemplateFile(const URL& entry, std::string_view key,
                                         const std::optional<URL>& replacedFileURL) {
    if (!TemplateFiles::hasTemplateExtension(entry) ||
        normalizedTemplateKey(entry.deletingPathExtension().lastPathComponent()) != key) {
        return false;
    }
    // During an edit the file being replaced is no duplicate of itself. Standardized paths are
    // compared so that two spellings of one location match.
    return !replacedFileURL || standardizedPath(entry) != standardizedPath(*replacedFileURL);
}

AppTemplate AppAdapter::saveCustomTemplate(const AppTemplate& appTemplate,
                                           const std::optional<URL>& replacedFileURL) {
    AppTemplate normalized = appTemplate.normalizedForSaving();

    auto name = Foundation::trimmingWhitespacesAndNewlines(normalized.templateName);
    // The name becomes a file name, so path separators and a leading dot, which would hide the
    // file, are refused.
    if (name.empty() || name.starts_with(".") || name.find_first_of("/:\\") != std::string::npos ||
        hasControlCharacter(name)) {
        throw AppAdapterError(AppAdapterError::Case::invalidTemplateName);
    }
    auto fileName = name + ".yaml";

    auto key = normalizedTemplateKey(normalized.templateName);
    std::vector<URL> entries;
    // A folder that cannot be listed, as before the first save, counts as holding no templates.
    try {
        entries = FileManager::defaultManager().contentsOfDirectory(customTemplateDirectoryURL_);
    } catch (const Foundation::Error&) {
    }
    for (const auto& entry : entries) {
        if (isDuplicateTemplateFile(entry, key, replacedFileURL)) {
            throw AppAdapterError(AppAdapterError::Case::duplicateTemplateName);
        }
    }

    if (normalized.bundleIds.empty() || std::any_of(normalized.bundleIds.begin(), normalized.bundleIds.end(),
                                                    [](const auto& p) { return p.empty(); })) {
        throw AppAdapterError(AppAdapterError::Case::emptyBundleIdentifiers);
    }
    for (const auto& pattern : normalized.bundleIds) {
        // A lone "*" is accepted as it stands because it is not a valid regular expression.
        if (pattern != "*" && !compiles(pattern)) {
            throw AppAdapterError(AppAdapterError::Case::invalidBundlePattern, pattern);
        }
    }

    // The launch script is required, while the new-window script matters only when that operation
    // is a script.
    const auto& newWindow = normalized.openNewWindowOperation;
    if (normalized.launchApplicationOperation.script.empty() ||
        (newWindow.isScript() && newWindow.script.empty())) {
        throw AppAdapterError(AppAdapterError::Case::emptyCommand);
    }

    // The text is built before the disk is touched, so a failure here leaves no trace.
    auto text = CustomTemplateDefinition::from(normalized).yamlText();

    auto& files = FileManager::defaultManager();
    files.createDirectory(customTemplateDirectoryURL_, true);
    // An edit keeps its existing file even when the template name has changed; the name decides
    // the file only for a new template.
    URL destination = replacedFileURL ? *replacedFileURL
                                      : customTemplateDirectoryURL_.appendingPathComponent(fileName, false);
    // An edit rewrites its own file, but only inside the custom folder.
    if (standardizedPath(destination.deletingLastPathComponent()) !=
        standardizedPath(customTemplateDirectoryURL_)) {
        throw AppAdapterError(AppAdapterError::Case::invalidTemplateName);
    }
    Foundation::writeFileAtomically(destination.path(), text, !replacedFileURL);

    // Reached only after a successful write, so a failed save leaves the cache as it was.
    invalidateTemplateCache();
    normalized.source = AppTemplate::Source::custom;
    normalized.fileURL = destination;
    return normalized;
}

} // namespace Workspace
