/*
 * Builds, parses and rewrites URLs held in four parts: scheme, optional authority, decoded path,
 * and query with fragment as given. Text enters through URL::string, which checks and splits it
 * and decodes the path; absoluteString joins the parts and encodes the path again. File URLs can
 * also be made from a path, which is first made absolute. The editing methods change only the path
 * of a copy, so the other parts carry over. A trailing slash on the stored path marks a folder,
 * and splitLast sets it aside when it looks for the last component.
 */
#include "Platform/Foundation/Values/URL.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Platform/Foundation/Values/HexDigits.hpp"
#include "Platform/Foundation/Values/PathComponents.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace Foundation {
namespace {

// '%', '?' and '#' must stay out of this set: the path is stored decoded, so a literal one written
// bare would be read back as an escape or as the start of the suffix.
bool isAllowedInPath(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
        return true;
    default:
        return false;
    }
}

std::string percentEncodePath(std::string_view path) {
    std::string text;
    text.reserve(path.size());
    // Unsigned, so that bytes from 0x80 up stay positive. A UTF-8 character gets one escape per
    // byte: é is C3 A9 and takes two.
    for (unsigned char c : path) {
        if (isAllowedInPath(c)) {
            text.push_back(static_cast<char>(c));
        } else {
            detail::appendPercentEncoded(text, c);
        }
    }
    return text;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        // The second digit sits at i + 2, so that index must exist: "%4" has size 2 and fails,
        // "%41" has size 3 and passes.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        int high = detail::hexDigitValue(text[i + 1]);
        int low = detail::hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // For "%2F" this is 2 * 16 + 15 = 47, the slash. The step of 2 and the loop's own
        // increment together pass over the escape.
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return decoded;
}

// Text beyond ASCII must arrive already escaped. '%' passes here; percentDecode checks the escapes
// of the path later.
bool isValidURLCharacter(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) {
        return false;
    }
    switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
        return false;
    default:
        return true;
    }
}

// Keeps the first slash of a run: "/a//b///" becomes "/a/b/", so the folder mark at the end
// survives.
std::string collapseSlashes(std::string_view path) {
    std::string result;
    result.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !result.empty() && result.back() == '/') {
            continue;
        }
        result.push_back(c);
    }
    return result;
}

std::string currentFolder() {
    std::string buffer(256, '\0');
    // ERANGE means the buffer is too small, so it doubles: 256, 512 and on. On another failure,
    // such as a current folder that was removed, the root stands in.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return "/";
        }
        buffer.resize(buffer.size() * 2);
    }
    // Cuts at the terminator getcwd wrote; the zero bytes after it would otherwise count as part
    // of the path.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

// The result is never empty, which lets the callers read back() unchecked. An empty path means the
// current folder, with a slash at its end.
std::string absolutePath(std::string_view path) {
    if (!path.empty() && path.front() == '/') {
        return collapseSlashes(path);
    }
    std::string base = currentFolder();
    if (path.empty()) {
        return collapseSlashes(base + "/");
    }
    return collapseSlashes(base + "/" + std::string(path));
}

// Splits a path (without its trailing "/") into the folder part (ending in "/") and the last component.
std::pair<std::string, std::string> splitLast(const std::string& path) {
    std::string trimmed = path;
    if (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    // "/a/b/" gives "/a/" and "b". The root gives "/" and an empty component, so a caller that
    // needs a name for it must handle it first.
    auto slash = trimmed.find_last_of('/');
    if (slash == std::string::npos) {
        return {"", trimmed};
    }
    return {trimmed.substr(0, slash + 1), trimmed.substr(slash + 1)};
}

} // namespace

