#pragma once

#include "Workspace/tests/WorkspaceTestSupport.hpp"

#include <string>

// Recorded windows placed where a preview test wants them.
namespace PreviewTesting {

using namespace Workspace;

// A display whose visible area is `visibleWidth` × `visibleHeight`.
inline WorkspaceDisplaySnapshot previewDisplay(const std::string& identifier, CGFloat visibleWidth = 1440,
                                               CGFloat visibleHeight = 875) {
    return WorkspaceDisplaySnapshot{identifier, identifier, CGRectMake(0, 0, visibleWidth, visibleHeight + 25),
                                    CGRectMake(0, 0, visibleWidth, visibleHeight), 2.0};
}

inline AXWindowSnapshot placedWindow(CGRect frame, const std::string& displayIdentifier = "MAIN") {
    auto snapshot = WorkspaceTesting::window("com.example.app");
    snapshot.frame = frame;
    snapshot.display = previewDisplay(displayIdentifier);
    return snapshot;
}

} // namespace PreviewTesting
