/*
 * Supplies ready-made displays, windows, layouts and profiles, both as typed records and as stored
 * JSON. One helper encodes a profile into a JSON tree, and a pair decodes a tree or a text into a
 * typed value, so a test can check either direction of the format by itself. The stored forms are
 * written by hand and do not pass through the encoder.
 */
#pragma once

#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Coding/JSONEncoder.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// Small records for the tests: displays, windows and layouts with just what a test looks at.
namespace WorkspaceTesting {

using namespace Workspace;

inline WorkspaceDisplaySnapshot display(const std::string& identifier, CGRect frame = CGRectMake(0, 0, 1440, 900)) {
    // The visible frame keeps the origin and loses 24 points of height: the default 900 becomes
    // 876, the height storedDisplay also writes.
    return WorkspaceDisplaySnapshot{identifier, identifier + " name", frame,
                                    CGRectMake(frame.origin.x, frame.origin.y, frame.size.width,
                                               frame.size.height - 24),
                                    2.0};
}

inline AXWindowSnapshot window(const std::string& bundleIdentifier, bool fullScreen = false) {
    AXWindowSnapshot snapshot;
    snapshot.appInfo = WindowTools::ApplicationInfo{-1, bundleIdentifier, bundleIdentifier, std::nullopt, std::nullopt};
    snapshot.frame = CGRectMake(10, 20, 300, 200);
    snapshot.isFullScreen = fullScreen;
    return snapshot;
}

inline WorkspaceBinding layout(const WorkspaceDisplaySnapshot& on, std::vector<AXWindowSnapshot> windows) {
    // A new identifier is made per call, so two layouts built from equal arguments are still
    // different layouts.
    return WorkspaceBinding(Foundation::UUID(), on, std::move(windows), std::nullopt);
}

inline WorkspaceProfile emptyProfile(const std::string& name = "Profile") {
    WorkspaceProfile profile;
    profile.name = name;
    profile.recordedAt = Foundation::Date{1000};
    return profile;
}

inline nlohmann::json encoded(const WorkspaceProfile& profile) {
    return nlohmann::json::parse(Foundation::JSONEncoder().encodeToString(profile));
}

template <class T> T decoded(const nlohmann::json& json) { return Foundation::JSONDecoder().decodeValue<T>(json); }
template <class T> T decoded(const std::string& text) { return Foundation::JSONDecoder().decode<T>(text); }

// The minimal stored profile with extra fields merged in.
inline nlohmann::json storedProfile(const nlohmann::json& extra = nlohmann::json::object()) {
    nlohmann::json json{{"id", "3F2504E0-4F89-41D3-9A0C-0305E82C3301"}, {"name", "Stored"}, {"recordedAt", 86400}};
    // Keys in extra replace the defaults at the top level: {"name": "X"} overrides "Stored", and a
    // nested object is replaced whole.
    json.update(extra);
    return json;
}

inline nlohmann::json storedDisplay(const std::string& identifier) {
    return nlohmann::json{{"displayIdentifier", identifier},
                          {"frame", {{0, 0}, {1440, 900}}},
                          {"visibleFrame", {{0, 0}, {1440, 876}}},
                          {"backingScaleFactor", 2}};
}

} // namespace WorkspaceTesting
