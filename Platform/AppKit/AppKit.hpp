#pragma once

// The application-kit stand-ins (screens, workspace, running applications, events, menu items, images) in one
// include.
#include "Platform/AppKit/NSBitmapImageRep.hpp"
#include "Platform/AppKit/NSEdgeInsets.hpp"
#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/AppKit/NSGraphicsContext.hpp"
#include "Platform/AppKit/NSImage.hpp"
#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/NSMenuItem.hpp"
#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/NSTargetAction.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
