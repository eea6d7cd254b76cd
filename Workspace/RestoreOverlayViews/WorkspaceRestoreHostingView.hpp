#pragma once

#include "Platform/SwiftUI/Views/NSHostingView.hpp"

namespace Workspace {

// Hosts a status card. The first click reaches the card although its panel never becomes key, so Close works
// with one click.
class WorkspaceRestoreHostingView : public NSHostingView {
public:
    using NSHostingView::NSHostingView;
    bool acceptsFirstMouse() const override { return true; }
};

} // namespace Workspace
