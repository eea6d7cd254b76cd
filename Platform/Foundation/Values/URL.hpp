#pragma once

#include <nlohmann/json.hpp>

#include <compare>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Foundation {

// A file URL (an absolute path; a trailing "/" marks a folder) or an absolute URL of another scheme, kept as
// its text in parts.
class URL {
public:
    // A relative path is taken from the current folder. Without `isDirectory` the file system is asked, as on
    // the platform.
    static URL fileURLWithPath(std::string_view path);
    static URL fileURLWithPath(std::string_view path, bool isDirectory);
    // `URL(string:)`: an absolute URL with a scheme; text with spaces, control characters or stray "%" gives
    // nothing.
    static std::optional<URL> string(std::string_view text);

    bool isFileURL() const { return scheme_ == "file"; }
    const std::string& scheme() const { return scheme_; }
    std::optional<std::string> host() const;
    // The port written in the URL; nothing when it names none (or one that is not a number up to 65535).
    std::optional<int> port() const;
    // The decoded path without a trailing "/" (except for the root).
    std::string path() const;
    std::string absoluteString() const;
    bool hasDirectoryPath() const { return path_.size() > 1 && path_.back() == '/'; }

    std::vector<std::string> pathComponents() const;
    std::string lastPathComponent() const;
    std::string pathExtension() const;

    URL deletingLastPathComponent() const;
    // Unchecked: a component from outside goes through `confinedURL` instead.
    URL appendingPathComponent(std::string_view component) const;
    URL appendingPathComponent(std::string_view component, bool isDirectory) const;
    URL deletingPathExtension() const;
    URL appendingPathExtension(std::string_view pathExtension) const;
    // "." and ".." resolved, as text (symbolic links are not followed).
    URL standardized() const;

    friend bool operator==(const URL&, const URL&) = default;
    friend auto operator<=>(const URL&, const URL&) = default;

private:
    URL() = default;

    std::string scheme_;
    std::optional<std::string> authority_;
    std::string path_;   // decoded; ends with "/" for a folder
    std::string suffix_; // query and fragment as given
};

} // namespace Foundation

// JSON form: the absolute text. A specialisation, as a URL has no empty value to read into.
template <> struct nlohmann::adl_serializer<Foundation::URL> {
    static void to_json(nlohmann::json& json, const Foundation::URL& url);
    static Foundation::URL from_json(const nlohmann::json& json);
};

template <> struct std::hash<Foundation::URL> {
    std::size_t operator()(const Foundation::URL& url) const noexcept {
        return std::hash<std::string>{}(url.absoluteString());
    }
};
