#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Workspace {

// The resource a recorded window was opened with, so that two windows showing the same thing can be told apart
// from two that merely belong to the same application: the addresses of a many-argument window, or the file of a
// document window.
struct WorkspaceOpenArgsResourceIdentity {
    enum class Kind { browser, document };

    Kind kind = Kind::document;
    std::string bundleIdentifier;
    // `browser` only: absolute address texts, sorted.
    std::vector<std::string> urls;
    // `document` only: the resolved file path.
    std::string path;

    static WorkspaceOpenArgsResourceIdentity browser(std::string bundleIdentifier, std::vector<std::string> urls);
    static WorkspaceOpenArgsResourceIdentity document(std::string bundleIdentifier, std::string path);

    // Same case, same bundle identifier, and the same path or the same addresses in the same order.
    friend bool operator==(const WorkspaceOpenArgsResourceIdentity& a, const WorkspaceOpenArgsResourceIdentity& b);
};

} // namespace Workspace

template <> struct std::hash<Workspace::WorkspaceOpenArgsResourceIdentity> {
    std::size_t operator()(const Workspace::WorkspaceOpenArgsResourceIdentity& identity) const noexcept;
};
