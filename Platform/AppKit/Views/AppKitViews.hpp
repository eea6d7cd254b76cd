#pragma once

// The view side of the application kit in one include: views over widgets, tracking areas, window contents and
// drawing, popovers, visual-effect and glass views, and the views' presenter.
#include "Platform/AppKit/Views/CALayerPainter.hpp"
#include "Platform/AppKit/Views/NSPopover.hpp"
#include "Platform/AppKit/Views/NSTrackingArea.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/AppKit/Views/NSViewsPresenter.hpp"
#include "Platform/AppKit/Views/NSVisualEffectView.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
