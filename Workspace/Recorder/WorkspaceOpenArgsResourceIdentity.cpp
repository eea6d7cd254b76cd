/*
 * Derives a comparable identity for the resource a window shows, and compares and hashes it. A
 * snapshot whose application template takes many arguments yields its sorted address texts; any
 * other snapshot yields its document path, resolved to one spelling. That normalising happens
 * while the identity is derived, not in the two factories, so equality and hash can work on plain
 * strings.
 */
#include "Workspace/Recorder/WorkspaceOpenArgsResourceIdentity.hpp"

#include "WindowTools/Support/Hasher.hpp"
#include "Workspace/Store/AXWindowSnapshot.hpp"
#include "Workspace/Templates/AppAdapter.hpp"

#include <algorithm>
#include <filesystem>

namespace Workspace {

namespace {

// A document path as one file: "." and ".." resolved, then symbolic links of the part that exists.
std::string resolvedDocumentPath(const std::string& path) {
    auto standardized = Foundation::URL::fileURLWithPath(path).standardized().path();
    std::error_code error;
    // Links are followed in the leading part that exists and the rest is appended, so a file that
    // is gone still gets a path. The overload with `error` reports file system failures there, and
    // the standardised path is then returned instead.
    auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(standardized), error);
    if (error || resolved.empty()) {
        return standardized;
    }
    auto text = resolved.string();
    // Keep the form the URL reads back: no trailing "/" but for the root.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

} // namespace

// The addresses are stored in the order given, so a caller has to sort them first for equality to
// ignore order.
WorkspaceOpenArgsResourceIdentity WorkspaceOpenArgsResourceIdentity::browser(std::string bundleIdentifier,
                                                                             std::vector<std::string> urls) {
    WorkspaceOpenArgsResourceIdentity identity;
    identity.kind = Kind::browser;
    identity.bundleIdentifier = std::move(bundleIdentifier);
    identity.urls = std::move(urls);
    return identity;
}

WorkspaceOpenArgsResourceIdentity WorkspaceOpenArgsResourceIdentity::document(std::string bundleIdentifier,
                                                                              std::string path) {
    WorkspaceOpenArgsResourceIdentity identity;
    identity.kind = Kind::document;
    identity.bundleIdentifier = std::move(bundleIdentifier);
    identity.path = std::move(path);
    return identity;
}

bool operator==(const WorkspaceOpenArgsResourceIdentity& a, const WorkspaceOpenArgsResourceIdentity& b) {
    if (a.kind != b.kind || a.bundleIdentifier != b.bundleIdentifier) {
        return false;
    }
    return a.kind == WorkspaceOpenArgsResourceIdentity::Kind::document ? a.path == b.path : a.urls == b.urls;
}

// A many-argument window without addresses has no identity at all; it does not fall back to a
// document path.
std::optional<WorkspaceOpenArgsResourceIdentity> AXWindowSnapshot::openArgsResourceIdentity() const {
    auto identifier = bundleIdentifier();
    auto appTemplate = AppAdapter::shared().templateForBundleIdentifier(identifier);
    if (appTemplate && appTemplate->argumentPolicy == AppTemplate::ArgumentPolicy::many) {
        std::vector<std::string> urls;
        for (const auto& url : openArgs.urls()) {
            urls.push_back(url.absoluteString());
        }
        if (urls.empty()) {
            return std::nullopt;
        }
        // Windows holding b, a and a, b become equal this way. Repeated addresses stay, so a, a
        // differs from a.
        std::sort(urls.begin(), urls.end());
        return WorkspaceOpenArgsResourceIdentity::browser(std::move(identifier), std::move(urls));
    }
    if (auto path = openArgs.documentPath()) {
        return WorkspaceOpenArgsResourceIdentity::document(std::move(identifier), resolvedDocumentPath(*path));
    }
    return std::nullopt;
}

} // namespace Workspace

std::size_t std::hash<Workspace::WorkspaceOpenArgsResourceIdentity>::operator()(
    const Workspace::WorkspaceOpenArgsResourceIdentity& identity) const noexcept {
    using Kind = Workspace::WorkspaceOpenArgsResourceIdentity::Kind;
    WindowTools::Hasher hasher;
    // The hash takes in the same fields that equality compares, so equal identities hash alike, as
    // unordered containers require.
    hasher.combine(identity.kind == Kind::browser ? 0 : 1);
    hasher.combine(identity.bundleIdentifier);
    if (identity.kind == Kind::document) {
        hasher.combine(identity.path);
    } else {
        hasher.combine(identity.urls.size());
        for (const auto& url : identity.urls) {
            hasher.combine(url);
        }
    }
    return hasher.finalize();
}