URL URL::fileURLWithPath(std::string_view path) {
    std::string absolute = absolutePath(path);
    struct stat info {};
    // A trailing slash settles it without asking the file system. stat follows symbolic links, so
    // a link to a folder counts as a folder; a path that can't be examined counts as a file.
    bool isDirectory =
        absolute.back() == '/' || (::stat(absolute.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
    return fileURLWithPath(absolute, isDirectory);
}

URL URL::fileURLWithPath(std::string_view path, bool isDirectory) {
    std::string absolute = absolutePath(path);
    if (isDirectory && absolute.back() != '/') {
        absolute.push_back('/');
    }
    URL url;
    url.scheme_ = "file";
    url.authority_ = "";
    url.path_ = std::move(absolute);
    return url;
}

std::optional<URL> URL::string(std::string_view text) {
    for (unsigned char c : text) {
        if (!isValidURLCharacter(c)) {
            return std::nullopt;
        }
    }
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        !((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < colon; ++i) {
        char c = text[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                  c == '-' || c == '.';
        if (!ok) {
            return std::nullopt;
        }
    }
    URL url;
    // Lower case makes "HTTP" and "http" compare equal and lets isFileURL test for one spelling.
    for (std::size_t i = 0; i < colon; ++i) {
        char c = text[i];
        url.scheme_.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    std::string_view rest = text.substr(colon + 1);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        auto end = rest.find_first_of("/?#");
        url.authority_ = std::string(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    // The suffix is split off before decoding, so an escaped "%3F" becomes a '?' within the path
    // instead of starting a query.
    auto suffixStart = rest.find_first_of("?#");
    auto decodedPath = percentDecode(rest.substr(0, suffixStart));
    if (!decodedPath) {
        return std::nullopt;
    }
    url.path_ = std::move(*decodedPath);
    if (suffixStart != std::string_view::npos) {
        url.suffix_ = std::string(rest.substr(suffixStart));
    }
    if (url.isFileURL()) {
        if (url.authority_ && !url.authority_->empty() && *url.authority_ != "localhost") {
            return std::nullopt;
        }
        url.authority_ = "";
        if (url.path_.empty() || url.path_.front() != '/') {
            return std::nullopt;
        }
        url.path_ = collapseSlashes(url.path_);
    }
    return url;
}

std::optional<std::string> URL::host() const {
    if (!authority_ || authority_->empty()) {
        return std::nullopt;
    }
    std::string_view authority = *authority_;
    // The last '@' ends the user information, which is not part of the host.
    auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    // An IPv6 address holds colons itself, so it stands in brackets: in "[::1]:80" the bracket
    // closes at index 4, and the 3 characters from index 1 are "::1".
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        return std::string(authority.substr(1, close == std::string_view::npos ? close : close - 1));
    }
    return std::string(authority.substr(0, authority.find(':')));
}

std::optional<int> URL::port() const {
    if (!authority_) {
        return std::nullopt;
    }
    std::string_view authority = *authority_;
    auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    auto close = authority.rfind(']');
    auto colon = authority.rfind(':');
    // A colon before the closing bracket belongs to an IPv6 address: "[::1]" names no port,
    // "[::1]:80" does.
    if (colon == std::string_view::npos || (close != std::string_view::npos && colon < close)) {
        return std::nullopt;
    }
    std::string_view digits = authority.substr(colon + 1);
    int value = 0;
    // Five digits reach at most 99999, so the sum below can't overflow before the range is tested.
    if (digits.empty() || digits.size() > 5) {
        return std::nullopt;
    }
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value <= 65535 ? std::optional<int>(value) : std::nullopt;
}

std::string URL::path() const {
    if (path_.size() > 1 && path_.back() == '/') {
        return path_.substr(0, path_.size() - 1);
    }
    return path_;
}

std::string URL::absoluteString() const {
    std::string text = scheme_ + ":";
    if (authority_) {
        text += "//" + *authority_;
    }
    text += percentEncodePath(path_);
    text += suffix_;
    return text;
}

std::vector<std::string> URL::pathComponents() const {
    std::vector<std::string> components;
    // The root counts as a component of its own and comes first.
    if (!path_.empty() && path_.front() == '/') {
        components.emplace_back("/");
    }
    for (auto piece : detail::splitPath(path_)) {
        components.emplace_back(piece);
    }
    return components;
}

std::string URL::lastPathComponent() const {
    if (path_ == "/") {
        return "/";
    }
    return splitLast(path_).second;
}

std::string URL::pathExtension() const {
    std::string last = lastPathComponent();
    auto dot = last.find_last_of('.');
    // A leading dot marks a hidden name and a final dot has nothing after it, so ".profile" and
    // "a." have no extension; "a.tar.gz" has "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) {
        return "";
    }
    return last.substr(dot + 1);
}

URL URL::deletingLastPathComponent() const {
    URL url = *this;
    if (path_ == "/" || path_.empty()) {
        return url;
    }
    // The folder part keeps its slash, so "/a/b" and "/a/b/" both give "/a/".
    url.path_ = splitLast(path_).first;
    if (url.path_.empty()) {
        url.path_ = isFileURL() ? "/" : "";
    }
    return url;
}

URL URL::appendingPathComponent(std::string_view component) const {
    // The component's own trailing slash decides whether the result is a folder; the file system
    // is not asked.
    return appendingPathComponent(component, !component.empty() && component.back() == '/');
}

URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const {
    URL url = *this;
    // Leading slashes go, so the component can't restart the path at the root. One made of slashes
    // alone adds nothing, even when isDirectory is set. A ".." is kept as text.
    while (!component.empty() && component.front() == '/') {
        component.remove_prefix(1);
    }
    if (component.empty()) {
        return url;
    }
    if (url.path_.empty() || url.path_.back() != '/') {
        url.path_.push_back('/');
    }
    url.path_ += collapseSlashes(component);
    // The flag wins over the component's own ending: "b//c/" added to "/a" gives "/a/b/c" for a
    // file and "/a/b/c/" for a folder.
    if (isDirectory && url.path_.back() != '/') {
        url.path_.push_back('/');
    } else if (!isDirectory && url.path_.size() > 1 && url.path_.back() == '/') {
        url.path_.pop_back();
    }
    return url;
}

URL URL::deletingPathExtension() const {
    std::string extension = pathExtension();
    if (extension.empty()) {
        return *this;
    }
    URL url = *this;
    bool directory = hasDirectoryPath();
    auto [folder, last] = splitLast(path_);
    // The extra 1 is the dot. pathExtension refuses a dot at index 0, so some name is left:
    // "/a/b.txt/" becomes "/a/b/".
    url.path_ = folder + last.substr(0, last.size() - extension.size() - 1) + (directory ? "/" : "");
    return url;
}

URL URL::appendingPathExtension(std::string_view pathExtension) const {
    if (pathExtension.empty() || path_.empty() || path_ == "/") {
        return *this;
    }
    URL url = *this;
    bool directory = hasDirectoryPath();
    auto [folder, last] = splitLast(path_);
    // The extension goes before the folder's slash: "/a/b/" with "app" gives "/a/b.app/".
    url.path_ = folder + last + "." + std::string(pathExtension) + (directory ? "/" : "");
    return url;
}

URL URL::standardized() const {
    URL url = *this;
    bool absolute = !path_.empty() && path_.front() == '/';
    auto pieces = detail::splitPath(path_);
    // A path that ends in "." or ".." names a folder even without a slash: "/a/b/.." gives "/a/".
    bool directory = (path_.size() > 1 && path_.back() == '/') ||
                     (!pieces.empty() && (pieces.back() == "." || pieces.back() == ".."));
    std::vector<std::string_view> parts;
    for (auto part : pieces) {
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            // ".." removes the part before it. At the root there is nothing above, so "/../a"
            // gives "/a"; a relative path keeps a leading ".." because what it leads to isn't
            // known.
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
            continue;
        }
        parts.push_back(part);
    }
    std::string path = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        path += (i == 0 ? "" : "/");
        path += parts[i];
    }
    // With no parts left, the root already is "/", and a relative path such as "a/.." must stay
    // empty rather than turn into the root.
    if (directory && !parts.empty()) {
        path.push_back('/');
    }
    url.path_ = path;
    return url;
}

} // namespace Foundation

void nlohmann::adl_serializer<Foundation::URL>::to_json(nlohmann::json& json, const Foundation::URL& url) {
    json = url.absoluteString();
}

Foundation::URL nlohmann::adl_serializer<Foundation::URL>::from_json(const nlohmann::json& json) {
    using Foundation::DecodingError;
    // Tested before get_ref, which would otherwise throw the JSON library's own error instead of a
    // DecodingError.
    if (!json.is_string()) {
        throw DecodingError(DecodingError::Kind::typeMismatch,
                            "Expected URL text but found " + std::string(json.type_name()) + ".");
    }
    auto parsed = Foundation::URL::string(json.get_ref<const std::string&>());
    if (!parsed) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, "Invalid URL string.");
    }
    return *parsed;
}
