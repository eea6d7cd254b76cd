#pragma once

// The application-kit stand-ins (screens, workspace, running applications) in one include.
#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
